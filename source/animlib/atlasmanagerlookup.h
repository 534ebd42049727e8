#pragma once

// The atlas manager's answer to what builds made from atlases need: the
// loaded atlas of a name, its texture and its regions. A lookup only: no
// atlas is loaded and no reference taken.

#include "animlib/atlaslookup.h"

class AtlasManager;

class AtlasManagerLookup : public AtlasLookup
{
public:
    explicit AtlasManagerLookup(const AtlasManager& atlases) : mAtlases(atlases) {}

    Result FindLoadedAtlas(const char* name, ResourceHandle& texture,
                           std::vector<AtlasBuildRegion>& regions) const override;

private:
    const AtlasManager& mAtlases;
};
