/*
 * Checks the ground meshes that MapLayerRenderData builds from a tile grid, with no graphics
 * device behind them. RecordingDevice keeps a copy of each vertex buffer it is given, so a test
 * can read the vertices back and see which buffers were replaced or released. The broadest test
 * prints the built cells as text and compares them with what a Python script makes of the same
 * grid, atlas and order. The others use values worked out by hand for edges, rebuilds and
 * incomplete atlases. In each of them the device must outlive the layer, and the atlas is read
 * before Build.
 */
#include "renderlib/terrain/maplayerrenderdata.h"
#include "renderlib/terrain/terraindevice.h"

#include "support/logcapture.h"
#include "support/tempfolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// Records every buffer handed over, by handle, with a copy of its vertices.
class RecordingDevice : public TerrainDevice
{
public:
    // The map lookup makes a std::string from the name, so a null name has to be caught before it
    // gets here.
    ResourceHandle FindTexture(const char* name) override
    {
        return mTextures.count(name) ? mTextures.at(name) : INVALID_RESOURCE_HANDLE;
    }
    ResourceHandle CreateVertexBuffer(uint32_t count, uint32_t stride, const void* data) override
    {
        // The bytes are copied, because the caller need not keep its data after the call. The size
        // is widened before multiplying, so a large count cannot overflow 32 bits.
        const auto* bytes = static_cast<const uint8_t*>(data);
        mLive[mNext] = {stride, std::vector<uint8_t>(bytes, bytes + size_t(count) * stride)};
        return mNext++;
    }
    void ReleaseVertexBuffer(ResourceHandle handle) override
    {
        // Erase returns 0 for a handle that is not live, so a second release fails the test at
        // once.
        EXPECT_EQ(mLive.erase(handle), 1u) << "released twice or never made: " << handle;
    }
    std::vector<GroundVertex> Vertices(ResourceHandle handle) const
    {
        std::vector<GroundVertex> out;
        // A cell with nothing to draw has no buffer, which reads as no vertices. Another handle
        // that is not live makes at() throw.
        if (handle == INVALID_RESOURCE_HANDLE)
            return out;
        const auto& buffer = mLive.at(handle);
        EXPECT_EQ(buffer.first, sizeof(GroundVertex));
        out.resize(buffer.second.size() / sizeof(GroundVertex));
        memcpy(out.data(), buffer.second.data(), buffer.second.size());
        return out;
    }

    std::map<std::string, ResourceHandle> mTextures{{"mask.tex", 7}, {"noise.tex", 8}};
    std::map<ResourceHandle, std::pair<uint32_t, std::vector<uint8_t>>> mLive;
    // Handles only count up and are never used again, so a changed handle proves that a buffer was
    // rebuilt. Starting at 100 keeps them apart from the texture handles.
    ResourceHandle mNext = 100;
};

// An atlas text whose shape k has `variants` regions, region r of shape k at
// (k / 64, r / 8) to (k / 64 + 1 / 128, r / 8 + 1 / 16); exact in floats.
std::string AtlasXml(int shapes, int variants)
{
    std::string xml = "<Atlas><Texture filename=\"mask.tex\"/><Elements>";
    for (int k = 0; k < shapes; ++k)
        for (int r = 0; r < variants; ++r)
        {
            // Element names start at 1 and leave out 17: shape 15 is named 16 and shape 16 is
            // named 18.
            const int name = k < 16 ? k + 1 : k + 2;
            char element[200];
            snprintf(element, sizeof(element),
                     "<Element name=\"%d\" u1=\"%.10g\" v1=\"%.10g\" u2=\"%.10g\" v2=\"%.10g\"/>", name, k / 64.0,
                     r / 8.0, k / 64.0 + 1 / 128.0, r / 8.0 + 1 / 16.0);
            xml += element;
        }
    return xml + "</Elements></Atlas>";
}

// A grid of rows of "type:second" cells.
void FillGrid(TileGrid& grid, const std::vector<std::vector<std::pair<int, int>>>& rows)
{
    // The first row sets the width, so there must be at least one row and none may be longer.
    grid.Resize(uint32_t(rows[0].size()), uint32_t(rows.size()));
    for (uint32_t y = 0; y < rows.size(); ++y)
        for (uint32_t x = 0; x < rows[y].size(); ++x)
            *grid.At(x, y) = Tile(uint8_t(rows[y][x].first), uint8_t(rows[y][x].second));
}

using Rows = std::vector<std::vector<std::pair<int, int>>>;

// Rows from a picture: each character a type through the legend, second
// byte from the column (variants vary).
Rows Picture(const std::vector<std::string>& lines, const std::map<char, int>& legend, int visitedBelow = -1)
{
    Rows rows;
    for (size_t y = 0; y < lines.size(); ++y)
    {
        rows.emplace_back();
        for (size_t x = 0; x < lines[y].size(); ++x)
        {
            const char c = lines[y][x];
            // The low four bits vary with the position and 'v' adds 16 on top: at x = 2, y = 1 an
            // ordinary tile gets 11 and a 'v' gets 27. A character missing from the legend makes
            // at() throw.
            const int second = int((x * 3 + y * 5) % 16) + (c == 'v' ? 16 : 0);
            rows.back().push_back({legend.at(c), second});
        }
    }
    return rows;
}

// One case of the comparison with the Python script. The order lists pairs of tile type and rank;
// variants is the number of atlas regions for each shape.
struct Fixture
{
    const char* name;
    Rows rows;
    int layerType;
    bool visitedAsOwn;
    std::vector<std::pair<int, int>> order; // empty: no order
    int shapes, variants;
};

// Writes the case as text for the script. The region corners repeat the formulas of AtlasXml and
// must change together with them, or the two sides would work from different atlases.
std::string ReferenceInput(const Fixture& f)
{
    std::ostringstream in;
    in.precision(10);
    in << "grid " << f.rows[0].size() << " " << f.rows.size() << "\n";
    for (const auto& row : f.rows)
    {
        for (const auto& cell : row)
            in << cell.first << ":" << cell.second << " ";
        in << "\n";
    }
    in << "layer " << f.layerType << " " << (f.visitedAsOwn ? 1 : 0) << "\n";
    in << "order";
    if (f.order.empty())
        in << " none";
    for (const auto& p : f.order)
        in << " " << p.first << " " << p.second;
    in << "\n";
    for (int k = 0; k < f.shapes; ++k)
    {
        in << "shape " << k;
        for (int r = 0; r < f.variants; ++r)
            in << " " << k / 64.0 << " " << r / 8.0 << " " << k / 64.0 + 1 / 128.0 << " " << r / 8.0 + 1 / 16.0;
        in << "\n";
    }
    return in.str();
}

// The lines keep their line breaks, as EngineLines writes them too. If the pipe cannot be opened
// the result is empty, and the comparison fails instead of passing unnoticed. The folder object
// lives until the return, so the input is there while the script reads it.
std::vector<std::string> RunReference(const std::string& input)
{
    TempFolder folder(false);
    TempFolder::Write(folder / "input.txt", input);
    const std::string command = std::string("python3 ") + WL_GROUND_REFERENCE + " < " + (folder / "input.txt");
    std::vector<std::string> lines;
    FILE* pipe = popen(command.c_str(), "r");
    char line[512];
    while (pipe && fgets(line, sizeof(line), pipe))
        lines.push_back(line);
    if (pipe)
        pclose(pipe);
    return lines;
}

// The engine's cells in the reference's printed form.
std::vector<std::string> EngineLines(const MapLayerRenderData& layer, const RecordingDevice& device)
{
    std::vector<std::string> lines;
    char text[256];
    for (const auto& [key, cell] : layer.GetCells())
    {
        lines.push_back("cell " + std::to_string(key) + "\n");
        for (auto [name, handle] : {std::pair{"fill", cell.mFillVB}, std::pair{"edge", cell.mEdgeVB}})
        {
            const auto vertices = device.Vertices(handle);
            lines.push_back(std::string(name) + " " + std::to_string(vertices.size()) + "\n");
            for (const GroundVertex& v : vertices)
            {
                // The second texture coordinates are not part of the printed form, so they are
                // checked here.
                EXPECT_EQ(v.u1, 0.0f);
                EXPECT_EQ(v.v1, 0.0f);
                // Seventeen digits tell any two doubles apart, so even the smallest difference in
                // a coordinate shows up in the text.
                snprintf(text, sizeof(text), "%.17g %.17g %.17g %.17g %.17g\n", v.x, v.y, v.z, v.u0, v.v0);
                lines.push_back(text);
            }
        }
        lines.push_back("falls " + std::to_string(cell.mWaterfalls.size()) + "\n");
        for (const WaterfallRecord& r : cell.mWaterfalls)
        {
            snprintf(text, sizeof(text), "%.17g %.17g %.17g %.17g %d\n", r.x, r.y, r.z, r.angle, r.kind);
            lines.push_back(text);
        }
    }
    return lines;
}

TEST(GroundMeshTest, CellsMatchThePythonRulesOfFillEdgesAndWaterfalls)
{
    const std::map<char, int> legend = {{'A', 5}, {'B', 3},  {'C', 7},  {'x', 34}, {'.', 9},
                                        {'#', 1}, {'~', 48}, {'o', 60}, {'v', 9}};
    std::vector<std::string> big;
    // 40 by 37 tiles make three by three cells of 16 tiles, with the last column 8 tiles wide and
    // the last row 5 high, so partly filled cells are compared too.
    for (int y = 0; y < 37; ++y)
    {
        std::string row;
        for (int x = 0; x < 40; ++x)
            row += "AB.x~C"[(x * 7 + y * 13 + (x * y) % 5) % 6];
        big.push_back(row);
    }
    const Fixture fixtures[] = {
        {"one A in B",
         Picture({"BBBBB", "BBBBB", "BBABB", "BBBBB", "BBBBB"}, legend),
         5,
         false,
         {{3, 1}, {5, 2}},
         48,
         1},
        {"on the border", Picture({"AAB.", "A.BB", "BBAA"}, legend), 5, false, {{3, 1}, {5, 2}}, 48, 2},
        {"bare tiles", Picture({"BxB", "xAx", "BAB"}, legend), 5, false, {{3, 1}, {5, 2}}, 48, 3},
        {"order with gaps", Picture({"ABCA.", "C.BAC", "BACB."}, legend), 7, false, {{3, 2}, {7, 9}, {5, 5}}, 48, 1},
        {"no order", Picture({"ABCA.", "C.BAC", "BACB."}, legend), 5, false, {}, 48, 2},
        {"visited as own", Picture({"v.Bv", "..v.", "BvB."}, legend), 5, true, {{3, 1}, {5, 2}}, 48, 1},
        {"water beside the edge",
         Picture({"#####", "#~.~#", "#.~.#", "#~~~#", "##o.#"}, legend),
         48,
         false,
         {{48, 3}, {1, 1}},
         48,
         1},
        {"water at corners", Picture({"#.#.#", ".~.~.", "#.#.#", "~#~#~"}, legend), 48, false, {{48, 3}}, 48, 1},
        {"many cells", Picture(big, legend), 5, false, {{3, 1}, {5, 4}, {7, 2}, {48, 3}}, 47, 2},
        {"many cells, the water layer", Picture(big, legend), 48, false, {{3, 1}, {5, 4}, {7, 2}, {48, 3}}, 47, 2},
    };
    for (const Fixture& f : fixtures)
    {
        LogCapture log;
        RecordingDevice device;
        TileGrid grid;
        FillGrid(grid, f.rows);
        // Types that the case does not list keep the zero they start with.
        MapLayerOrder order{};
        for (const auto& p : f.order)
            order[p.first] = p.second;
        MapLayerRenderData layer(device, nullptr, uint8_t(f.layerType), "none.xml", "mask.tex", "noise.tex",
                                 f.visitedAsOwn);
        layer.ReadMaskAtlas(AtlasXml(f.shapes, f.variants).c_str());
        // No more than 48 regions are kept: 48 shapes with one variant fit exactly, while 47 with
        // two would give 94.
        ASSERT_EQ(layer.GetShapes().size(), std::min<size_t>(f.shapes * f.variants, 48));
        layer.Build(grid, f.order.empty() ? nullptr : &order);
        const std::vector<std::string> engine = EngineLines(layer, device);
        // A single cell without any geometry prints four lines: its key and three zero counts.
        // More than four means there was something to compare.
        EXPECT_GT(engine.size(), 4u) << f.name;
        EXPECT_EQ(RunReference(ReferenceInput(f)), engine) << f.name;
        // Picks the cases whose name begins with "water ". They must really produce waterfalls, or
        // two empty lists would agree.
        if (std::string(f.name).rfind("water ", 0) == 0)
        {
            EXPECT_NE(layer.GetCells().at(0).mWaterfalls.size(), 0u) << f.name;
        }
        EXPECT_EQ(layer.GetMaskTexture(), 7u);
        EXPECT_EQ(layer.GetNoiseTexture(), 8u);
    }
}

TEST(GroundMeshTest, OneTileOfALaterLayerCastsTheEightEdgeShapes)
{
    RecordingDevice device;
    TileGrid grid;
    // A 5 by 5 field of type 3 gets a single tile of type 5 in the middle, whose higher rank lets
    // it cast edges onto its neighbours.
    FillGrid(grid, Rows(5, std::vector<std::pair<int, int>>(5, {3, 0})));
    grid.At(2, 2)->mType = 5;
    MapLayerOrder order{};
    order[3] = 1;
    order[5] = 2;
    LogCapture log;
    MapLayerRenderData layer(device, nullptr, 5, "none.xml", "mask.tex", "noise.tex", false);
    layer.ReadMaskAtlas(AtlasXml(48, 1).c_str());
    layer.Build(grid, &order);
    const MapLayerCell& cell = layer.GetCells().at(0);
    // One quad of two triangles for the tile itself; the edges below are one quad for each of the
    // eight neighbours.
    EXPECT_EQ(cell.mFillVertices, 6u);
    const auto edges = device.Vertices(cell.mEdgeVB);
    ASSERT_EQ(edges.size(), 8u * 6u);
    // Row by row: up-left, up, up-right, left, right, down-left, down, down-right.
    const int expected[8] = {17, 4, 19, 2, 8, 16, 1, 23};
    for (int q = 0; q < 8; ++q)
        EXPECT_EQ(int(edges[q * 6].u0 * 64.0f + 0.5f), expected[q]) << q;
    EXPECT_EQ(cell.mBounds.min.y, -1.0f);
    // The box spans a full cell of 16 tiles of 4 units, 64 in all, although the grid is only 5
    // tiles wide.
    EXPECT_EQ(cell.mBounds.max.x, -12.0f + 64.0f);
}

TEST(GroundMeshTest, RebuildAroundRebuildsTheCellAndTheOnesAcrossItsBorder)
{
    RecordingDevice device;
    TileGrid grid;
    // Three by three cells of 16 tiles, all of the layer's own type, so each cell has a fill
    // buffer whose handle can be compared.
    FillGrid(grid, Rows(48, std::vector<std::pair<int, int>>(48, {5, 0})));
    LogCapture log;
    MapLayerRenderData layer(device, nullptr, 5, "none.xml", "mask.tex", "noise.tex", false);
    layer.ReadMaskAtlas(AtlasXml(48, 1).c_str());
    layer.Build(grid, nullptr);
    ASSERT_EQ(layer.GetCells().size(), 9u);
    struct Case
    {
        int x, y;
        std::set<uint32_t> cells; // keys cy * 3 + cx
    };
    // Tile (16, 16) is the first of cell (1, 1), key 4, and touches the cells to its left and
    // above, keys 3 and 1; the diagonal cell 0 is left alone. Tile (17, 5) is one step in from the
    // border, so only its own cell is rebuilt.
    const Case cases[] = {
        {16, 5, {1, 0}}, {15, 5, {0, 1}}, {17, 5, {1}},     {16, 16, {4, 3, 1}}, {31, 31, {4, 5, 7}},
        {0, 0, {0}},     {47, 47, {8}},   {47, 15, {2, 5}}, {15, 0, {0, 1}},     {32, 47, {8, 7}},
    };
    for (const Case& c : cases)
    {
        std::map<uint32_t, ResourceHandle> before;
        for (const auto& [key, cell] : layer.GetCells())
            before[key] = cell.mFillVB;
        layer.RebuildAround(c.x, c.y, grid, nullptr);
        std::set<uint32_t> rebuilt;
        for (const auto& [key, cell] : layer.GetCells())
            if (cell.mFillVB != before[key])
                rebuilt.insert(key);
        EXPECT_EQ(rebuilt, c.cells) << c.x << "," << c.y;
    }
    // Outside the grid: nothing.
    const size_t live = device.mLive.size();
    // The columns just before the first and just after the last one.
    layer.RebuildAround(-1, 3, grid, nullptr);
    layer.RebuildAround(48, 3, grid, nullptr);
    EXPECT_EQ(device.mLive.size(), live);
    // After all the rebuilds nothing may be left, so each replaced buffer was released as well.
    layer.ReleaseCells();
    EXPECT_TRUE(device.mLive.empty());
}

TEST(GroundMeshTest, AnAtlasShortOfShapesDrawsWhatItCanAndSaysSoOnce)
{
    RecordingDevice device;
    TileGrid grid;
    FillGrid(grid, Picture({"BABAB", "ABABA", "BABAB"}, {{'A', 5}, {'B', 3}}));
    // Only the last text has a region, the one named 1. That is enough for the fill quads but for
    // none of the edges.
    for (const char* xml : {"<Atlas><Texture filename=\"m\"/><Elements></Elements></Atlas>", "<Atlas/>", "",
                            "<Atlas><Elements><Element name=\"1\" u1=\"0\" v1=\"0\" u2=\"1\" v2=\"1\"/>"
                            "</Elements></Atlas>"})
    {
        LogCapture log;
        MapLayerRenderData layer(device, nullptr, 5, "none.xml", "mask.tex", "noise.tex", false);
        layer.ReadMaskAtlas(xml);
        layer.Build(grid, nullptr);
        size_t fill = 0, edge = 0;
        for (const auto& entry : layer.GetCells())
        {
            fill += entry.second.mFillVertices;
            edge += entry.second.mEdgeVertices;
        }
        const bool hasFill = std::string(xml).find("name=\"1\"") != std::string::npos;
        // The picture has seven tiles of type 5, in rows of 2, 3 and 2, with six vertices each.
        EXPECT_EQ(fill, hasFill ? 7u * 6u : 0u) << xml;
        EXPECT_EQ(edge, 0u) << xml;
        // Many quads want a missing shape, but each layer reports it just once.
        EXPECT_EQ(log.Count("has no region for shape"), 1u) << xml;
    }
    // Each layer went out of scope at the end of its round and released its buffers on the way.
    EXPECT_TRUE(device.mLive.empty());
}

TEST(GroundMeshTest, MissingNamesTexturesAndAtlasFilesAreReported)
{
    RecordingDevice device;
    LogCapture log;
    // Three faults in one constructor call: an empty atlas name, a null mask name and a noise
    // texture the device does not know. Each is reported by the text of the check that failed, and
    // none stops the others.
    MapLayerRenderData missing(device, nullptr, 5, "", nullptr, "other.tex", false);
    EXPECT_EQ(log.Count("'mask_texture_filename'"), 1u);
    EXPECT_EQ(log.Count("'mNoiseTexture != INVALID_RESOURCE_HANDLE'"), 1u);
    EXPECT_EQ(log.Count("'mask_atlas_filename'"), 1u);
    // Here the names and textures are all good and only the atlas file cannot be loaded, which
    // leaves the layer without shapes.
    MapLayerRenderData unloaded(device, nullptr, 5, "atlas.xml", "mask.tex", "noise.tex", false);
    EXPECT_EQ(log.Count("'file_handle != INVALID_RESOURCE_HANDLE'"), 1u);
    EXPECT_TRUE(unloaded.GetShapes().empty());
}
} // namespace
