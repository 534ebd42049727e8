#pragma once

// The game's store of sound packages: the event projects that prefabs name as
// "SOUNDPACKAGE" assets, loaded through the sound system and shared by name.

#include "systemlib/resourcemanager.h"

class SoundProject;
class SoundSystem;

// One loaded package; its project is null when the sound system has no event
// system or the project did not load (that failure is logged by the load).
class SoundPackage
{
public:
    SoundPackage(SoundSystem& sound, SoundProject* project) : mSound(sound), mProject(project) {}
    // Unloads the project.
    ~SoundPackage();
    SoundPackage(const SoundPackage&) = delete;
    SoundPackage& operator=(const SoundPackage&) = delete;

    SoundProject* GetProject() const { return mProject; }

private:
    SoundSystem& mSound;
    SoundProject* mProject;
};

class SoundPackageManager : public ResourceManager<SoundPackage>
{
public:
    explicit SoundPackageManager(SoundSystem& sound) : mSound(sound) {}
    const char* GetTypeName() const override { return "SOUNDPACKAGE"; }

protected:
    SoundPackage* Create(const char* name) override;

private:
    SoundSystem& mSound;
};
