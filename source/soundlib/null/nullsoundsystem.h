#pragma once

// The sound system of a run without sound ("-nosound"): there is no event
// system, so nothing loads or plays, every control does nothing and the
// category operations answer false.

#include "soundlib/null/nulleventsystem.h"
#include "soundlib/soundsystem.h"

class NullSoundSystem : public SoundSystem
{
public:
    bool HasEventSystem() const override { return false; }
    SoundBackend& GetEventSystem() override { return mNone; }
    // Nothing to bring up: true, so the game logs no failure.
    bool Initialize(const char* mediaPath) override { return true; }
    void Update() override {}
    SoundProject* LoadProject(const char* path) override { return nullptr; }
    void UnloadProject(SoundProject* project) override {}
    void StopAllEvents() override {}
    void ClearAllDSP() override {}
    void ClearDSP(const char* category) override {}
    void SetLowPassFilter(const char* category, float cutoff) override {}
    void SetHighPassFilter(const char* category, float cutoff) override {}
    bool SetCategoryVolume(const char* category, float volume) override { return false; }
    bool GetCategoryVolume(const char* category, float& volume) override { return false; }
    void SetReverbPreset(const char* preset) override {}
    void TurnOffReverb() override {}
    void SetSoundAlias(const std::string& name, const std::string& alias) override {}
    std::string GetSoundAlias(const std::string& name) const override { return name; }
    void SetListener(float, float, float, float, float, float, float, float, float) override {}

private:
    NullEventSystem mNone;
};
