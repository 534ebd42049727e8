#pragma once

// The game's sound system: loads event projects, updates once per frame and
// offers the mixing controls scripts use. One object per process, made by the
// application; "-nosound" gives the null back-end (null/nullsoundsystem.h),
// with which every operation does nothing. Main thread only.

#include "systemlib/polymorphicbase.h"

#include <string>

// A loaded event project, owned by the sound system.
class SoundProject;

class SoundSystem : public PolymorphicBase
{
public:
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
    // on first use.
    virtual void SetLowPassFilter(const char* category, float cutoff) = 0;
    virtual void SetHighPassFilter(const char* category, float cutoff) = 0;

    // False when there is no such category (or no event system); Get leaves
    // volume untouched then.
    virtual bool SetCategoryVolume(const char* category, float volume) = 0;
    virtual bool GetCategoryVolume(const char* category, float& volume) = 0;

    // A reverb preset by name (an unknown name does nothing), or none.
    virtual void SetReverbPreset(const char* preset) = 0;
    virtual void TurnOffReverb() = 0;

    // Event name remapping: name plays as alias from now on.
    virtual void SetSoundAlias(const std::string& name, const std::string& alias) = 0;
    // The alias of name, or name itself.
    virtual std::string GetSoundAlias(const std::string& name) const = 0;

    // The 3-D listener: position, forward and up vectors.
    virtual void SetListener(float px, float py, float pz, float fx, float fy, float fz, float ux, float uy,
                             float uz) = 0;
};
