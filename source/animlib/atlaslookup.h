#pragma once

// What a build made from an atlas needs of the atlases already loaded: the
// atlas manager answers it (the game object hands the animation manager its
// answer with AnimManager::SetAtlasLookup). It only looks up: nothing is
// loaded and no reference is taken. With no lookup given, no atlas counts as
// loaded, so such builds are refused with their log lines.

#include "systemlib/hashedstring.h"
#include "systemlib/polymorphicbase.h"
#include "systemlib/resourcemanager.h"

#include <vector>

// One region of an atlas: its name and its texture rectangle (u1, v1) to
// (u2, v2), v1 at the bottom of the image.
struct AtlasBuildRegion
{
    HashedString mName;
    float mU1 = 0.0f, mV1 = 0.0f, mU2 = 0.0f, mV2 = 0.0f;
};

class AtlasLookup : public PolymorphicBase
{
public:
    enum Result
    {
        ATLAS_FOUND,       // texture and regions are filled in
        ATLAS_NOT_LOADED,  // no atlas of that name is loaded
        ATLAS_NO_RESOURCE, // the name is known but its record is released or empty
    };

    // The loaded atlas of that name: its texture (a texture-manager handle,
    // INVALID_RESOURCE_HANDLE when it has none) and its regions in the
    // atlas's own order, ascending by name hash.
    virtual Result FindLoadedAtlas(const char* name, ResourceHandle& texture,
                                   std::vector<AtlasBuildRegion>& regions) const = 0;
};
