#pragma once

// The sound system over an event system of our own (soundbackend.h). It
// starts the first back-end of its list that comes up, at 48 kHz, 16-bit
// stereo, 64 voices and 256 channels, with the media path and file
// callbacks that read through the file layer ("DEV" streams); keeps one
// low-pass and one high-pass filter per category and the event aliases.

#include "soundlib/null/nulleventsystem.h"
#include "soundlib/soundsystem.h"
#include "systemlib/hashedstring.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class SoundProject
{
public:
    explicit SoundProject(SoundProjectId id) : mId(id) {}
    SoundProjectId GetId() const { return mId; }

private:
    SoundProjectId mId;
};

class EventSoundSystem : public SoundSystem
{
public:
    static constexpr size_t kMediaPathLength = 64;

    // The back-ends to try, in order, when Initialize runs.
    explicit EventSoundSystem(std::vector<std::unique_ptr<SoundBackend>> candidates);
    // Releases the filters (out of their mixes first) and the projects, then
    // the event system.
    ~EventSoundSystem() override;

    bool HasEventSystem() const override { return mSystem != nullptr; }
    SoundBackend& GetEventSystem() override;
    bool Initialize(const char* mediaPath) override;
    void Update() override;
    SoundProject* LoadProject(const char* path) override;
    void UnloadProject(SoundProject* project) override;
    void StopAllEvents() override;
    void ClearAllDSP() override;
    void ClearDSP(const char* category) override;
    void SetLowPassFilter(const char* category, float cutoff) override;
    void SetHighPassFilter(const char* category, float cutoff) override;
    bool SetCategoryVolume(const char* category, float volume) override;
    bool GetCategoryVolume(const char* category, float& volume) override;
    void SetReverbPreset(const char* preset) override;
    void TurnOffReverb() override;
    void SetSoundAlias(const std::string& name, const std::string& alias) override;
    std::string GetSoundAlias(const std::string& name) const override;
    void SetListener(float px, float py, float pz, float fx, float fy, float fz, float ux, float uy, float uz) override;

    const std::string& GetMediaPath() const { return mMediaPath; }

    // The file callbacks handed to the event system, for tests.
    static const SoundFileCallbacks& GetFileCallbacks();

private:
    void SetFilter(const char* category, float cutoff, const char* suffix, SoundFilterType type);
    void RemoveFilter(SoundFilterId filter);
    // Logs a failed call ("Sound Error: ..."); true when it succeeded.
    static bool Check(SoundResult result);

    std::vector<std::unique_ptr<SoundBackend>> mCandidates;
    std::unique_ptr<SoundBackend> mSystem;
    NullEventSystem mNone;
    std::map<HashedString, SoundFilterId> mFilters;
    std::map<std::string, std::string> mAliases;
    std::vector<std::unique_ptr<SoundProject>> mProjects;
    std::string mMediaPath;
};
