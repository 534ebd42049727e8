// Light sampling and the sound emitters' post-update, each beside a baseline
// measured in the same run.
//
// Engine and baseline times are per sample (lights) and per post-update pass
// (sound).
//
// BM_LightWatchers: one tick's samples of 500 light watchers among 100
// lights (GetLightAtPoint, which sorts the awake lights by layer and weighs
// every light in reach), beside the bare arithmetic of the same 500 x 100
// weights over a plain array.
// BM_SoundPostUpdate: the post-update of 100 emitters holding 1,000 live
// events (half named, half fire-and-forget) on the recording back-end with
// its call log off, beside the same state queries and moves made straight
// on the back-end.

#include "benchsupport.h"

#include "game/components/render/light.h"
#include "game/components/audio/soundemitter.h"
#include "game/wildlorngame.h"
#include "game/wildlornsim.h"
#include "simlib/entitymanager.h"
#include "soundlib/eventsoundsystem.h"
#include "soundlib/recording/recordingsoundbackend.h"
#include "support/nullservices.h"
#include "systemlib/filesystem/localfilesystem.h"
#include "systemlib/hashedstring.h"
#include "systemlib/timer.h"
#include "systemlib/vornfile.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <vector>

namespace
{
// The generator starts from a fixed seed, so each run lays out the same scene. The first call
// turns seed 1 into 2745024, whose upper part is 41, and returns 41 / 32768, about 0.00125, which
// puts the first light at x = -49.87. Intensities run from 0.3 to just under 0.9, so their
// logarithm, by which the baseline divides, is never zero.
const char* const kScript = R"LUA(
function Start()
    local seed = 1
    local function rand() seed = (seed * 214013 + 2531011) % 4294967296 return (math.floor(seed / 65536) % 32768) / 32768 end
    for i = 1, 100 do
        local e = TheSim:CreateEntity()
        e:AddTransform():SetPosition(rand() * 100 - 50, 0, rand() * 100 - 50)
        local l = e:AddLight()
        l:SetRadius(2 + rand() * 4)
        l:SetIntensity(0.3 + rand() * 0.6)
        l:SetFalloff(0.5 + rand())
        l:SetColour(rand(), rand(), rand())
        l:SetLightLayer(math.floor(rand() * 4))
        l:SetLightType(rand() < 0.8 and 0 or 1)
    end
    watchers = {}
    for i = 1, 500 do
        local e = TheSim:CreateEntity()
        e:AddTransform():SetPosition(rand() * 100 - 50, 0, rand() * 100 - 50)
        e:AddLightWatcher()
    end
    for i = 1, 100 do
        local e = TheSim:CreateEntity()
        e:AddTransform():SetPosition(i, 0, 0)
        local s = e:AddSoundEmitter()
        for k = 1, 5 do
            s:PlaySound("b/loop", "n" .. k)
            s:PlaySound("b/loop")
        end
    end
end
)LUA";

// A playing game built from two small files in a temporary folder, with its watch points, lights
// and emitters gathered once so that the timed loops do no look-ups. Each benchmark builds its
// own.
struct BenchGame
{
    BenchGame()
    {
        // An output stream does not create missing folders, so these come first. Each stream below
        // is a temporary that closes at the end of its statement, so the files are complete before
        // anything reads them.
        std::filesystem::create_directories(mRoot + "/scripts");
        std::filesystem::create_directories(mRoot + "/sound");
        std::ofstream(mRoot + "/scripts/main.lua") << kScript;
        std::ofstream(mRoot + "/sound/b.fev") << "wildlorn-sound 1\nevent b/loop length=1 loop=true\n";
        // The pool is global and the destructor leaves it in place, so the second benchmark's game
        // finds it already made.
        if (!sStringPool)
            sStringPool = new StringPool();
        InitializeTimerFrequency();
        InitializeFileSystem();
        RegisterFileSystem(new LocalFileSystem(), "DEV=" + mRoot, false);
        auto backend = std::make_unique<RecordingSoundBackend>();
        // Taken before the move below empties the unique_ptr; the sound system is handed the
        // ownership.
        mBackend = backend.get();
        mBackend->SetLogging(false);
        std::vector<std::unique_ptr<SoundBackend>> one;
        one.push_back(std::move(backend));
        mSound = std::make_unique<EventSoundSystem>(std::move(one));
        mSound->Initialize("sound/");
        mSound->LoadProject("sound/b.fev");
        // The slot holds a plain pointer and is filled before the game is constructed from these
        // services.
        mServices.Slots().sound = mSound.get();
        mGame = std::make_unique<cWildlornGame>(mServices.Get());
        mGame->StartPlaying();
        mGame->Update(1.0f / 30.0f); // the new entities wake
        EntityManager& manager = *mGame->GetSimulation()->GetEntityManager();
        for (Component* c : *manager.GetComponents<LightWatcher>())
            mWatchPoints.push_back(c->GetEntity()->GetPosition());
        for (Component* c : *manager.GetComponents<Light>())
            mLights.push_back(static_cast<Light*>(c));
        for (Component* c : *manager.GetComponents<cSoundEmitterComponent>())
            mEmitters.push_back(static_cast<cSoundEmitterComponent*>(c));
    }
    ~BenchGame()
    {
        // The game goes before the sound system it was lent, and both go before the file system
        // shuts down. Left to the members' own destruction, they would outlive it.
        mGame.reset();
        mSound.reset();
        ShutdownFileSystem();
        std::filesystem::remove_all(mRoot);
    }

    std::string mRoot = (std::filesystem::temp_directory_path() / "wl_lights_sound_bench").string();
    NullServices mServices;
    // Not owned; valid only as long as mSound lives.
    RecordingSoundBackend* mBackend = nullptr;
    std::unique_ptr<EventSoundSystem> mSound;
    std::unique_ptr<cWildlornGame> mGame;
    std::vector<Vector3> mWatchPoints;
    std::vector<Light*> mLights;
    std::vector<cSoundEmitterComponent*> mEmitters;
};

void BM_LightWatchers(benchmark::State& state)
{
    BenchGame game;
    WildlornSim& sim = *static_cast<WildlornSim*>(game.mGame->GetSimulation());
    // The lights' values laid out flat, with the luminance worked out beforehand, so the baseline
    // pays for neither component access nor the colour conversion.
    struct Plain
    {
        float x, z, radius, calculated, falloff, intensity, lum;
    };
    std::vector<Plain> plain;
    for (const Light* l : game.mLights)
        plain.push_back({l->GetEntity()->GetPosition().x, l->GetEntity()->GetPosition().z, l->GetRadius(),
                         l->GetCalculatedRadius(), l->GetFalloff(), l->GetIntensity(),
                         ColourLuminance(l->GetColour())});
    double engine = 0.0, bare = 0.0;
    // Both loops add to this sum and it is consumed after the run, which keeps the compiler from
    // dropping the arithmetic.
    float sink = 0.0f;
    std::vector<const Light*> scratch;
    for (auto _ : state)
    {
        engine += bench::Seconds([&] {
            for (const Vector3& p : game.mWatchPoints)
                sink += SampleLightAtPoint(*sim.GetEntityManager(), p, sim.GetAmbientBrightness(), scratch).mIntensity;
        });
        bare += bench::Seconds([&] {
            for (const Vector3& p : game.mWatchPoints)
                for (const Plain& l : plain)
                {
                    const float dx = l.x - p.x, dz = l.z - p.z, d = std::sqrt(dx * dx + dz * dz);
                    if (d > l.calculated)
                        continue;
                    // The weight is 1 at the light's centre and equals the intensity at its
                    // radius. With intensity 0.5 and falloff 1, g is -0.693 and the exponent
                    // 1.443, so at half the radius the weight is exp(-0.693 * 0.368), about 0.775.
                    const float g = std::log(l.intensity);
                    sink += l.lum * std::exp(g * std::pow(d / l.radius, -l.falloff / g));
                }
        });
    }
    benchmark::DoNotOptimize(sink);
    const double n = static_cast<double>(state.iterations());
    state.counters["watchers"] = static_cast<double>(game.mWatchPoints.size());
    state.counters["lights"] = static_cast<double>(game.mLights.size());
    state.counters["tick_us"] = engine / n * 1e6;
    // The tick counter above covers all watchers together; here the divisor is samples, 200
    // iterations times 500 watchers making 100,000.
    bench::Report(state, engine, bare, n * static_cast<double>(game.mWatchPoints.size()));
}
BENCHMARK(BM_LightWatchers)->Unit(benchmark::kMicrosecond)->Iterations(200);

void BM_SoundPostUpdate(benchmark::State& state)
{
    BenchGame game;
    SoundBackend& events = game.mSound->GetEventSystem();
    // The live event handles, for the baseline's direct calls.
    std::vector<SoundEventId> ids;
    // Handles are found by probing: index 1 gives 0x10001, and so on until as many are found as
    // the back-end reports live. The upper bound ends the search if some live event has a later
    // generation.
    for (SoundEventId index = 1; ids.size() < game.mBackend->GetLiveEventCount() && index < 0xFFFF; ++index)
    {
        const SoundEventId id = index | (1u << 16); // first generation
        uint32_t s = 0;
        if (events.GetEventState(id, s) == SOUND_OK)
            ids.push_back(id);
    }
    double engine = 0.0, bare = 0.0;
    // One fixed position serves every event, since the baseline needs only the cost of the call.
    const float position[3] = {1.0f, 2.0f, 3.0f};
    for (auto _ : state)
    {
        engine += bench::Seconds([&] {
            for (cSoundEmitterComponent* e : game.mEmitters)
                e->PostUpdate();
        });
        bare += bench::Seconds([&] {
            for (SoundEventId id : ids)
            {
                uint32_t s = 0;
                // Only events that are still playing are moved, so a stopped one costs the
                // baseline just its query.
                if (events.GetEventState(id, s) == SOUND_OK && (s & SOUND_EVENT_PLAYING))
                    events.SetEventPosition(id, position);
            }
        });
    }
    const double n = static_cast<double>(state.iterations());
    // The script starts 100 x 5 x 2 events, so a count other than 1,000 shows that some did not
    // start or did not last.
    state.counters["live_events"] = static_cast<double>(game.mBackend->GetLiveEventCount());
    state.counters["post_update_us"] = engine / n * 1e6;
    bench::Report(state, engine, bare);
}
BENCHMARK(BM_SoundPostUpdate)->Unit(benchmark::kMicrosecond)->Iterations(500);
} // namespace

BENCHMARK_MAIN();
