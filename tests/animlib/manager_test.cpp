// The animation manager's tables: animations per facing across packages,
// the facing fallbacks, frame lookup in every play mode, symbol frames,
// builds by name and from atlases, and the erosion and film-scratch textures.
#include "animtest.h"

#include <cmath>
#include <limits>

namespace
{
// A lookup over atlases the test puts in place of the atlas manager.
class TestAtlases : public AtlasLookup
{
public:
    // An entry left at its defaults counts as found, with no texture and no regions, so a test
    // sets only the fields it needs. Setting mResult makes a known name fail.
    struct Entry
    {
        Result mResult = ATLAS_FOUND;
        ResourceHandle mTexture = INVALID_RESOURCE_HANDLE;
        std::vector<AtlasBuildRegion> mRegions;
    };
    // A name missing from the map leaves both outputs untouched. A known name fills them whatever
    // its result, so ATLAS_NO_RESOURCE comes back together with whatever the entry holds.
    Result FindLoadedAtlas(const char* name, ResourceHandle& texture,
                           std::vector<AtlasBuildRegion>& regions) const override
    {
        auto it = mAtlases.find(name);
        if (it == mAtlases.end())
            return ATLAS_NOT_LOADED;
        texture = it->second.mTexture;
        regions = it->second.mRegions;
        return it->second.mResult;
    }
    // Tests change entries after handing the lookup to the manager, and the next request sees the
    // change. References to entries stay valid while others are added, as a std::map does not move
    // its nodes.
    std::map<std::string, Entry> mAtlases;
};

class AnimManagerTest : public AnimTest
{
protected:
    // A package of one animation "idle" in bank "hero" for the facing mask,
    // two frames, in anim.bin version `version`, optionally with a build.
    void Package(const std::string& name, uint32_t facings, int version = 3, const std::string& build = "")
    {
        // With an empty build name the Python conditional yields None before character_build is
        // called, and the atlas texture is left out too, so the package holds only the animation.
        // The two frames are one dictionary repeated.
        Generate("frames = [{'box': (0, 0, 10, 10), 'elements': [animpkg.element('body')]}] * 2\n"
                 "anim = animpkg.anim_bin([animpkg.animation('idle', 'hero', frames, 30.0, " +
                 std::to_string(facings) + ")], " + std::to_string(version) +
                 ")\n"
                 "build = animpkg.build_bin(animpkg.character_build('" +
                 build + "')) if '" + build +
                 "' else None\n"
                 "animpkg.write_package(DATA + '" +
                 name + "', anim, build, [('atlas-0.tex', animpkg.atlas_texture())] if build else [])\n");
    }
    // The bank and animation names must match those that Package writes.
    const Anim* Idle(uint32_t facing) { return mAnims->FindAnim(HashedString("hero"), HashedString("idle"), facing); }
    // Needs a handle that is still loaded and a package with at least one animation. The pointer
    // goes into that package's own records, so comparing it with a lookup tells which package
    // answered.
    const Anim* First(ResourceHandle handle) { return &mAnims->GetResource(handle)->GetAnims()[0]; }
};

TEST_F(AnimManagerTest, ALaterPackageTakesOnlyTheFacingsItServesAndGivesThemBackWhenReleased)
{
    // The mask has one bit per facing: 0x05 is binary 101, bits 0 and 2. The second package's 0x01
    // overlaps it on facing 0 alone.
    Package("first.zip", 0x05);  // facings 0 and 2
    Package("second.zip", 0x01); // facing 0
    Package("old.zip", 0, 1);    // version 1: every facing, whatever the mask
    const ResourceHandle first = mAnims->Load("first.zip");
    const ResourceHandle second = mAnims->Load("second.zip");
    ASSERT_NE(second, INVALID_RESOURCE_HANDLE);
    // Facing 0 is claimed by both packages and goes to the later one, while facing 2 stays with
    // the first. Facing 8 is beyond the eight mask bits and gets the animation that serves facing
    // 0; 9 and the largest value get nothing.
    const struct
    {
        uint32_t facing;
        const Anim* expected;
    } table[] = {{0, First(second)}, {1, nullptr},       {2, First(first)}, {3, nullptr},
                 {7, nullptr},       {8, First(second)}, {9, nullptr},      {0xFFFFFFFFu, nullptr}};
    for (const auto& row : table)
        EXPECT_EQ(Idle(row.facing), row.expected) << "facing " << row.facing;
    // This has to stand before the packages are unloaded: once the bank is empty, the same lookup
    // does log a line with this text.
    EXPECT_FALSE(Logged("Could not find")) << "a facing nobody serves is not a warning";

    // Releasing the second package leaves facing 0 unserved. It does not return to the first
    // package, although that one's mask includes it; the first keeps just facing 2, which it never
    // lost.
    mAnims->Unload(second);
    EXPECT_EQ(Idle(0), nullptr);
    EXPECT_EQ(Idle(2), First(first));
    mAnims->Unload(first);
    // The bank stays, empty; a later package of it reuses it.
    ASSERT_EQ(mAnims->GetBanks().size(), 1u);
    // Releasing a package takes its animations out of the bank but not the bank itself, so the
    // lookup below warns about the animation and not about the bank.
    EXPECT_TRUE(mAnims->GetBanks()[0].mAnims.empty());
    EXPECT_EQ(Idle(0), nullptr);
    EXPECT_TRUE(Logged("Could not find anim [idle] in bank [hero]"));

    const ResourceHandle old = mAnims->Load("old.zip");
    ASSERT_NE(old, INVALID_RESOURCE_HANDLE);
    // The file was written with mask 0, which would serve no facing. Version 1 reads as 0xFF
    // instead, all eight bits set.
    EXPECT_EQ(First(old)->mFacings, 0xFF);
    // The range runs to 8 to take in the facing past the mask as well.
    for (uint32_t f = 0; f <= 8; ++f)
        EXPECT_EQ(Idle(f), First(old)) << "facing " << f;
    EXPECT_EQ(mAnims->GetBanks().size(), 1u);
    EXPECT_EQ(mAnims->FindAnim(HashedString("villain"), HashedString("idle"), 0), nullptr);
    EXPECT_TRUE(Logged("Could not find anim bank [villain]"));
    mAnims->Unload(old);
}

TEST_F(AnimManagerTest, GetFrameInEveryPlayMode)
{
    // The animation only points at this array, so the expected result can be checked by address
    // and no package is needed.
    AnimFrame frames[10];
    Anim anim;
    anim.mFrames = frames;
    anim.mNumFrames = 10;
    anim.mFrameRate = 30.0f;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The last float below a third of a second, whose product with the rate
    // rounds up to the frame count.
    const float justUnderLength = std::nextafter(10.0f / 30.0f, 0.0f);
    // Play once takes time times rate and stops at the last frame: 0.25 * 30 = 7.5 gives 7, and 5
    // * 30 = 150 gives 9. Loop takes the remainder: 0.45 * 30 = 13.5 gives 13, then 3. Percent
    // scales by the last index, not the count: 0.5 * 9 = 4.5 gives 4. A negative time gives the
    // last frame in the first two modes but the first in percent. Not-a-number gives 0 when played
    // once and 9 in percent. An unknown mode gives no frame.
    const struct
    {
        uint32_t mode;
        float time;
        int frame; // -1: none
    } table[] = {
        {ANIM_PLAY_ONCE, 0.0f, 0},
        {ANIM_PLAY_ONCE, 0.25f, 7},
        {ANIM_PLAY_ONCE, 5.0f, 9},
        {ANIM_PLAY_ONCE, -0.1f, 9},
        {ANIM_PLAY_ONCE, nan, 0},
        {ANIM_PLAY_ONCE, 1e30f, 0},
        {ANIM_PLAY_LOOP, 0.45f, 3},
        {ANIM_PLAY_LOOP, 0.75f, 2},
        {ANIM_PLAY_LOOP, justUnderLength, 9},
        {ANIM_PLAY_LOOP, -0.1f, 9},
        {ANIM_PLAY_PERCENT, 0.5f, 4},
        {ANIM_PLAY_PERCENT, 1.5f, 9},
        {ANIM_PLAY_PERCENT, -1.0f, 0},
        {ANIM_PLAY_PERCENT, nan, 9},
        {ANIM_PLAY_PERCENT, 0.99f, 8},
        {3, 0.0f, -1},
        {0xFFFFFFFFu, 0.5f, -1},
    };
    for (const auto& row : table)
    {
        const AnimFrame* got = anim.GetFrame(row.mode, row.time);
        EXPECT_EQ(got, row.frame < 0 ? nullptr : &frames[row.frame]) << "mode " << row.mode << " time " << row.time;
    }
    // An animation without frames must give null in either mode, as there is no last frame to stop
    // at and no count to wrap around.
    Anim empty;
    EXPECT_EQ(empty.GetFrame(ANIM_PLAY_ONCE, 0.0f), nullptr);
    EXPECT_EQ(empty.GetFrame(ANIM_PLAY_LOOP, 1.0f), nullptr);
}

TEST_F(AnimManagerTest, SymbolFramesServeTheirRunOfFrameNumbers)
{
    AnimBuild build;
    // All frames are put in before the symbols are made, because each symbol points into this
    // vector and growing it later would leave those pointers dangling.
    build.mFrames = {BuildFrame(), BuildFrame(), BuildFrame()};
    build.mFrames[0].mFrameNumber = 0;
    // A frame covers its number up to, but not including, number plus duration: this one serves 0
    // to 2 and the next serves 3 and 4, so 5 finds nothing.
    build.mFrames[0].mDuration = 3;
    build.mFrames[1].mFrameNumber = 3;
    build.mFrames[1].mDuration = 2;
    // The end of this run, 0xFFFFFFF0 + 0x20, wraps to 0x10 in 32 bits. Comparing with that sum
    // would miss 0xFFFFFFFF, which is 15 into the run. Comparing only the wrapped difference would
    // wrongly accept 0, as 0 - 0xFFFFFFF0 is 16, below 0x20. The table below checks both.
    build.mFrames[2].mFrameNumber = 0xFFFFFFF0u;
    build.mFrames[2].mDuration = 0x20;
    // Ascending by hash, as the files keep them.
    HashedString arm("arm"), leg("leg");
    // Hash order need not follow the alphabet. Swapping the two names keeps the symbols ascending,
    // and the table still fits because it uses the same variables.
    if (leg < arm)
        std::swap(arm, leg);
    build.mSymbols = {{arm, &build.mFrames[0], 2}, {leg, &build.mFrames[2], 1}};
    const struct
    {
        HashedString symbol;
        uint32_t n;
        int frame;
    } table[] = {{arm, 0, 0},           {arm, 2, 0},  {arm, 3, 1},
                 {arm, 4, 1},           {arm, 5, -1}, {arm, 0xFFFFFFFFu, -1},
                 {leg, 0xFFFFFFFFu, 2}, {leg, 0, -1}, {HashedString("tail"), 0, -1}};
    for (const auto& row : table)
        EXPECT_EQ(build.FindSymbolFrame(row.symbol, row.n), row.frame < 0 ? nullptr : &build.mFrames[row.frame])
            << row.symbol.GetHash() << " frame " << row.n;
    EXPECT_TRUE(build.HasSymbol(arm.GetHash()));
    EXPECT_TRUE(build.HasSymbol(leg.GetHash()));
    EXPECT_FALSE(build.HasSymbol(HashedString("tail").GetHash()));
    // A build with no symbols at all must answer false.
    EXPECT_FALSE(AnimBuild().HasSymbol(arm.GetHash()));
}

TEST_F(AnimManagerTest, BuildsByNameTheLaterPackageWinsAndReleasingTheEarlierKeepsIt)
{
    Package("a.zip", 0xFF, 3, "hero");
    Package("b.zip", 0xFF, 3, "hero");
    const ResourceHandle a = mAnims->Load("a.zip");
    const ResourceHandle b = mAnims->Load("b.zip");
    ASSERT_NE(b, INVALID_RESOURCE_HANDLE);
    EXPECT_TRUE(Logged("animlib/animmanager(403) :: Tried to add build [hero] from file [b.zip] but we've already "
                       "added a build with that name!"));
    // The name clash is only logged: the later package still gets a build of its own, and the name
    // now leads to that one.
    AnimBuild* later = mAnims->GetResource(b)->GetBuild();
    EXPECT_EQ(mAnims->FindBuild(HashedString("hero")), later);
    // Both packages registered the same name, so a release must take the entry out only if it
    // still leads to the package's own build. Removing it by name alone would lose the later build
    // here.
    mAnims->Unload(a);
    EXPECT_EQ(mAnims->FindBuild(HashedString("hero")), later) << "the newer package's entry stays";
    mAnims->Unload(b);
    EXPECT_EQ(mAnims->FindBuild(HashedString("hero")), nullptr);
    EXPECT_TRUE(Logged("Could not find anim build hero"));
    // Texture releases are deferred, so the lookups below mean something only after the flush.
    // Each package's atlas is registered under its own file name, which keeps the two apart.
    Textures().FlushPendingReleases();
    EXPECT_EQ(Textures().Find("a.zip:hero--atlas-0.tex"), INVALID_RESOURCE_HANDLE);
    EXPECT_EQ(Textures().Find("b.zip:hero--atlas-0.tex"), INVALID_RESOURCE_HANDLE);
}

TEST_F(AnimManagerTest, ABuildFromAnAtlasIsOneHandleWithAReferencePerRequest)
{
    MakeFile("ui/icons.tex", "vtex.solid('rgba', 4, 4, (255, 255, 255, 255))");
    const ResourceHandle texture = Textures().Load("ui/icons.tex");
    ASSERT_NE(texture, INVALID_RESOURCE_HANDLE);
    TestAtlases atlases;
    TestAtlases::Entry& icons = atlases.mAtlases["ui/icons.xml"];
    icons.mTexture = texture;
    for (const char* region : {"heart", "star", "coin"})
        icons.mRegions.push_back({HashedString(region), 0.0f, 0.25f, 0.5f, 0.75f});
    // The symbols are expected in ascending name order, the order symbol lookup relies on. Sorting
    // the regions the same way lets the loop below compare region i with symbol i.
    std::sort(icons.mRegions.begin(), icons.mRegions.end(),
              [](const AtlasBuildRegion& x, const AtlasBuildRegion& y) { return x.mName < y.mName; });
    mAnims->SetAtlasLookup(&atlases);

    const ResourceHandle handle = mAnims->CreateBuildFromAtlas("ui/icons.xml", 2.0f);
    ASSERT_NE(handle, INVALID_RESOURCE_HANDLE);
    // The same name at the same scale gives the same handle and adds a reference, so each request
    // needs an Unload of its own.
    EXPECT_EQ(mAnims->CreateBuildFromAtlas("ui/icons.xml", 2.0f), handle);
    EXPECT_EQ(mAnims->GetRefCount(handle), 2u);
    EXPECT_FALSE(Logged("different scale"));
    AnimBuild* build = mAnims->FindBuild(HashedString("ui/icons.xml"));
    ASSERT_NE(build, nullptr);
    EXPECT_EQ(build, mAnims->GetResource(handle)->GetBuild());
    EXPECT_EQ(build->mNumSymbols, 3u);
    EXPECT_EQ(build->mNumFrames, 3u);
    // Each region becomes one quad of two triangles: 3 regions * 6 vertices = 18. Region i starts
    // at vertex 6 * i.
    ASSERT_EQ(build->mNumVertices, 18u);
    EXPECT_EQ(build->mNumVertices2, 0u);
    EXPECT_EQ(build->mTextures, std::vector<ResourceHandle>{texture});
    for (uint32_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(build->mSymbols[i].mName, icons.mRegions[i].mName);
        const BuildFrame* frame = build->FindSymbolFrame(icons.mRegions[i].mName, 0);
        ASSERT_EQ(frame, &build->mFrames[i]);
        EXPECT_EQ(frame->mFirstVertex, 6 * i);
        EXPECT_EQ(frame->mNumVertices, 6u);
        // At scale 2 the quad is two units wide and high and centred on the origin, hence -1 to 1.
        // Its diagonal is the root of 2 * 2 + 2 * 2 = 8.
        EXPECT_EQ(frame->mBounds.min, Vector3(-1, -1, 0));
        EXPECT_EQ(frame->mBounds.max, Vector3(1, 1, 0));
        EXPECT_FLOAT_EQ(frame->mDiagonal, std::sqrt(8.0f));
        // A region gives a symbol with a single frame of duration one, so frame number 0 is found
        // and 1 is not.
        EXPECT_EQ(build->FindSymbolFrame(icons.mRegions[i].mName, 1), nullptr);
    }
    // The corner at y = -1 takes the region's last number, 0.75, as its v and not 0.25. The quad's
    // final vertex has the same v with the other u, 0.5.
    const AnimVertex& topLeft = build->mVertices[0];
    EXPECT_EQ(topLeft.x, -1.0f);
    EXPECT_EQ(topLeft.y, -1.0f);
    EXPECT_EQ(topLeft.u, 0.0f);
    EXPECT_EQ(topLeft.v, 0.75f);
    EXPECT_EQ(build->mVertices[5].u, 0.5f);
    EXPECT_EQ(build->mVertices[5].v, 0.75f);
    EXPECT_TRUE(mRenderer->GetVertexBufferManager()->IsValid(build->mVertexBuffer));

    // Another scale is an error that still hands out the build.
    EXPECT_EQ(mAnims->CreateBuildFromAtlas("ui/icons.xml", 3.0f), handle);
    EXPECT_TRUE(Logged("Failed at animlib/animmanager(505) :: Tried to create build [ui/icons.xml] from atlas but "
                       "we've already added it at a different scale!"));
    // The request at the wrong scale took a reference too, which is why three releases are needed
    // below.
    EXPECT_EQ(mAnims->GetRefCount(handle), 3u);

    // The build holds its own reference on the atlas texture until the last release.
    Textures().Unload(texture);
    Textures().FlushPendingReleases();
    EXPECT_EQ(Textures().Find("ui/icons.tex"), texture);
    for (int i = 0; i < 3; ++i)
        mAnims->Unload(handle);
    EXPECT_EQ(mAnims->FindBuild(HashedString("ui/icons.xml")), nullptr);
    // The last release has dropped the build's reference on the texture, but the texture goes only
    // at the flush.
    Textures().FlushPendingReleases();
    EXPECT_EQ(Textures().Find("ui/icons.tex"), INVALID_RESOURCE_HANDLE);
}

TEST_F(AnimManagerTest, AnAtlasThatIsNotLoadedGivesAHandleWithoutABuildAndTheFollowingRequestsShareIt)
{
    // The handle is valid even though no build could be made, so callers must check GetBuild for
    // null and not rely on the handle alone.
    EXPECT_NE(mAnims->CreateBuildFromAtlas("none.xml", 1.0f), INVALID_RESOURCE_HANDLE)
        << "with no atlas lookup given nothing is loaded";
    EXPECT_TRUE(Logged("Error converting build to atlas. No atlas handle.\n"));

    TestAtlases atlases;
    atlases.mAtlases["gone.xml"].mResult = AtlasLookup::ATLAS_NO_RESOURCE;
    mAnims->SetAtlasLookup(&atlases);
    const ResourceHandle gone = mAnims->CreateBuildFromAtlas("gone.xml", 1.0f);
    EXPECT_TRUE(Logged("Error converting build to atlas. No atlas handle resource."));
    ASSERT_NE(gone, INVALID_RESOURCE_HANDLE);
    EXPECT_EQ(mAnims->GetResource(gone)->GetBuild(), nullptr);

    // The atlas loads later: the kept record takes the next request.
    atlases.mAtlases["gone.xml"].mResult = AtlasLookup::ATLAS_FOUND;
    atlases.mAtlases["gone.xml"].mRegions = {{HashedString("a"), 0, 0, 1, 1}};
    // The failed request left its record under this name, so the retry returns the same handle and
    // raises its count to 2 instead of making a second record.
    EXPECT_EQ(mAnims->CreateBuildFromAtlas("gone.xml", 1.0f), gone);
    EXPECT_EQ(mAnims->GetRefCount(gone), 2u);
    EXPECT_TRUE(Logged("Incremented ANIM resource refcount : gone.xml is now 2"));
    mAnims->Unload(gone);
    mAnims->Unload(gone);
    // After as many releases as requests, the old handle reads as a count of zero.
    EXPECT_EQ(mAnims->GetRefCount(gone), 0u);
}

TEST_F(AnimManagerTest, ErosionAndFilmScratchTexturesAreLookedUpAndANameNotLoadedIsLoggedNotAsserted)
{
    // Setting a texture only looks its name up among those already loaded. The file must be loaded
    // first, and the setter called again after loading, as done further down.
    mAnims->SetErosionTexture("images/erosion.tex");
    mAnims->SetFilmScratchTexture("images/scratch.tex");
    EXPECT_EQ(mAnims->GetErosionTexture(), INVALID_RESOURCE_HANDLE);
    EXPECT_EQ(mAnims->GetFilmScratchTexture(), INVALID_RESOURCE_HANDLE);
    EXPECT_TRUE(Logged("AnimManager::SetErosionTexture: no texture images/erosion.tex is loaded"));
    EXPECT_TRUE(Logged("AnimManager::SetFilmScratchTexture: no texture images/scratch.tex is loaded"));
    EXPECT_EQ(Textures().Find("images/erosion.tex"), INVALID_RESOURCE_HANDLE) << "nothing is loaded by the lookup";

    MakeFiles({{"images/erosion.tex", "vtex.solid('rgba', 4, 4, (9, 9, 9, 255))"},
               {"images/scratch.tex", "vtex.solid('rgba', 4, 4, (7, 7, 7, 255))"}});
    const ResourceHandle erosion = Textures().Load("images/erosion.tex");
    const ResourceHandle scratch = Textures().Load("images/scratch.tex");
    mAnims->SetErosionTexture("images/erosion.tex");
    mAnims->SetFilmScratchTexture("images/scratch.tex");
    EXPECT_EQ(mAnims->GetErosionTexture(), erosion);
    EXPECT_EQ(mAnims->GetFilmScratchTexture(), scratch);
    Textures().Unload(erosion);
    Textures().Unload(scratch);
}

TEST_F(AnimManagerTest, UnreadableAndEmptyPackages)
{
    WriteData("notazip.zip", "just some bytes");
    // The first package has both entries with a wrong magic followed by zero bytes. The second is
    // a proper zip that contains neither entry.
    Generate("animpkg.write_package(DATA + 'badmagic.zip', b'ANIX' + bytes(20), b'BILX' + bytes(20))\n"
             "animpkg.write_package(DATA + 'empty.zip', None, None, [('readme.txt', b'hello')])\n");
    EXPECT_EQ(mAnims->Load("absent.zip"), INVALID_RESOURCE_HANDLE);
    EXPECT_TRUE(Logged("AnimationFile::LoadFile Failed to open absent.zip"));
    EXPECT_TRUE(Logged("Error loading ANIM resource absent.zip"));
    // Only a file that cannot be opened fails the load. These three open, so each gives a valid
    // handle with no animations, which must be released like any other.
    for (const char* name : {"notazip.zip", "badmagic.zip", "empty.zip"})
    {
        const ResourceHandle handle = mAnims->Load(name);
        ASSERT_NE(handle, INVALID_RESOURCE_HANDLE) << name;
        EXPECT_EQ(mAnims->GetResource(handle)->GetNumAnims(), 0u) << name;
        mAnims->Unload(handle);
    }
    // A wrong build magic leaves an empty build: no name, symbols or buffers.
    const ResourceHandle bad = mAnims->Load("badmagic.zip");
    const AnimBuild* build = mAnims->GetResource(bad)->GetBuild();
    ASSERT_NE(build, nullptr);
    EXPECT_TRUE(build->mName.empty());
    EXPECT_EQ(build->mNumSymbols, 0u);
    EXPECT_EQ(build->mVertexBuffer, INVALID_RESOURCE_HANDLE);
    mAnims->Unload(bad);
}

TEST_F(AnimManagerTest, TheSharedRenderResourcesAreMadeOnce)
{
    EXPECT_EQ(mAnims->GetVertexDescription(), INVALID_RESOURCE_HANDLE);
    EXPECT_TRUE(mAnims->InitializeRenderResources());
    const ResourceHandle description = mAnims->GetVertexDescription();
    ASSERT_NE(description, INVALID_RESOURCE_HANDLE);
    EXPECT_EQ(mRenderer->GetVertexDescriptionManager()->GetResource(description)->GetStride(), 24u);
    // A second call reports success and keeps the existing vertex description, so handles taken
    // earlier still match.
    EXPECT_TRUE(mAnims->InitializeRenderResources());
    EXPECT_EQ(mAnims->GetVertexDescription(), description);
}
} // namespace
