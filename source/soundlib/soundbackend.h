#pragma once

// An event system: the engine's own sound back-end interface. It loads
// projects (our manifest, "soundmanifest.md") from memory and their audio
// through the file callbacks it was started with, plays events by path with a
// real lifetime, keeps categories with volumes and filters, reverb and the
// 3-D listener, and plays user streams. Back-ends: recording/ (always built;
// nothing is heard) and sdl/ (SDL2 audio output). Every call is made on the
// main thread, except where a call says otherwise.

#include "soundlib/soundtypes.h"
#include "systemlib/polymorphicbase.h"

class SoundBackend : public PolymorphicBase
{
public:
    // The back-end's name for the log ("recording", "sdl").
    virtual const char* GetName() const = 0;
    // The event system's version, for the start-up log line.
    virtual uint32_t GetVersion() const = 0;
    // Brings the system up with the configuration; an error leaves it unusable
    // and the caller destroys it.
    virtual SoundResult Start(const SoundConfig& config) = 0;
    // Advances time: events whose length has passed stop.
    virtual SoundResult Update() = 0;

    // Projects. A project is read from memory; its audio through the file
    // callbacks. Releasing one stops and releases its events.
    virtual SoundResult LoadProject(const void* data, uint32_t size, SoundProjectId& project) = 0;
    virtual SoundResult ReleaseProject(SoundProjectId project) = 0;
    virtual uint32_t GetProjectCount() const = 0;
    virtual SoundProjectId GetProject(uint32_t index) const = 0;
    virtual SoundResult StopProjectEvents(SoundProjectId project, bool immediate) = 0;

    // Events: an instance of the event at path in any loaded project.
    virtual SoundResult GetEvent(const char* path, SoundEventId& event) = 0;
    virtual SoundResult SetEventPosition(SoundEventId event, const float position[3]) = 0;
    virtual SoundResult SetEventVolume(SoundEventId event, float volume) = 0;
    virtual SoundResult StartEvent(SoundEventId event) = 0;
    virtual SoundResult StopEvent(SoundEventId event, bool immediate) = 0;
    // Stops it when playing and frees the handle.
    virtual SoundResult ReleaseEvent(SoundEventId event) = 0;
    virtual SoundResult GetEventState(SoundEventId event, uint32_t& state) = 0;
    virtual SoundResult GetEventParameter(SoundEventId event, const char* name, SoundParameterId& parameter) = 0;
    virtual SoundResult SetEventParameter(SoundEventId event, SoundParameterId parameter, float value) = 0;

    // Categories by name; volumes 0 to 1.
    virtual SoundResult FindCategory(const char* name, SoundCategoryId& category) = 0;
    virtual SoundResult SetCategoryVolume(SoundCategoryId category, float volume) = 0;
    virtual SoundResult GetCategoryVolume(SoundCategoryId category, float& volume) = 0;

    // Filters: made free-standing, then attached to one category's mix.
    virtual SoundResult CreateFilter(SoundFilterType type, SoundFilterId& filter) = 0;
    virtual SoundResult SetFilterCutoff(SoundFilterId filter, float hertz) = 0;
    virtual SoundResult AttachFilter(SoundFilterId filter, SoundCategoryId category) = 0;
    // Takes the filter out of whatever mix it is in.
    virtual SoundResult DetachFilter(SoundFilterId filter) = 0;
    virtual SoundResult ReleaseFilter(SoundFilterId filter) = 0;

    // Reverb presets by name from the loaded projects, and the reverb in use.
    virtual SoundResult FindReverbPreset(const char* name, SoundReverb& reverb) = 0;
    virtual SoundResult SetReverb(const SoundReverb& reverb) = 0;

    // The listener: position, forward and up (unit, perpendicular).
    virtual SoundResult SetListener(const float position[3], const float forward[3], const float up[3]) = 0;

    // User streams: created, then played on one channel (paused or not). A
    // channel's position counts the frames taken from the stream.
    virtual SoundResult CreateStream(const SoundStreamDesc& desc, SoundStreamId& stream) = 0;
    virtual SoundResult PlayStream(SoundStreamId stream, bool paused, SoundChannelId& channel) = 0;
    virtual SoundResult SetChannelPaused(SoundChannelId channel, bool paused) = 0;
    virtual SoundResult SetChannelVolume(SoundChannelId channel, float volume) = 0;
    virtual SoundResult SetChannelPriority(SoundChannelId channel, int32_t priority) = 0;
    virtual SoundResult GetChannelPosition(SoundChannelId channel, uint32_t& milliseconds) = 0;
    virtual SoundResult IsChannelPlaying(SoundChannelId channel, bool& playing) = 0;
    // Returns once the stream's thread has left the read callback for good.
    virtual SoundResult StopChannel(SoundChannelId channel) = 0;
    // Stops it when playing and frees the handle.
    virtual SoundResult ReleaseStream(SoundStreamId stream) = 0;
};
