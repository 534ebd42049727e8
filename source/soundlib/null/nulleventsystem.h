/*
 * Gives NullSoundSystem a real SoundBackend to return by reference, so callers need no null test
 * before using it. Operations that would hand out a handle go through None, which zeroes it before
 * failing, and the others return constants. The object holds no state, so calls may come in any
 * order and Start changes nothing about later answers.
 */
#pragma once

// The event system of a sound system that has none: every call answers
// SOUND_ERR_UNINITIALIZED and hands out nothing.

#include "soundlib/soundbackend.h"

class NullEventSystem : public SoundBackend
{
public:
    const char* GetName() const override { return "none"; }
    // Differs from EventSystem::kVersion (0x00010000), so comparing versions tells the two apart.
    uint32_t GetVersion() const override { return 0; }
    SoundResult Start(const SoundConfig&) override { return SOUND_ERR_UNINITIALIZED; }
    SoundResult Update() override { return SOUND_ERR_UNINITIALIZED; }

    SoundResult LoadProject(const void*, uint32_t, SoundProjectId& project) override { return None(project); }
    SoundResult ReleaseProject(SoundProjectId) override { return SOUND_ERR_UNINITIALIZED; }
    // Agrees with GetProject below: a loop over the project indices makes no turn.
    uint32_t GetProjectCount() const override { return 0; }
    // 0 is also what HandlePool::Add returns when full, and HandlePool::Get finds nothing for it.
    SoundProjectId GetProject(uint32_t) const override { return 0; }
    SoundResult StopProjectEvents(SoundProjectId, bool) override { return SOUND_ERR_UNINITIALIZED; }

    SoundResult GetEvent(const char*, SoundEventId& event) override { return None(event); }
    SoundResult SetEventPosition(SoundEventId, const float[3]) override { return SOUND_ERR_UNINITIALIZED; }
    SoundResult SetEventVolume(SoundEventId, float) override { return SOUND_ERR_UNINITIALIZED; }
    SoundResult StartEvent(SoundEventId) override { return SOUND_ERR_UNINITIALIZED; }
    SoundResult StopEvent(SoundEventId, bool) override { return SOUND_ERR_UNINITIALIZED; }
    SoundResult ReleaseEvent(SoundEventId) override { return SOUND_ERR_UNINITIALIZED; }
    // The state keeps whatever the caller had in it, so it means something only after the result
    // is checked.
    SoundResult GetEventState(SoundEventId, uint32_t&) override { return SOUND_ERR_UNINITIALIZED; }
    SoundResult GetEventParameter(SoundEventId, const char*, SoundParameterId& p) override { return None(p); }
    SoundResult SetEventParameter(SoundEventId, SoundParameterId, float) override { return SOUND_ERR_UNINITIALIZED; }

    SoundResult FindCategory(const char*, SoundCategoryId& category) override { return None(category); }
    SoundResult SetCategoryVolume(SoundCategoryId, float) override { return SOUND_ERR_UNINITIALIZED; }
    // As with the event state, the volume is not written.
    SoundResult GetCategoryVolume(SoundCategoryId, float&) override { return SOUND_ERR_UNINITIALIZED; }

    SoundResult CreateFilter(SoundFilterType, SoundFilterId& filter) override { return None(filter); }
    SoundResult SetFilterCutoff(SoundFilterId, float) override { return SOUND_ERR_UNINITIALIZED; }
    SoundResult AttachFilter(SoundFilterId, SoundCategoryId) override { return SOUND_ERR_UNINITIALIZED; }
    SoundResult DetachFilter(SoundFilterId) override { return SOUND_ERR_UNINITIALIZED; }
    SoundResult ReleaseFilter(SoundFilterId) override { return SOUND_ERR_UNINITIALIZED; }

    // The reverb is left untouched too; passing it on regardless would use the caller's old
    // values.
    SoundResult FindReverbPreset(const char*, SoundReverb&) override { return SOUND_ERR_UNINITIALIZED; }
    SoundResult SetReverb(const SoundReverb&) override { return SOUND_ERR_UNINITIALIZED; }
    SoundResult SetListener(const float[3], const float[3], const float[3]) override { return SOUND_ERR_UNINITIALIZED; }

    SoundResult CreateStream(const SoundStreamDesc&, SoundStreamId& stream) override { return None(stream); }
    SoundResult PlayStream(SoundStreamId, bool, SoundChannelId& channel) override { return None(channel); }
    SoundResult SetChannelPaused(SoundChannelId, bool) override { return SOUND_ERR_UNINITIALIZED; }
    SoundResult SetChannelVolume(SoundChannelId, float) override { return SOUND_ERR_UNINITIALIZED; }
    SoundResult SetChannelPriority(SoundChannelId, int32_t) override { return SOUND_ERR_UNINITIALIZED; }
    SoundResult GetChannelPosition(SoundChannelId, uint32_t&) override { return SOUND_ERR_UNINITIALIZED; }
    // Here the flag is written even though the call fails: a caller that polls it without looking
    // at the result sees a finished channel and not an uninitialized bool.
    SoundResult IsChannelPlaying(SoundChannelId, bool& playing) override
    {
        playing = false;
        return SOUND_ERR_UNINITIALIZED;
    }
    SoundResult StopChannel(SoundChannelId) override { return SOUND_ERR_UNINITIALIZED; }
    SoundResult ReleaseStream(SoundStreamId) override { return SOUND_ERR_UNINITIALIZED; }

private:
    // The reference binds directly to each of the id types passed in, which compiles only while
    // they are all plain uint32_t.
    static SoundResult None(uint32_t& handle)
    {
        // Cleared first so that a handle left from an earlier call cannot pass for a new one.
        handle = 0;
        return SOUND_ERR_UNINITIALIZED;
    }
};
