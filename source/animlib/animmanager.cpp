/*
 * Turns loaded animation packages into hash-sorted tables of raw pointers into their AnimationFile
 * records, so that finding an animation or a build takes only binary searches. Create fills the
 * tables once a package has been read, CreateBuildFromAtlas adds builds made from an atlas, and
 * Release removes the entries that still point into a file before the base class lets it go. The
 * latest file to supply a facing or a build name takes it over. Records are shared by reference
 * count, and the tables themselves hold no references.
 */
#include "animlib/animmanager.h"

#include "animlib/atlaslookup.h"

#include "renderlib/renderer.h"
#include "renderlib/rendermanagers.h"
#include "renderlib/vertexdescription.h"

#include "systemlib/assert.h"
#include "systemlib/logger.h"

#include <algorithm>

namespace
{
// The locations the two table errors name, in the assertion sites' form.
const char* const kDuplicateBuildSite = "animlib/animmanager(403) :";
const char* const kAtlasScaleSite = "animlib/animmanager(505) :";

// Finds the first entry whose name hash is not below the given one, in a vector kept ascending by
// that hash. The result is also the insertion point: with hashes 10 and 30, a search for 20 gives
// the entry of 30, and inserting there keeps the order. It can be the end or a different name, so
// callers check both before using it.
template <typename Vector>
auto LowerBound(Vector& v, uint32_t hash)
{
    return std::lower_bound(v.begin(), v.end(), hash,
                            [](const auto& entry, uint32_t h) { return entry.mName.GetHash() < h; });
}
} // namespace

AnimManager::AnimManager(Renderer& renderer) : mRenderer(renderer) {}

// The renderer is held by reference and used here, so it must outlive the manager.
AnimManager::~AnimManager()
{
    mRenderer.GetEffectManager()->Unload(mAnimEffect);
    mRenderer.GetEffectManager()->Unload(mFadeAnimEffect);
    mRenderer.GetEffectManager()->Unload(mBatchAnimEffect);
    mRenderer.GetVertexDescriptionManager()->Unload(mVertexDescription);
    // Packages still held give their buffers and textures back to the
    // renderer before the orphan report names them.
    for (ResourceRecord& rec : mResources)
        if (rec.mResource)
            rec.mResource->ReleaseRenderResources(mRenderer);
}

bool AnimManager::InitializeRenderResources()
{
    // Each handle is tested separately, so a repeated call makes only what is still invalid and
    // does not replace a handle that other code may have read.
    if (mVertexDescription == INVALID_RESOURCE_HANDLE)
    {
        VertexDescription* description = new VertexDescription();
        // The order and sizes must match AnimVertex: 3 floats of position and 3 of texture
        // coordinate, 24 bytes in all.
        description->AddElement(SEMANTIC_POSITION, ELEMENT_FLOAT, 3);
        description->AddElement(SEMANTIC_TEXCOORD0, ELEMENT_FLOAT, 3);
        mVertexDescription = mRenderer.GetVertexDescriptionManager()->Add(description);
    }
    if (mAnimEffect == INVALID_RESOURCE_HANDLE)
        mAnimEffect = mRenderer.GetEffectManager()->Load("shaders/anim.vsh");
    if (mFadeAnimEffect == INVALID_RESOURCE_HANDLE)
        mFadeAnimEffect = mRenderer.GetEffectManager()->Load("shaders/anim_fade.vsh");
    if (mBatchAnimEffect == INVALID_RESOURCE_HANDLE)
        mBatchAnimEffect = mRenderer.GetEffectManager()->Load("shaders/anim_batch.vsh");
    return true;
}

// The pointer is into mBanks and holds only until the next bank is inserted, which may move them
// all.
AnimBank* AnimManager::FindBank(uint32_t hash)
{
    auto it = std::lower_bound(mBanks.begin(), mBanks.end(), hash,
                               [](const AnimBank& bank, uint32_t h) { return bank.mBank.GetHash() < h; });
    return it != mBanks.end() && it->mBank.GetHash() == hash ? &*it : nullptr;
}

// Stores the addresses of the file's own Anim objects, so the file's animation vector must not
// grow or move while it is indexed.
void AnimManager::IndexAnims(AnimationFile& file)
{
    for (const Anim& anim : file.GetAnims())
    {
        const uint32_t bankHash = anim.mBank.GetHash();
        auto bank = std::lower_bound(mBanks.begin(), mBanks.end(), bankHash,
                                     [](const AnimBank& b, uint32_t h) { return b.mBank.GetHash() < h; });
        if (bank == mBanks.end() || bank->mBank.GetHash() != bankHash)
            bank = mBanks.insert(bank, AnimBank{anim.mBank, {}});
        // Entries are ordered by the hash of their HashedString but searched with StringHash of
        // the same text, here and in Release, so the two must give equal values.
        const uint32_t nameHash = StringHash(anim.mName);
        auto entry = LowerBound(bank->mAnims, nameHash);
        if (entry == bank->mAnims.end() || entry->mName.GetHash() != nameHash)
        {
            BankAnim fresh;
            fresh.mName = HashedString(anim.mName);
            fresh.mNameText = anim.mName;
            // The insertion may reallocate the vector, so the iterator is taken anew from its
            // result.
            entry = bank->mAnims.insert(entry, fresh);
        }
        // A later package takes the facings it serves and leaves the others.
        for (uint32_t f = 0; f < 8; ++f)
            if (anim.mFacings & (1u << f))
                entry->SetFacing(&anim, f);
    }
}

// Replaces the pointer under a known name or inserts a new entry in hash order, so a name has one
// entry and the last build given wins.
void AnimManager::SetBuildEntry(const HashedString& name, AnimBuild* build)
{
    auto it = LowerBound(mBuilds, name.GetHash());
    if (it != mBuilds.end() && it->mName == name)
        it->mBuild = build;
    else
        mBuilds.insert(it, BuildEntry{name, build});
}

AnimationFile* AnimManager::Create(const char* path)
{
    AnimationFile* file = new AnimationFile();
    if (!file->LoadFile(mRenderer, path))
    {
        // Nothing has been indexed yet, so a failed package can be deleted without leaving
        // pointers to it in the tables.
        delete file;
        return nullptr;
    }
    IndexAnims(*file);
    if (AnimBuild* build = file->GetBuild())
    {
        const HashedString name(build->mName);
        auto it = LowerBound(mBuilds, name.GetHash());
        if (it != mBuilds.end() && it->mName == name)
            LogMessage(LOG_ERROR, LOG_GENERAL,
                       "%s: Tried to add build [%s] from file [%s] but we've already added a build with that name!",
                       kDuplicateBuildSite, build->mName.c_str(), file->GetName().c_str());
        // Runs after the duplicate message too: the new build replaces the old one in the table,
        // while the earlier file keeps its own build.
        SetBuildEntry(name, build);
    }
    return file;
}

void AnimManager::Release(ResourceHandle handle)
{
    // The handle indexes mResources directly and must name a live record.
    AnimationFile* file = mResources[handle].mResource;
    for (const Anim& anim : file->GetAnims())
    {
        AnimBank* bank = FindBank(anim.mBank.GetHash());
        if (!bank)
            continue;
        auto entry = LowerBound(bank->mAnims, StringHash(anim.mName));
        if (entry == bank->mAnims.end() || entry->mName.GetHash() != StringHash(anim.mName))
            continue;
        bool any = false;
        for (const Anim*& facing : entry->mFacings)
        {
            // Compares addresses, not names, so a facing that a later package has taken over is
            // left alone.
            if (facing == &anim)
                facing = nullptr;
            any |= facing != nullptr;
        }
        // An entry goes once its last facing is cleared; with facings 0 and 2 served by two files,
        // releasing one leaves the other findable.
        if (!any)
            bank->mAnims.erase(entry);
    }
    AnimBuild* build = file->GetBuild();
    if (build && build->mFile == file)
    {
        // The file's destructor does not release vertex buffers or textures, so this must come
        // before the base class call below.
        file->ReleaseRenderResources(mRenderer);
        // A later package may have taken the name: its entry stays.
        const uint32_t hash = StringHash(build->mName);
        auto entry = LowerBound(mBuilds, hash);
        if (entry != mBuilds.end() && entry->mName.GetHash() == hash && entry->mBuild == build)
        {
            mBuilds.erase(entry);
            // The scale is forgotten with the build, so the same atlas can later be used at
            // another scale without the mismatch message.
            auto scale = LowerBound(mScales, hash);
            if (scale != mScales.end() && scale->mName.GetHash() == hash)
                mScales.erase(scale);
        }
    }
    // Comes last because everything above reads the file's animations and build.
    ResourceManager<AnimationFile>::Release(handle);
}

ResourceHandle AnimManager::CreateBuildFromAtlas(const char* atlasName, float scale)
{
    if (!atlasName)
        atlasName = "";
    const HashedString name(atlasName);
    auto entry = LowerBound(mBuilds, name.GetHash());
    if (entry != mBuilds.end() && entry->mName == name)
    {
        // A build of this name that came from a package has no scale entry. One is added with 0,
        // so asking for scale 1 then logs the mismatch.
        auto known = LowerBound(mScales, name.GetHash());
        if (known == mScales.end() || known->mName != name)
            known = mScales.insert(known, ScaleEntry{name, 0.0f});
        // A mismatch is only logged: the existing build is still handed out, at the scale it was
        // made with.
        if (!(known->mScale == scale))
            LogMessage(LOG_ERROR, LOG_GENERAL,
                       "Failed at %s: Tried to create build [%s] from atlas but we've already added it at a "
                       "different scale!",
                       kAtlasScaleSite, atlasName);
        // Records are found by the name they were added under, so a build indexed from a package
        // with a different path gives an invalid handle here.
        const ResourceHandle handle = Find(atlasName);
        if (handle == INVALID_RESOURCE_HANDLE)
            return INVALID_RESOURCE_HANDLE;
        ++mResources[handle].mRefCount;
        return handle;
    }
    // A record kept from an earlier call whose atlas was not loaded: it takes
    // the reference. Making a build first would only have it destroyed
    // unreleased, its vertex buffer and texture reference lost with it.
    const ResourceHandle kept = Find(atlasName);
    if (kept != INVALID_RESOURCE_HANDLE)
    {
        ResourceRecord& rec = mResources[kept];
        ++rec.mRefCount;
        LogMessage(LOG_INFO, LOG_RESOURCE, "Incremented %s resource refcount : %s is now %d", GetTypeName(), atlasName,
                   static_cast<int>(rec.mRefCount));
        return kept;
    }
    AnimationFile* file = new AnimationFile();
    file->CreateFromAtlas(mRenderer, mAtlases, atlasName, scale);
    const ResourceHandle handle = Add(file, atlasName);
    // Without a build neither table gets an entry, so the next call for this name passes the first
    // test and ends at the kept record.
    if (AnimBuild* build = file->GetBuild())
    {
        SetBuildEntry(name, build);
        auto known = LowerBound(mScales, name.GetHash());
        if (known != mScales.end() && known->mName == name)
            known->mScale = scale;
        else
            mScales.insert(known, ScaleEntry{name, scale});
    }
    return handle;
}

const Anim* AnimManager::FindAnim(const HashedString& bank, const HashedString& anim, uint32_t facing) const
{
    // FindBank has no const form; it only searches, so the cast changes nothing in the manager.
    AnimBank* found = const_cast<AnimManager*>(this)->FindBank(bank.GetHash());
    if (!found)
    {
        LogMessage(LOG_WARNING, LOG_ANIM, "Could not find anim bank [%s]", bank.GetText());
        return nullptr;
    }
    auto entry = LowerBound(found->mAnims, anim.GetHash());
    if (entry == found->mAnims.end() || entry->mName != anim)
    {
        LogMessage(LOG_WARNING, LOG_ANIM, "Could not find anim [%s] in bank [%s]", anim.GetText(), bank.GetText());
        return nullptr;
    }
    return entry->GetFacing(facing);
}

// The build belongs to its file and the lookup adds no reference; a holder that keeps the pointer
// needs AddFileRef.
AnimBuild* AnimManager::FindBuild(const HashedString& build) const
{
    auto entry = LowerBound(mBuilds, build.GetHash());
    if (entry == mBuilds.end() || entry->mName != build)
    {
        LogMessage(LOG_WARNING, LOG_ANIM, "Could not find anim build %s", build.GetText());
        return nullptr;
    }
    return entry->mBuild;
}

void AnimManager::SetErosionTexture(const char* name)
{
    // The name comes from a script: one that is not loaded is refused with
    // the log, not an assertion.
    mErosionTexture = mRenderer.GetTextureManager()->Find(name ? name : "");
    if (VREFUSE(mErosionTexture != INVALID_RESOURCE_HANDLE))
        LogMessage(LOG_WARNING, LOG_ANIM, "AnimManager::SetErosionTexture: no texture %s is loaded", name ? name : "");
}

void AnimManager::SetFilmScratchTexture(const char* name)
{
    mFilmScratchTexture = mRenderer.GetTextureManager()->Find(name ? name : "");
    if (VREFUSE(mFilmScratchTexture != INVALID_RESOURCE_HANDLE))
        LogMessage(LOG_WARNING, LOG_ANIM, "AnimManager::SetFilmScratchTexture: no texture %s is loaded",
                   name ? name : "");
}

ResourceHandle AnimManager::AddFileRef(const AnimationFile* file)
{
    if (!file)
        return INVALID_RESOURCE_HANDLE;
    const ResourceHandle handle = Find(file->GetName());
    // The name alone is not enough: another file may be recorded under it, and counting a
    // reference there would keep the wrong one alive.
    if (handle == INVALID_RESOURCE_HANDLE || mResources[handle].mResource != file)
        return INVALID_RESOURCE_HANDLE;
    ++mResources[handle].mRefCount;
    return handle;
}
