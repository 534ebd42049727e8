/*
 * Create wraps even a failed load, so the destructor unloads only non-null projects.
 */
#include "soundlib/soundpackagemanager.h"

#include "soundlib/soundsystem.h"

SoundPackage::~SoundPackage()
{
    if (mProject)
        mSound.UnloadProject(mProject);
}

SoundPackage* SoundPackageManager::Create(const char* name)
{
    return new SoundPackage(mSound, mSound.LoadProject(name));
}
