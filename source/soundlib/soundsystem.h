#pragma once

// The game's sound system: loads event projects, updates once per frame and
// offers the mixing controls scripts use, over an event system of our own
// (soundbackend.h) that plays the events and user streams. One object per
// process, made by the application: eventsoundsystem.h over the recording or
// SDL back-end, or under "-nosound" the null one (null/nullsoundsystem.h).
// Without an event system (no sound, or a failed start) every operation does
// nothing. Main thread only.

#include "soundlib/soundtypes.h"
#include "systemlib/polymorphicbase.h"

#include <string>

// A loaded event project, owned by the sound system.
class SoundProject;
class SoundBackend;

class SoundSystem : public PolymorphicBase
{
public:
    // Whether an event system runs: false under "-nosound" and after a
    // failed start.
    virtual bool HasEventSystem() const = 0;
    // The event system the sound emitter plays events through and the video
    // node plays its user stream on. Without one, an idle event system that
    // answers SOUND_ERR_UNINITIALIZED to every call.
    virtual SoundBackend& GetEventSystem() = 0;

    // Keeps the media path (at most 64 characters) and brings the event
    // system up; false when it could not (the game then runs silent).
    virtual bool Initialize(const char* mediaPath) = 0;
    // One update of the event system; a failure is logged and tried again
    // next frame.
    virtual void Update() = 0;

    // Loads a project read whole through the file layer; null when it could
    // not be loaded (or there is no event system).
    virtual SoundProject* LoadProject(const char* path) = 0;
    virtual void UnloadProject(SoundProject* project) = 0;

    // Stops every event of every loaded project at once.
    virtual void StopAllEvents() = 0;
    // Releases every category filter.
    virtual void ClearAllDSP() = 0;
    // Removes both filters of the category.
    virtual void ClearDSP(const char* category) = 0;
    // The cut-off of the category's low- or high-pass filter, which is made
    // on first use; a cut-off that is not finite changes nothing.
    virtual void SetLowPassFilter(const char* category, float cutoff) = 0;
    virtual void SetHighPassFilter(const char* category, float cutoff) = 0;

    // False when there is no such category (or no event system), and for a
    // volume that is not finite; Get leaves volume untouched then. Volumes
    // are held between 0 and 1.
    virtual bool SetCategoryVolume(const char* category, float volume) = 0;
    virtual bool GetCategoryVolume(const char* category, float& volume) = 0;

    // A reverb preset by name (an unknown name does nothing), or none.
    virtual void SetReverbPreset(const char* preset) = 0;
    virtual void TurnOffReverb() = 0;

    // Event name remapping: name plays as alias from now on.
    virtual void SetSoundAlias(const std::string& name, const std::string& alias) = 0;
    // The alias of name, or name itself.
    virtual std::string GetSoundAlias(const std::string& name) const = 0;

    // The 3-D listener: position, forward and up vectors. A value that is not
    // finite, or a zero forward or up vector, keeps the last listener.
    virtual void SetListener(float px, float py, float pz, float fx, float fy, float fz, float ux, float uy,
                             float uz) = 0;
};
