#pragma once

// The game's hook object of the sound library: a name text, left empty, and
// its owner. It has no behaviour of its own.

#include "systemlib/polymorphicbase.h"

#include <string>

class SoundHook : public PolymorphicBase
{
public:
    explicit SoundHook(void* owner) : mOwner(owner) {}

    const std::string& GetName() const { return mName; }
    void* GetOwner() const { return mOwner; }

private:
    std::string mName;
    void* mOwner;
};
