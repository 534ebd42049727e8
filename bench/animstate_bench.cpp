// Animated entities in a game on the GL renderer over the headless window,
// with the sample character, beside plain loops doing the bare arithmetic
// in the same run (the ratios are the figures to watch):
// - the per-tick update of 1,000 AnimState components, half of them looping
//   walks and half idles played once, with how many animation nodes each
//   tick marks dirty (once the idles have ended, only the loops should);
// - one pick at a screen point over 1,000 animated entities on the screen,
//   every one of them in the pick's reach, beside a plain loop taking the
//   same ray into 1,000 stored inverse matrices and testing a box.
#include "benchgame.h"
#include "benchsupport.h"

#include "animlib/animnode.h"
#include "game/components/render/animstate.h"
#include "simlib/camera.h"
#include "simlib/entitymanager.h"
#include "simlib/sim.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
constexpr int kAnims = 1000;

// A grid of 40 x 25 characters half a unit apart before the camera, each
// a quarter of its usual size; even ones walk in a loop, odd ones idle once.
const char* const kScript = R"LUA(
function Start()
    TheSim:RegisterPrefab('hero', {{type = 'ANIM', file = 'anim/hero.zip'}}, {})
    TheSim:LoadPrefabs({'hero'})
    TheSim:SetCameraPos(0, 4, -16)
    TheSim:SetCameraDir(0, -0.2, 1)
    for i = 0, 999 do
        local e = TheSim:CreateEntity()
        local t = e:AddTransform()
        t:SetPosition((i % 40 - 19.5) * 0.5, 0, math.floor(i / 40) * 0.5)
        t:SetEightFaced()
        local a = e:AddAnimState()
        a:SetBank('hero')
        a:SetBuild('hero')
        a:SetScale(0.25, 0.25)
        a:PlayAnimation(i % 2 == 0 and 'walk' or 'idle', i % 2 == 0)
    end
end
)LUA";

struct BenchGame : bench::GLGame
{
    BenchGame() : GLGame(kScript)
    {
        CopyBuildData("anim/hero.zip");
        if (!Start())
            return;
        mSim = mGame->GetSimulation();
        mGame->Update(1.0f / 30); // takes the entities in
        if (const std::vector<Component*>* anims = mSim->GetEntityManager()->GetComponents<AnimStateComponent>())
            for (Component* c : *anims)
                if (static_cast<AnimStateComponent*>(c)->GetNode() &&
                    static_cast<AnimStateComponent*>(c)->GetNode()->GetAnim())
                    mAnims.push_back(static_cast<AnimStateComponent*>(c));
    }
    bool Ready() const { return mAnims.size() == kAnims; }

    Sim* mSim = nullptr;
    std::vector<AnimStateComponent*> mAnims;
};

// The bare arithmetic of a tick: time advanced, the frame index worked out
// and the shown frame's change noted, over plain arrays.
struct PlainAnims
{
    std::vector<float> time, length, rate;
    std::vector<uint8_t> loop, dirty;
    explicit PlainAnims(int n) : time(n, 0.0f), length(n), rate(n), loop(n), dirty(n)
    {
        for (int i = 0; i < n; ++i)
        {
            loop[i] = i % 2 == 0;
            rate[i] = loop[i] ? 12.0f : 8.0f;
            length[i] = 4.0f / rate[i];
        }
    }
    int Tick(float dt)
    {
        int marked = 0;
        for (size_t i = 0; i < time.size(); ++i)
        {
            const bool wasDone = time[i] >= length[i];
            time[i] += dt;
            const bool changes = loop[i] || !wasDone;
            dirty[i] = changes;
            marked += changes;
            if (loop[i] && time[i] >= length[i])
                time[i] -= length[i];
        }
        return marked;
    }
};

void BM_AnimStateTick(benchmark::State& state)
{
    BenchGame game;
    if (!game.Ready())
        return state.SkipWithError("no headless GL context or data/anim/hero.zip (build the sample data)");
    PlainAnims plain(kAnims);
    const Matrix4 view = Matrix4::sIdentity;
    double engine = 0.0, baseline = 0.0, marked = 0.0, plainMarked = 0.0;
    for (auto _ : state)
    {
        for (AnimStateComponent* anim : game.mAnims)
            anim->GetNode()->UpdateBounds(view);
        engine += bench::Seconds([&] {
            for (AnimStateComponent* anim : game.mAnims)
                anim->Update(1.0f / 30.0f);
        });
        for (AnimStateComponent* anim : game.mAnims)
            marked += anim->GetNode()->IsBoundsDirty();
        baseline += bench::Seconds([&] { plainMarked += plain.Tick(1.0f / 30.0f); });
    }
    bench::Report(state, engine, baseline, static_cast<double>(state.iterations()) * kAnims);
    state.counters["dirty_per_tick"] = marked / static_cast<double>(state.iterations());
    state.counters["plain_dirty_per_tick"] = plainMarked / static_cast<double>(state.iterations());
}
BENCHMARK(BM_AnimStateTick)->Iterations(300)->Unit(benchmark::kMicrosecond);

void BM_PickOverAnims(benchmark::State& state)
{
    BenchGame game;
    if (!game.Ready())
        return state.SkipWithError("no headless GL context or data/anim/hero.zip (build the sample data)");
    const CameraView& camera = game.mSim->GetActiveCameraView();
    // The screen point of one character in the middle of the grid.
    float nx = 0.0f, ny = 0.0f;
    camera.WorldToNDC(nx, ny, Vector3(0.25f, 0.3f, 6.0f));
    const float x = (nx * 0.5f + 0.5f) * camera.mWidth, y = (ny * 0.5f + 0.5f) * camera.mHeight;
    Vector3 origin, direction;
    camera.GetScreenRay(x, y, origin, direction);
    // The baseline's inverse matrices: each entity's world translation undone.
    std::vector<Matrix4> inverses(kAnims);
    for (int i = 0; i < kAnims; ++i)
    {
        const Matrix4 world = game.mAnims[i]->GetNode()->GetWorldTransform();
        InvertMatrix(&inverses[i], world);
    }
    Entity* found = nullptr;
    int plainHits = 0;
    double engine = 0.0, baseline = 0.0;
    for (auto _ : state)
    {
        engine += bench::Seconds([&] { found = game.mSim->GetEntityAtScreenPoint(x, y); });
        baseline += bench::Seconds([&] {
            int hits = 0;
            for (const Matrix4& inverse : inverses)
            {
                Vector4 o, d;
                Matrix4::TransformVector4(&o, inverse, Vector4(origin.x, origin.y, origin.z, 1.0f));
                Matrix4::TransformVector4(&d, inverse, Vector4(direction.x, direction.y, direction.z, 0.0f));
                const float t = -o.z / d.z;
                const float lx = o.x + t * d.x, ly = o.y + t * d.y;
                hits += lx > -0.3f && lx < 0.3f && ly > -0.4f && ly < 0.5f;
            }
            plainHits = hits;
        });
        benchmark::DoNotOptimize(found);
        benchmark::DoNotOptimize(plainHits);
    }
    bench::Report(state, engine, baseline);
    state.counters["found"] = found != nullptr;
}
BENCHMARK(BM_PickOverAnims)->Iterations(200)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
