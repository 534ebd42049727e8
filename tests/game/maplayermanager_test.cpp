/*
 * Drives the map layer manager first on its own and then through the game's scripts. The direct
 * tests have a Python tool write good and damaged files into a temporary folder, which a raw-file
 * manager reads, while a counting device keeps the bytes of each live vertex buffer. An atlas has
 * to be loaded before a layer is created from it; layers are then built over a tile grid and
 * released, and the device shows whether buffers were leaked or released twice. The script test
 * checks how Lua numbers become tile types and handles.
 */
#include "game/world/maplayermanager.h"

#include "renderlib/terrain/waterfallmeshes.h"
#include "support/logcapture.h"
#include "support/scriptedgametest.h"
#include "support/tempfolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>

namespace
{
// Buffers by handle with their bytes, and the textures every layer asks for.
class CountingDevice : public TerrainDevice
{
public:
    // Two distinct handles let a test tell that the mask texture was stored as the mask and not
    // mixed up with the noise texture.
    ResourceHandle FindTexture(const char* name) override { return std::string(name) == "mask.tex" ? 3 : 4; }
    // The bytes are copied because the caller's data need not outlive the call, and tests compare
    // them later. The count is widened to size_t before multiplying, so the product is not cut to
    // 32 bits.
    ResourceHandle CreateVertexBuffer(uint32_t count, uint32_t stride, const void* data) override
    {
        const auto* bytes = static_cast<const uint8_t*>(data);
        mLive[mNext] = std::vector<uint8_t>(bytes, bytes + size_t(count) * stride);
        // Handles start at 1 and are not reused, so a stale handle can never match a newer buffer.
        return mNext++;
    }
    // Erasing must remove exactly one entry, so a second release or an unknown handle fails the
    // test at once.
    void ReleaseVertexBuffer(ResourceHandle handle) override { EXPECT_EQ(mLive.erase(handle), 1u) << handle; }

    std::map<ResourceHandle, std::vector<uint8_t>> mLive;
    ResourceHandle mNext = 1;
};

// The raw-file manager's reader over one folder of fixtures.
std::string sFixtureFolder;
// The file manager takes a plain function, which cannot carry a folder with it, so the folder is
// kept in a variable that SetUp fills. A file that cannot be opened answers false and leaves data
// as it was.
bool ReadFixture(const char* name, std::vector<char>& data)
{
    std::ifstream in(sFixtureFolder + "/" + name, std::ios::binary);
    if (!in)
        return false;
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

class MapLayerManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        sFixtureFolder = mFolder.Path();
        const std::string command =
            std::string("python3 ") + WL_MAPLAYER_FIXTURES + " " + WL_TOOLS_DIR + " " + mFolder.Path();
        // A failed tool ends SetUp here, and GoogleTest then skips the test body, so no test runs
        // on missing fixtures.
        ASSERT_EQ(system(command.c_str()), 0);
        mManager.Attach(&mDevice, &mFiles);
    }
    // Waterfalls are read from one fixed path, so a test picks its case by copying that fixture
    // over it.
    void UseWaterfallFile(const std::string& name)
    {
        TempFolder::Write(mFolder / "levels/models/waterfalls.bin", TempFolder::Read(mFolder / name));
    }

    TempFolder mFolder{false};
    LogCapture mLog;
    CountingDevice mDevice;
    RawFileManager mFiles{&ReadFixture};
    // Declared last and so destroyed first, while the device and the file manager it was given
    // pointers to still exist.
    MapLayerManager mManager;
};

TEST_F(MapLayerManagerTest, IsTheRegisteredComponent)
{
    EXPECT_EQ(MapLayerManager::ComponentID().GetHash(), 0xFE8CD8B8u);
    EXPECT_STREQ(mManager.GetName(), "MapLayerManager");
}

// A bad element costs only its own region: shapes that were read correctly keep theirs, and a
// layer exists even when its atlas gave no shapes at all. Each case states how many regions every
// shape ends up with and how often the expected message is logged.
TEST_F(MapLayerManagerTest, HostileAtlasesAreReportedAndKeepTheirGoodElements)
{
    struct Case
    {
        const char* file;
        const char* failure;
        size_t failures;
        std::vector<size_t> regions; // per shape
    };
    const std::vector<size_t> sixteen(16, 1);
    std::vector<size_t> named = sixteen;
    // The sixteen good shapes are followed by five more, of which only the first has a region.
    named.insert(named.end(), {1, 0, 0, 0, 0});
    std::vector<size_t> many(48, 1);
    many[0] = 13;
    const Case cases[] = {
        {"broken.xml", "expected", 1, {}},
        {"noname.xml", "'( XMLhelper::GetAttrString(element, \"name\", name) ) == ( true )'", 1, {1, 1, 0}},
        {"nonnumeric.xml", "'idx < mFreeIndex'", 1, {1, 0}},
        {"names.xml", "'idx < mFreeIndex'", 3, named},
        {"many.xml", "'size <= MaxNumElements'", 1, many},
        {"nan.xml", "( XMLhelper::GetAttrFloat(element, ", 4, {0, 0, 0, 1, 1, 0}},
        {"noelements.xml", "Assert failure", 0, {}},
    };
    TileGrid grid;
    grid.Resize(20, 20);
    // Types run through 4, 5 and 6, so about a third of the tiles belong to the type 5 layers
    // built below, and the data byte runs from 0 to 15.
    for (uint32_t i = 0; i < 400; ++i)
        *grid.At(i) = Tile(uint8_t(i % 3 + 4), uint8_t(i % 16));
    for (const Case& c : cases)
    {
        // A capture of its own for each case keeps the messages of earlier files out of the count.
        LogCapture log;
        ASSERT_NE(mFiles.Load(c.file), INVALID_RESOURCE_HANDLE) << c.file;
        const ResourceHandle handle = mManager.CreateRenderLayer(5, c.file, "mask.tex", "noise.tex");
        const MapLayerRenderData* layer = mManager.GetLayer(handle);
        ASSERT_NE(layer, nullptr) << c.file;
        std::vector<size_t> regions;
        for (const auto& shape : layer->GetShapes())
            regions.push_back(shape.size());
        EXPECT_EQ(regions, c.regions) << c.file;
        EXPECT_EQ(log.Count(c.failure), c.failures) << c.file << "\n" << log.Text();
        // The layer draws what it can.
        mManager.BuildLayers(grid, {handle}, nullptr);
        mManager.ReleaseRenderLayer(handle);
        mFiles.Unload(mFiles.Find(c.file));
    }
    // Every case released its layer, so a buffer still alive here was leaked by one of them.
    EXPECT_TRUE(mDevice.mLive.empty());
}

TEST_F(MapLayerManagerTest, LayersLiveByHandleAndTheirReleaseLeavesTheWaterfalls)
{
    mFiles.Load("many.xml");
    const ResourceHandle a = mManager.CreateRenderLayer(5, "many.xml", "mask.tex", "noise.tex");
    const ResourceHandle b = mManager.CreateRenderLayer(7, "many.xml", "mask.tex", "noise.tex");
    EXPECT_NE(a, b);
    EXPECT_EQ(mManager.GetLayer(b)->GetTileType(), 7);
    EXPECT_EQ(mManager.GetLayer(a)->GetMaskTexture(), 3u);
    TileGrid grid;
    grid.Resize(40, 20);
    for (uint32_t i = 0; i < 800; ++i)
        *grid.At(i) = Tile(i % 2 ? 5 : 7, 0);
    // The list mixes two live handles with an unknown and an invalid one, which must be passed
    // over without disturbing the layers next to them.
    mManager.BuildLayers(grid, {a, 12345, b, INVALID_RESOURCE_HANDLE}, nullptr);
    EXPECT_EQ(mManager.GetLayer(a)->GetCells().size(), 6u);
    EXPECT_EQ(mManager.GetLayer(b)->GetCells().size(), 6u);

    UseWaterfallFile("good.bin");
    ASSERT_TRUE(mManager.LoadWaterfalls());
    ASSERT_EQ(mManager.GetWaterfallVBHandles().size(), 2u);
    mManager.ReleaseRenderLayer(a);
    EXPECT_EQ(mManager.GetLayer(a), nullptr);
    EXPECT_EQ(mManager.GetWaterfallVBHandles().size(), 2u);
    for (ResourceHandle h : mManager.GetWaterfallVBHandles())
        EXPECT_TRUE(mDevice.mLive.count(h));
    mManager.ReleaseRenderLayer(a); // released already: refused, logged
    EXPECT_EQ(mLog.Count("no layer"), 1u);
    // A new load replaces the buffers.
    ASSERT_TRUE(mManager.LoadWaterfalls());
    // Layer b still has 6 cells with 2 buffers each, and the waterfalls have 2, which makes 14.
    // Had the second load kept the old waterfall buffers, there would be 16.
    EXPECT_EQ(mDevice.mLive.size(), 6u * 2u + 2u);
    mManager.ReleaseRenderLayer(b);
    EXPECT_EQ(mDevice.mLive.size(), 2u);
}

// A file is taken whole or refused whole. A kind without vertices keeps its place in the list with
// an invalid handle, so noverts.bin gives {0, 3} while only one buffer is alive. The cases share
// one manager, so a refused file must also release the buffers of the accepted one before it.
TEST_F(MapLayerManagerTest, OnlyAWaterfallFileThatPassesItsChecksMakesBuffers)
{
    struct Case
    {
        const char* file;
        bool accepted;
        std::vector<uint32_t> vertices; // per kind, 0 for a kind with no buffer
    };
    const Case cases[] = {
        {"good.bin", true, {6, 3}},    {"empty.bin", true, {}},     {"negative.bin", true, {}},
        {"noverts.bin", true, {0, 3}}, {"short.bin", false, {}},    {"truncated.bin", false, {}},
        {"notable.bin", false, {}},    {"tableout.bin", false, {}}, {"manymeshes.bin", false, {}},
        {"vertsout.bin", false, {}},   {"wrapping.bin", false, {}}, {"hugeverts.bin", false, {}},
    };
    for (const Case& c : cases)
    {
        LogCapture log;
        UseWaterfallFile(c.file);
        EXPECT_EQ(mManager.LoadWaterfalls(), c.accepted) << c.file;
        std::vector<uint32_t> vertices;
        // A vertex takes 20 bytes, so the size of the stored buffer gives back the vertex count.
        for (ResourceHandle h : mManager.GetWaterfallVBHandles())
            vertices.push_back(h == INVALID_RESOURCE_HANDLE ? 0 : uint32_t(mDevice.mLive.at(h).size() / 20));
        EXPECT_EQ(vertices, c.vertices) << c.file;
        EXPECT_EQ(log.Count("Waterfall meshes refused"), c.accepted ? 0u : 1u) << c.file;
        EXPECT_EQ(mDevice.mLive.size(), c.vertices.size() - std::count(c.vertices.begin(), c.vertices.end(), 0u));
    }
    // The buffers hold the file's vertices as they are.
    UseWaterfallFile("good.bin");
    ASSERT_TRUE(mManager.LoadWaterfalls());
    const std::string file = TempFolder::Read(mFolder / "good.bin");
    const auto& second = mDevice.mLive.at(mManager.GetWaterfallVBHandles()[1]);
    // The second mesh starts after 48 bytes and the first mesh's 6 * 20, at offset 168, and is 3 *
    // 20 = 60 bytes long.
    EXPECT_EQ(std::string(second.begin(), second.end()), file.substr(48 + 6 * 20, 3 * 20));
    // A missing file leaves none.
    std::remove((mFolder / "levels/models/waterfalls.bin").c_str());
    EXPECT_FALSE(mManager.LoadWaterfalls());
    EXPECT_TRUE(mManager.GetWaterfallVBHandles().empty());
    EXPECT_TRUE(mDevice.mLive.empty());
}

class MapLayerScriptTest : public ScriptedGameTest
{
protected:
    void SetUp() override
    {
        ScriptedGameTest::SetUp();
        mData.Write("scripts/main.lua", "function Update() end\n");
        // Two named elements make the two shapes that the test expects of the layer.
        mData.Write("levels/masks.xml", "<Atlas><Texture filename=\"m.tex\"/><Elements>"
                                        "<Element name=\"1\" u1=\"0\" v1=\"0\" u2=\"0.5\" v2=\"0.5\"/>"
                                        "<Element name=\"2\" u1=\"0.5\" v1=\"0\" u2=\"1\" v2=\"0.5\"/>"
                                        "</Elements></Atlas>");
        mStorage = std::make_unique<PersistentStorage>();
        mServices.Slots().storage = mStorage.get();
        Start(std::make_unique<cWildlornGame>(mServices.WithoutStorage()));
    }
    std::unique_ptr<PersistentStorage> mStorage;
};

// Handles count up from 0. The type 256 + 48 = 304 is cut to its low byte, 48. Releasing -1 or
// 1e300 raises no script error and must not touch layer 1, which would be at risk if such numbers
// were converted to a handle without a range check.
TEST_F(MapLayerScriptTest, ScriptsCreateAndReleaseLayersByHandle)
{
    ASSERT_EQ(Run("TheSim:RegisterPrefab('ground', {{type = 'FILE', file = 'levels/masks.xml'}}, {})\n"
                  "TheSim:LoadPrefabs({'ground'})\n"
                  "world = TheSim:CreateEntity()\n"
                  "layers = world:AddMapLayerManager()\n"
                  "grass = layers:CreateRenderLayer(2, 'levels/masks.xml', 'mask.tex', 'noise.tex')\n"
                  "pond = layers:CreateRenderLayer(256 + 48, 'levels/masks.xml', 'mask.tex', 'noise.tex')\n"),
              "");
    EXPECT_EQ(Number("grass"), 0.0);
    EXPECT_EQ(Number("pond"), 1.0);
    auto* manager = EntityOfGlobal("world")->GetComponent<MapLayerManager>();
    ASSERT_NE(manager, nullptr);
    ASSERT_NE(manager->GetLayer(1), nullptr);
    EXPECT_EQ(manager->GetLayer(1)->GetTileType(), 48);
    EXPECT_EQ(manager->GetLayer(0)->GetShapes().size(), 2u);
    // No renderer here: the textures are reported missing, the layer is kept.
    EXPECT_EQ(LogCount("'mMaskTexture != INVALID_RESOURCE_HANDLE'"), 2u);
    ASSERT_EQ(Run("layers:ReleaseRenderLayer(grass)\nlayers:ReleaseRenderLayer(-1)\n"
                  "layers:ReleaseRenderLayer(1e300)\nagain = layers:CreateRenderLayer(9, 'x', 'y', 'z')"),
              "");
    EXPECT_EQ(manager->GetLayer(1)->GetTileType(), 48);
    EXPECT_EQ(Number("again"), 0.0); // the freed handle is reused
    // Text that is not a number is a script error, unlike the numbers out of range above.
    EXPECT_NE(Run("layers:CreateRenderLayer('nine')"), "");
}
} // namespace
