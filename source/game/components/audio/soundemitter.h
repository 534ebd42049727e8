#pragma once

// Plays sound events at its entity's position. An event is fire-and-forget
// (kept only until its channels stop) or named: kept under a name the script
// chose, so that it can be queried, stopped, re-voiced or given parameter
// values later. Once per simulation step (the post-update pass) every live
// event moves to the entity's position and finished events are released.
// Events come from the sound system's event system; without one (the game
// runs with "-nosound") the component does nothing. Main thread only.

#include "simlib/component.h"
#include "soundlib/soundtypes.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class SoundBackend;
class SoundSystem;

class cSoundEmitterComponent : public Component
{
public:
    ~cSoundEmitterComponent() override;
    static ::ComponentID ComponentID();
    ::ComponentID GetTypeId() const override { return ComponentID(); }
    const char* GetName() const override { return "SoundEmitter"; }
    void PostUpdate() override;
    // Takes the sound system of the entity's simulation: enabled when it has
    // an event system.
    void OnAddedToEntity() override;

    // An empty name plays a fire-and-forget event. Nothing while muted or
    // while the game is in state 2; a name already playing is logged and
    // plays nothing; an event that cannot be made is logged.
    void PlaySound(const std::string& name, const std::string& path, float volume);
    // A fire-and-forget event with parameter values, set in name order.
    void PlaySoundWithParams(const std::string& path, const std::map<std::string, float>& parameters, float volume);
    void KillSound(const std::string& name);
    void KillAllSounds();
    bool PlayingSound(const std::string& name) const;
    void SetVolume(const std::string& name, float volume);
    void SetParameter(const std::string& name, const std::string& parameter, float value);
    void OverrideVolumeMultiplier(float multiplier);
    void SetMute(bool mute);

    bool IsEnabled() const { return mEnabled; }
    bool IsMuted() const { return mMuted; }
    float GetVolumeMultiplier() const { return mVolumeMultiplier; }
    size_t GetFireAndForgetCount() const { return mFireAndForget.size(); }
    size_t GetNamedCount() const { return mNamed.size(); }

private:
    struct NamedEvent
    {
        SoundEventId mEvent = 0;
        float mVolume = 1.0f;
    };

    // The event system, or null when the component is not enabled.
    SoundBackend* Events() const;
    bool IsGamePausedSilent() const;
    // A started event at the entity's position, or 0 (logged) when none could be made.
    SoundEventId StartEvent(const std::string& path, float volume, const std::map<std::string, float>* parameters);
    void StopAndRelease(SoundEventId event);
    void SetPosition(SoundEventId event);

    std::vector<SoundEventId> mFireAndForget;
    std::map<uint32_t, NamedEvent> mNamed; // by the name's hash
    bool mEnabled = false;
    bool mMuted = false;
    float mVolumeMultiplier = 1.0f;
    SoundSystem* mSound = nullptr;
};
