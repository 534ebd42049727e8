// The world map component in the product's game on GL (Mesa in software,
// headless window), each against the bare work it stands for:
// - Map:RebuildLayer after one SetTile on a 400 x 400 map of 12 layers,
//   against writing the rebuilt cells' vertices into a ready array;
// - one frame's DoRender of a 256 x 256 map of 12 layers and 20 roads seen
//   at the sample camp's view, against drawing the visible cells' buffers
//   and the roads' strips directly with one effect (goal: ratio <= 1.3).
#include "benchgame.h"
#include "benchsupport.h"

#include "game/world/mapcomponent.h"
#include "game/world/maplayermanager.h"
#include "game/world/roadmanager.h"
#include "renderlib/OpenGL/glapi.h"
#include "renderlib/passes/gamerenderer.h"
#include "renderlib/rendermanagers.h"
#include "renderlib/shaderconstantset.h"
#include "renderlib/terrain/maprenderer.h"
#include "renderlib/vertexdescription.h"
#include "simlib/camera.h"
#include "simlib/entity.h"
#include "simlib/entitymanager.h"
#include "simlib/sim.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace
{
// size x size tiles of 12 types in blobs (types 2 to 13), 12 layers in
// order, and the given number of random roads; the camera as the camp's.
std::string Script(int size, int roads)
{
    // The two numbers are spliced into the Lua text as the values of size and roads, so
    // MapGame(256, 20) yields "local size, roads = 256, 20". Tile types run from 2 to 13 and the
    // twelve layers take 2 + k for k from 0 to 11, so each type has its layer. The fixed seed lays
    // the same roads in every run.
    return R"LUA(
function Start()
    TheSim:RegisterPrefab('ground', {{type = 'FILE', file = 'a.xml'}, {type = 'IMAGE', file = 'm.tex'},
        {type = 'IMAGE', file = 'n.tex'}, {type = 'SHADER', file = 'shaders/road.vsh'}}, {})
    TheSim:LoadPrefabs({'ground'})
    local size, roads = )LUA" +
           std::to_string(size) + ", " + std::to_string(roads) + R"LUA(
    world = TheSim:CreateEntity()
    world:AddTransform()
    local layers = world:AddMapLayerManager()
    map = world:AddMap()
    local r = world:AddRoadManager()
    map:SetSize(size, size)
    for y = 0, size - 1 do
        for x = 0, size - 1 do
            map:SetTile(x, y, 2 + (math.floor(x / 7) + math.floor(y / 5) + (x * y) % 3) % 12)
        end
    end
    for k = 0, 11 do
        map:AddRenderLayer(layers:CreateRenderLayer(2 + k, 'a.xml', 'm.tex', 'n.tex'))
    end
    math.randomseed(7)
    for k = 1, roads do
        r:BeginRoad()
        local x, z = math.random(-40, 40), math.random(-40, 40)
        for p = 1, 20 do
            r:AddControlPoint(x, z)
            x, z = x + math.random(2, 8), z + math.random(-5, 5)
        end
        for s = 0, 3 do r:SetStripEffect(s, 'shaders/road.vsh') end
        r:GenerateVB(2, 1.6, 2.0, 0.6, 0.9, 0, false)
    end
    r:GenerateQuadTree()
    map:Finalize(0, 0)
    TheSim:SetCameraPos(0, 8, -11)
    TheSim:SetCameraDir(0, -0.6, 0.8)
    TheSim:SetCameraUp(0, 0.8, 0.6)
end
)LUA";
}

// A started game with one map. The constructor can stop early at any failed step, so a benchmark
// must test mReady before it touches the pointers, which may still be null. The components belong
// to their entity and are not freed here.
struct MapGame : bench::GLGame
{
    MapGame(int size, int roads) : GLGame(Script(size, roads))
    {
        // The atlas is a single row of 48 equal elements. Names count from 1 but skip 17: k = 15
        // gives "16" and k = 16 gives "18". One element's u2 is computed from the same fraction as
        // the next one's u1, so neighbours meet exactly.
        std::string xml = "<Atlas><Texture filename=\"m.tex\"/><Elements>";
        for (int k = 0; k < 48; ++k)
            xml += "<Element name=\"" + std::to_string(k < 16 ? k + 1 : k + 2) + "\" u1=\"" + std::to_string(k / 48.0) +
                   "\" v1=\"0\" u2=\"" + std::to_string((k + 1) / 48.0) + "\" v2=\"1\"/>";
        mData.Write("a.xml", xml + "</Elements></Atlas>");
        // The mask and noise textures, white, made by the project's texture tool.
        for (const char* name : {"m.tex", "n.tex"})
            if (std::system(("python3 " WL_DATA_DIR "/../tools/vtex.py solid " + (mData.Folder() / name) +
                             " --size 4x4 --colour 255,255,255,255")
                                .c_str()) != 0)
                return;
        // The atlas and both textures must be on disk by now, because the script's prefab names
        // them. Update is not tried when Start fails.
        mReady = Start() && mGame->Update(1.0f / 30.0f);
        if (!mReady)
            return;
        // The comma operators make the three assignments one statement under the if, so layers and
        // roads come from the same entity as the map.
        for (Entity* e : mGame->GetSimulation()->GetEntityManager()->GetEntities())
            if (MapComponent* m = e->GetComponent<MapComponent>())
                mMap = m, mLayers = e->GetComponent<MapLayerManager>(),
                mRoads = e->GetComponent<RoadManagerComponent>();
        // Also rejects a map that exists but was never finalised, as when the script ends before
        // its Finalize call.
        mReady = mMap && mLayers && mRoads && mMap->IsFinalised();
    }
    bool mReady = false;
    MapComponent* mMap = nullptr;
    MapLayerManager* mLayers = nullptr;
    RoadManagerComponent* mRoads = nullptr;
};

// The bare side of the rebuild benchmark: plain stores of n vertices. The vector must already hold
// at least n, since nothing here grows it.
void WriteVertices(std::vector<GroundVertex>& out, uint64_t n)
{
    GroundVertex* p = out.data();
    for (uint64_t i = 0; i < n; ++i)
    {
        // Cycles through 0 to 1023, so the stored values vary and stay exact as floats; i = 1025
        // gives 1.
        const float f = float(i & 1023);
        p[i] = {f, 0.0f, f + 4.0f, 0.25f, 0.5f, 0.0f, 0.0f};
    }
    // Makes the stores count as used, or the compiler could drop the loop and leave nothing to
    // time.
    benchmark::DoNotOptimize(p);
}

void MapRebuildLayer(benchmark::State& state)
{
    MapGame game(400, 0);
    if (!game.mReady)
        return state.SkipWithError("the map's game did not start on GL");
    // A tile on a cell corner: up to three cells a layer rebuild.
    const int32_t x = 208, y = 192;
    // The tile's own type and the next one, with 13 wrapping to 2, so the two always differ. The
    // script sets this tile to 2 + (29 + 38 + 0) % 12 = 9, which makes the pair 9 and 10.
    const uint8_t types[2] = {game.mMap->GetTile(x, y), uint8_t(2 + (game.mMap->GetTile(x, y) - 1) % 12)};
    game.mMap->RebuildLayer(types[0], x, y);
    uint64_t vertices = 0;
    // Adds up fill and edge vertices over all layers for the four cells that meet at the tile,
    // columns 12 and 13 by rows 11 and 12. A layer with no entry for a cell adds nothing.
    for (ResourceHandle h : game.mMap->GetRenderLayers())
        for (uint32_t key : {MapLayerRenderData::CellKey(13, 12, 400), MapLayerRenderData::CellKey(12, 12, 400),
                             MapLayerRenderData::CellKey(13, 11, 400), MapLayerRenderData::CellKey(12, 11, 400)})
        {
            const auto& cells = game.mLayers->GetLayer(h)->GetCells();
            if (auto it = cells.find(key); it != cells.end())
                vertices += it->second.mFillVertices + it->second.mEdgeVertices;
        }
    // Sized before the loop, so the baseline's time holds no allocation.
    std::vector<GroundVertex> bare(vertices);
    double engine = 0.0, baseline = 0.0;
    uint32_t k = 0;
    for (auto _ : state)
    {
        // k is 1 in the first pass, which picks types[1] while the tile still holds types[0]. From
        // then on the types alternate, so every SetTile changes the tile.
        const uint8_t type = types[++k & 1];
        engine += bench::Seconds([&] {
            game.mMap->SetTile(x, y, type);
            game.mMap->RebuildLayer(type, x, y);
        });
        baseline += bench::Seconds([&] { WriteVertices(bare, vertices); });
    }
    state.counters["vertices"] = double(vertices);
    state.counters["rebuild_us"] = engine / double(state.iterations()) * 1e6;
    bench::Report(state, engine, baseline);
}

void MapDoRender(benchmark::State& state)
{
    MapGame game(256, 20);
    if (!game.mReady)
        return state.SkipWithError("the map's game did not start on GL");
    GameRenderer* r = game.mRender->GetGameRenderer();
    const CameraView& camera = game.mGame->GetSimulation()->GetActiveCameraView();
    Matrix4 v, p;
    camera.GetViewMatrix(v);
    camera.GetProjectionMatrix(p);
    const RenderView view(p, v);
    const ResourceHandle effect = game.mMap->GetGroundRenderer()->GetEffectA();
    const ResourceHandle roadEffect = r->GetEffectManager()->FindByHash(StringHash("shaders/road.vsh"));
    // The ground's 28-byte vertices, as the map's renderer describes them.
    VertexDescription* ground = new VertexDescription();
    ground->AddElement(SEMANTIC_POSITION, ELEMENT_FLOAT, 3);
    ground->AddElement(SEMANTIC_TEXCOORD0, ELEMENT_FLOAT, 2);
    ground->AddElement(SEMANTIC_TEXCOORD0 + 1, ELEMENT_FLOAT, 2);
    const ResourceHandle groundLayout = r->GetVertexDescriptionManager()->Add(ground);
    uint32_t cells = 0;
    // Both sides run through this same frame, so clearing, matrix pushes and frame calls weigh
    // equally on each. The matrices are popped in the reverse order of their pushes.
    auto frame = [&](auto draw) {
        r->BeginFrame(1280, 720);
        r->Clear();
        r->PushShaderConstantMatrixByIndex(AUTO_MATRIX_P, p);
        r->PushShaderConstantMatrixByIndex(AUTO_MATRIX_V, v);
        draw();
        r->PopShaderConstant(AUTO_MATRIX_V);
        r->PopShaderConstant(AUTO_MATRIX_P);
        // Waits until GL has carried out the commands; without it the timer could stop while
        // drawing is still pending.
        gl.Finish();
        r->EndFrame();
    };
    auto map = [&] { game.mMap->DoRender(r, Matrix4::sIdentity, view); };
    // The same buffers, drawn with no pass logic, tints or per-layer textures.
    auto direct = [&] {
        // Starts again each frame, so the counter reports one frame's cells and not the sum over
        // all iterations.
        cells = 0;
        r->SetEffect(effect);
        r->SetVertexDescription(groundLayout);
        for (ResourceHandle h : game.mMap->GetRenderLayers())
            for (const auto& [key, cell] : game.mLayers->GetLayer(h)->GetCells())
            {
                if (!view.mFrustum.IntersectsBox(cell.mBounds))
                    continue;
                // Counts per layer: a visible cell present in three layers adds three.
                ++cells;
                // Either buffer may be missing, in which case its draw is skipped.
                for (ResourceHandle vb : {cell.mFillVB, cell.mEdgeVB})
                    if (vb != INVALID_RESOURCE_HANDLE)
                    {
                        r->SetVertexBuffer(vb);
                        r->DrawWithWorldMatrix(Matrix4::sIdentity, 0, PRIMITIVE_TRIANGLES);
                    }
            }
        r->SetEffect(roadEffect);
        r->SetVertexDescription(r->GetVertexDescription(VERTEX_POS3_UV2));
        // Roads get no frustum test here: each strip with a buffer is drawn, wherever it lies.
        for (uint32_t road = 0; road < game.mRoads->GetNumRoads(); ++road)
            for (int32_t s = 0; s < SplineVB::NumStrips; ++s)
                if (const RoadStrip& strip = game.mRoads->GetStrip(road, s);
                    strip.mVertexBuffer != INVALID_RESOURCE_HANDLE)
                {
                    r->SetVertexBuffer(strip.mVertexBuffer);
                    // Strips 0 and 1 are drawn as triangle lists, the later ones as triangle
                    // strips.
                    r->Draw(0, s < 2 ? PRIMITIVE_TRIANGLES : PRIMITIVE_TRIANGLE_STRIP);
                }
    };
    // One untimed frame of each, so that work done on a first draw stays out of both totals.
    frame(map);
    frame(direct);
    double engine = 0.0, baseline = 0.0;
    for (auto _ : state)
    {
        engine += bench::Seconds([&] { frame(map); });
        baseline += bench::Seconds([&] { frame(direct); });
    }
    state.counters["visible_cells"] = cells;
    bench::Report(state, engine, baseline);
    // Follows the last direct frame, which still needs the layout, and runs while the game that
    // owns the renderer is alive.
    r->GetVertexDescriptionManager()->Unload(groundLayout);
}
} // namespace

BENCHMARK(MapRebuildLayer)->Unit(benchmark::kMicrosecond);
// The count is fixed at 20 frames of each kind, while the rebuild benchmark above leaves its count
// to the library.
BENCHMARK(MapDoRender)->Unit(benchmark::kMillisecond)->Iterations(20);

BENCHMARK_MAIN();
