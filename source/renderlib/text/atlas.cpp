/*
 * Turns an atlas file into a table of regions sorted by name hash plus one texture reference, and
 * finds regions by binary search. The manager's Create copies the file into a buffer and hands it
 * to Load, which runs Parse and only then takes the texture. FindRegion depends on the order Parse
 * leaves behind. Release and the manager's destructor both return the texture through Unload
 * before the base class deals with the atlas.
 */
#include "renderlib/text/atlas.h"

#include "renderlib/rendermanagers.h"

#include "systemlib/assert.h"
#include "systemlib/logger.h"
#include "systemlib/vornfile.h"
#include "util/xmlutil.h"

#include <algorithm>
#include <cstring>

namespace
{
// The folder of a path, up to and including its last separator; empty for a bare name.
std::string PathDirectory(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A missing region attribute is reported with the text the engine has
// always used for it; the load then fails.
bool ReadRegion(const rapidxml::xml_node<>* element, AtlasRegion& region)
{
    std::string name;
    if (!GetXmlAttributeString(element, "name", name))
    {
        AssertFailed("( XMLhelper::GetAttrString( element, \"name\", name ) ) == ( true )", __LINE__,
                     "renderlib/atlas");
        return false;
    }
    region.mName = HashedString(name.c_str());
    // Ties each attribute to its message and its target inside the region, so the loop reports the
    // first one missing in the order u1, v1, u2, v2.
    struct Field
    {
        const char* mName;
        const char* mText;
        float* mValue;
    };
    const Field fields[] = {
        {"u1", "( XMLhelper::GetAttrFloat( element, \"u1\", region.mUVParams.u1 ) ) == ( true )", &region.mUVParams.u1},
        {"v1", "( XMLhelper::GetAttrFloat( element, \"v1\", region.mUVParams.v1 ) ) == ( true )", &region.mUVParams.v1},
        {"u2", "( XMLhelper::GetAttrFloat( element, \"u2\", region.mUVParams.u2 ) ) == ( true )", &region.mUVParams.u2},
        {"v2", "( XMLhelper::GetAttrFloat( element, \"v2\", region.mUVParams.v2 ) ) == ( true )", &region.mUVParams.v2},
    };
    for (const Field& field : fields)
    {
        if (!GetXmlAttributeFloat(element, field.mName, *field.mValue))
        {
            AssertFailed(field.mText, __LINE__, "renderlib/atlas");
            return false;
        }
    }
    return true;
}
} // namespace

// Both outputs are cleared first, so a failed call also loses what they held. After a bad Element
// the regions are empty, but the texture name may already be filled in.
bool Atlas::Parse(char* xml, std::string& textureFile, std::vector<AtlasRegion>& regions)
{
    textureFile.clear();
    regions.clear();
    rapidxml::xml_document<> doc;
    if (!ParseXmlText(doc, xml))
        return false;
    const rapidxml::xml_node<>* root = doc.first_node("Atlas");
    if (!root)
        return true;
    // The result is not checked, as an atlas without a texture name is allowed.
    GetXmlAttributeString(root->first_node("Texture"), "filename", textureFile);
    if (const rapidxml::xml_node<>* elements = root->first_node("Elements"))
    {
        // Counting first sizes the vector once. Both walks filter on the same element name, so i
        // stays within the count.
        size_t count = 0;
        for (const rapidxml::xml_node<>* e = elements->first_node("Element"); e; e = e->next_sibling("Element"))
            ++count;
        regions.resize(count);
        size_t i = 0;
        for (const rapidxml::xml_node<>* e = elements->first_node("Element"); e; e = e->next_sibling("Element"))
        {
            if (!ReadRegion(e, regions[i++]))
            {
                // The vector already has its full size here, with blank regions after the failed
                // one, so all of it is dropped.
                regions.clear();
                return false;
            }
        }
    }
    // This is the order FindRegion searches in. Regions with equal hashes all stay in the list, in
    // no promised order.
    std::sort(regions.begin(), regions.end(),
              [](const AtlasRegion& a, const AtlasRegion& b) { return a.mName.GetHash() < b.mName.GetHash(); });
    return true;
}

bool Atlas::Load(char* xml, TextureManager& textures)
{
    if (VREFUSE(xml))
        return false;
    std::string filename;
    // The whole file is read before the texture is taken, so a file that
    // fails holds nothing.
    if (!Parse(xml, filename, mRegions))
    {
        LogMessage(LOG_ERROR, LOG_RENDER, "Atlas %s is malformed", mName.c_str());
        return false;
    }
    if (filename.empty())
        return true;
    // The folder keeps its separator, so the names can simply be joined: "images/ui.xml" with
    // "icons.tex" gives "images/icons.tex".
    mTextureHandle = textures.Load(PathDirectory(mName) + filename);
    // Find counts no reference, so the fallback needs AddRef to balance the Unload that comes
    // later. If AddRef refuses, the handle stays invalid and the load still succeeds.
    if (mTextureHandle == INVALID_RESOURCE_HANDLE)
    {
        const ResourceHandle global = textures.Find("images/global.tex");
        if (textures.AddRef(global))
            mTextureHandle = global;
    }
    return true;
}

// Resetting the handle makes a second call do nothing, so the reference is given back once. The
// regions are kept.
void Atlas::Unload(TextureManager& textures)
{
    if (mTextureHandle != INVALID_RESOURCE_HANDLE)
    {
        textures.Unload(mTextureHandle);
        mTextureHandle = INVALID_RESOURCE_HANDLE;
    }
}

// The search stops at the first hash not below the wanted one, so equality must still be checked:
// among 10, 20 and 30, a search for 25 stops at 30 and gives null. The pointer leads into mRegions
// and lasts only as long as that vector is unchanged.
const AtlasRegion* Atlas::FindRegion(const HashedString& name) const
{
    const uint32_t hash = name.GetHash();
    auto it = std::lower_bound(mRegions.begin(), mRegions.end(), hash,
                               [](const AtlasRegion& r, uint32_t h) { return r.mName.GetHash() < h; });
    return it != mRegions.end() && it->mName.GetHash() == hash ? &*it : nullptr;
}

// Only the textures are returned here. The atlas objects stay in their records for the base class,
// whose destructor runs after this one.
AtlasManager::~AtlasManager()
{
    for (ResourceRecord& rec : mResources)
        if (rec.mResource)
            rec.mResource->Unload(mTextures);
}

Atlas* AtlasManager::Create(const char* name)
{
    FileHandle* file = FileOpen(name, FILE_MODE_BINARY);
    if (FileGetStatus(file) != FILE_STATUS_READY)
    {
        LogMessage(LOG_ERROR, LOG_RENDER, "Could not load atlas %s", name);
        FileClose(file);
        return nullptr;
    }
    // The extra byte is the terminator the parser needs, so a 3-byte file gets a 4-byte buffer. An
    // empty file becomes an empty string. Parsing changes this copy, so the file can be closed
    // first.
    std::vector<char> text(FileGetSize(file) + 1, '\0');
    if (FileGetSize(file))
        memcpy(text.data(), FileGetData(file), FileGetSize(file));
    FileClose(file);
    Atlas* atlas = new Atlas(name);
    if (!atlas->Load(text.data(), mTextures))
    {
        delete atlas;
        return nullptr;
    }
    return atlas;
}

void AtlasManager::Release(ResourceHandle handle)
{
    // The texture must go back first, while the record still holds its atlas.
    mResources[handle].mResource->Unload(mTextures);
    ResourceManager<Atlas>::Release(handle);
}

bool AtlasManager::Contains(const char* atlasName, const char* regionName) const
{
    const char* atlasText = atlasName ? atlasName : "";
    const auto it = mNameMap.find(StringHash(atlasText));
    // A name that is unknown or mapped to no handle stops here; a handle that is no longer live
    // gets the second warning below. Null names are treated as empty ones.
    if (it == mNameMap.end() || it->second == INVALID_RESOURCE_HANDLE)
    {
        LogMessage(LOG_INFO, LOG_GENERAL,
                   "WARNING! Invalid resource handle for atlas '%s', did you remember to load the asset?", atlasText);
        return false;
    }
    const ResourceHandle handle = it->second;
    if (!IsValid(handle))
    {
        LogMessage(LOG_INFO, LOG_GENERAL,
                   "WARNING! Could not find atlas '%s', is the file valid and referenced by a prefab?", atlasText);
        return false;
    }
    return GetResource(handle)->FindRegion(HashedString(regionName ? regionName : "")) != nullptr;
}
