/*
 * Copies a loaded atlas's texture handle and region rectangles into the caller's variables,
 * keeping the atlas's region order. Both outputs are written only on ATLAS_FOUND; the other two
 * results leave them as they were.
 */
#include "animlib/atlasmanagerlookup.h"

#include "renderlib/text/atlas.h"

AtlasLookup::Result AtlasManagerLookup::FindLoadedAtlas(const char* name, ResourceHandle& texture,
                                                        std::vector<AtlasBuildRegion>& regions) const
{
    // A null name is looked up as an empty one.
    const ResourceHandle handle = mAtlases.Find(name ? name : "");
    if (handle == INVALID_RESOURCE_HANDLE)
        return ATLAS_NOT_LOADED;
    const Atlas* atlas = mAtlases.GetAtlas(handle);
    if (!atlas)
        return ATLAS_NO_RESOURCE;
    texture = atlas->GetTextureHandle();
    regions.clear();
    regions.reserve(atlas->GetRegions().size());
    for (const AtlasRegion& region : atlas->GetRegions())
        regions.push_back(AtlasBuildRegion{region.mName, region.mUVParams.u1, region.mUVParams.v1, region.mUVParams.u2,
                                           region.mUVParams.v2});
    return ATLAS_FOUND;
}
