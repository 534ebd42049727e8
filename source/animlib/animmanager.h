#pragma once

// The resource manager of animation packages (type name "ANIM"). It loads
// each package once by its path into an AnimationFile, keeps it while anyone
// references it, and indexes what it holds so that animations are found by
// bank, name and facing and builds by name, by hashes alone, whichever
// package they came from. It also makes builds from loaded atlases and owns
// what every animation draw shares: the AnimVertex description, the two
// animation effects and the erosion and film-scratch textures. One per
// game, main thread only.

#include "animlib/animfile.h"

#include "renderlib/animationassets.h"

#include "systemlib/hashedstring.h"
#include "systemlib/resourcemanager.h"

#include <string>
#include <vector>

class AtlasLookup;
class Renderer;

// The animations of one name in a bank, one pointer per facing 0 to 7 (null
// where no loaded package serves that facing).
struct BankAnim
{
    HashedString mName;
    std::string mNameText;
    const Anim* mFacings[8] = {};

    // Facing f for 0 to 7, facing 0 for 8 (no facing: the UI), else null.
    const Anim* GetFacing(uint32_t f) const
    {
        if (f < 8)
            return mFacings[f];
        return f == 8 ? mFacings[0] : nullptr;
    }
    // Stores it for facings 0 to 7 and ignores any other.
    void SetFacing(const Anim* anim, uint32_t f)
    {
        if (f < 8)
            mFacings[f] = anim;
    }
};

// A bank: its animations ascending by name hash. Banks stay once made.
struct AnimBank
{
    HashedString mBank;
    std::vector<BankAnim> mAnims;
};

class AnimManager : public ResourceManager<AnimationFile>, public AnimationAssets
{
public:
    explicit AnimManager(Renderer& renderer);
    // Unloads the effects and the vertex description, gives back the render
    // resources of packages still held and reports them.
    ~AnimManager() override;

    const char* GetTypeName() const override { return "ANIM"; }

    // The AnimVertex description and the effects "shaders/anim.vsh" and
    // "shaders/anim_fade.vsh". Until then their handles are invalid.
    bool InitializeRenderResources();

    // The atlas manager's lookup for builds made from atlases (not owned;
    // null: no atlas counts as loaded).
    void SetAtlasLookup(const AtlasLookup* atlases) { mAtlases = atlases; }

    // The handle of a build made from the loaded atlas of that name with
    // symbols scale units wide, one reference more when it exists already.
    // The file is kept under the name even when the atlas was not loaded
    // (it then has no build).
    ResourceHandle CreateBuildFromAtlas(const char* atlasName, float scale) override;
    // AnimationAssets: Load and Unload of the packages.
    ResourceHandle LoadAnimation(const std::string& file) override { return Load(file); }
    void UnloadAnimation(ResourceHandle handle) override { Unload(handle); }

    // The animation of that bank and name serving the facing; null with a
    // warning when the bank or the name is not loaded, null without one when
    // no loaded package serves the facing.
    const Anim* FindAnim(const HashedString& bank, const HashedString& anim, uint32_t facing) const;
    // The build of that name; null with a warning when none is loaded.
    AnimBuild* FindBuild(const HashedString& build) const;

    // Look up a texture that is already loaded (nothing is loaded here) and
    // keep its handle; a name that is not loaded is logged and leaves the
    // handle invalid.
    void SetErosionTexture(const char* name) override;
    void SetFilmScratchTexture(const char* name) override;

    ResourceHandle GetAnimEffect() const { return mAnimEffect; }
    ResourceHandle GetFadeAnimEffect() const { return mFadeAnimEffect; }
    // The animation effect of the sprite batch (world positions, tints per vertex).
    ResourceHandle GetBatchAnimEffect() const { return mBatchAnimEffect; }
    ResourceHandle GetVertexDescription() const { return mVertexDescription; }
    ResourceHandle GetErosionTexture() const { return mErosionTexture; }
    ResourceHandle GetFilmScratchTexture() const { return mFilmScratchTexture; }
    const std::vector<AnimBank>& GetBanks() const { return mBanks; }
    // One reference more on the package that holds this animation or build
    // (a build made from an atlas is held by its own record), for a holder
    // that keeps a pointer into it; its handle, to Unload when done, or
    // INVALID_RESOURCE_HANDLE for null or a package this manager lacks.
    ResourceHandle AddFileRef(const AnimationFile* file);
    // References held on a handle (0 for a free or unknown one).
    uint32_t GetRefCount(ResourceHandle handle) const
    {
        return handle < mResources.size() ? mResources[handle].mRefCount : 0;
    }

protected:
    AnimationFile* Create(const char* path) override;
    void Release(ResourceHandle handle) override;

private:
    struct BuildEntry
    {
        HashedString mName;
        AnimBuild* mBuild; // not owned
    };
    struct ScaleEntry
    {
        HashedString mName;
        float mScale;
    };

    void IndexAnims(AnimationFile& file);
    void SetBuildEntry(const HashedString& name, AnimBuild* build);
    AnimBank* FindBank(uint32_t hash);

    Renderer& mRenderer;
    const AtlasLookup* mAtlases = nullptr;
    std::vector<AnimBank> mBanks;
    std::vector<BuildEntry> mBuilds;
    std::vector<ScaleEntry> mScales;
    ResourceHandle mAnimEffect = INVALID_RESOURCE_HANDLE;
    ResourceHandle mFadeAnimEffect = INVALID_RESOURCE_HANDLE;
    ResourceHandle mBatchAnimEffect = INVALID_RESOURCE_HANDLE;
    ResourceHandle mVertexDescription = INVALID_RESOURCE_HANDLE;
    ResourceHandle mErosionTexture = INVALID_RESOURCE_HANDLE;
    ResourceHandle mFilmScratchTexture = INVALID_RESOURCE_HANDLE;
};
