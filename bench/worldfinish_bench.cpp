// Finishing a generated world: the sample island's whole generation at its
// default size (time, peak resident memory, and its rasterising,
// connectivity, road and hand-over steps) beside a generation job that
// returns at once; and the cut-off land pass over 1024 x 1024 tiles beside
// a plain flood loop.
#include "benchsupport.h"
#include "support/tempfolder.h"

#include "maplib/tilegrid.h"
#include "mathlib/noise.h"
#include "systemlib/filesystem/localfilesystem.h"
#include "systemlib/hashedstring.h"
#include "systemlib/vornfile.h"
#include "worldgenlib/sitetiles.h"
#include "worldgenlib/worldsim.h"

#include <sys/resource.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <chrono>
#include <thread>
#include <vector>

namespace
{
// Mounts a temporary folder as the file system for its own lifetime, so that jobs load whatever
// script Write last put there. The string pool is made only if there is none and is left in place
// afterwards.
struct ScriptFolder
{
    ScriptFolder()
    {
        if (!sStringPool)
            sStringPool = new StringPool();
        InitializeFileSystem();
        RegisterFileSystem(new LocalFileSystem(), "DEV=" + folder.Path(), false);
    }
    ~ScriptFolder() { ShutdownFileSystem(); }
    void Write(const std::string& main) { TempFolder::Write(folder / "scripts/worldgen_main.lua", main); }
    // As a member it exists before the constructor body asks for its path, and it is destroyed
    // only after the destructor body has shut the file system down.
    TempFolder folder{true};
};

struct Result
{
    std::string text;
};

// The context is the Result passed to StartJob. The text is copied by length because it is read
// after the job has been destroyed.
void Deliver(void* context, const char* text, uint32_t length)
{
    static_cast<Result*>(context)->text.assign(text, length);
}

// The time runs from the start of the job to the end of its callback, including the job's
// destruction. ExecCallback runs on this thread, so result is filled by the time this returns. The
// sleep can add something over 100 microseconds to a short job.
double RunJob(WorldSimGenerator& generator, const char* parameters, Result& result)
{
    return bench::Seconds([&] {
        std::unique_ptr<WorldGenJob> job = generator.StartJob(parameters, "", &result, &Deliver);
        // Sleeping, so that the worker's clock counts its own time alone.
        while (!job->IsDone())
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        job->ExecCallback();
    });
}

// Reads the script straight from the data folder, not through the mounted file system. A file that
// cannot be opened gives an empty string.
std::string Sample()
{
    std::ifstream in(WL_DATA_DIR "/scripts/worldgen_main.lua");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The sample generation with its four finishing steps timed from inside
// (processor time: the main thread sleeps meanwhile).
std::string TimedSample(const std::string& sample)
{
    // The global WorldSim is replaced by a proxy whose lookups return a wrapper: it drops the
    // proxy passed as self, calls the real method on the real object and adds the time to spent if
    // the name is listed. The sample sits inside a function so that its own return hands its text
    // to the wrapper, which appends the four times as a last line.
    return R"lua(
        local spent = {ConvertToTileMap = 0, ForceConnectivity = 0, DrawRoads = 0, GetEncodedMap = 0}
        local real = WorldSim
        WorldSim = setmetatable({}, {__index = function(_, name)
            return function(_, ...)
                local t = os.clock()
                local r = {real[name](real, ...)}
                if spent[name] then spent[name] = spent[name] + os.clock() - t end
                return unpack(r)
            end
        end})
        local text = (function() )lua" +
           sample + R"lua( end)()
        return string.format("%s\nspent %f %f %f %f", text, spent.ConvertToTileMap, spent.ForceConnectivity,
            spent.DrawRoads, spent.GetEncodedMap)
    )lua";
}

// The flood one would first write: a visited array and a stack of indices.
uint32_t PlainFlood(Tile* tiles, uint32_t w, uint32_t h, uint32_t sx, uint32_t sy)
{
    // Tiles that are not land (types outside 2 to 127) start as seen, so the flood never enters
    // them and the final count passes them over.
    std::vector<uint8_t> seen(static_cast<size_t>(w) * h);
    for (size_t i = 0; i < seen.size(); ++i)
        seen[i] = !(tiles[i].mType >= 2 && tiles[i].mType <= 127);
    // The start is not marked here; its own 3 x 3 neighbourhood includes it, so it is marked when
    // first popped. It must lie off the outer ring, or the unsigned y - 1 or x - 1 could wrap.
    std::vector<uint32_t> stack{sy * w + sx};
    while (!stack.empty())
    {
        const uint32_t i = stack.back();
        stack.pop_back();
        const uint32_t x = i % w, y = i / w;
        for (uint32_t ny = y - 1; ny <= y + 1; ++ny)
            for (uint32_t nx = x - 1; nx <= x + 1; ++nx)
            {
                // The outermost ring is never entered, so land on it stays unseen and is cut as
                // well.
                if (nx < 1 || ny < 1 || nx > w - 2 || ny > h - 2)
                    continue;
                const uint32_t j = ny * w + nx;
                if (!seen[j])
                {
                    seen[j] = 1;
                    stack.push_back(j);
                }
            }
    }
    uint32_t cut = 0;
    for (size_t i = 0; i < seen.size(); ++i)
        if (!seen[i])
        {
            // Only the type changes; the tile's mData is kept.
            tiles[i].mType = 1;
            ++cut;
        }
    return cut;
}

// Walls have gaps: column 97 is wall at y = 14 but open at y = 13, where the type is 4 + 1261 % 20
// = 5. Land types run from 4 to 23.
void MakeLand(TileGrid& grid, uint32_t side)
{
    grid.Resize(side, side);
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x)
        {
            // Land with walls of impassable tiles that leave pockets cut off.
            const bool wall = (x % 97 == 0 && y % 13 != 0) || (y % 89 == 0 && x % 11 != 0);
            *grid.At(x, y) = Tile(wall ? 1 : static_cast<uint8_t>(4 + (x * y) % 20), 0);
        }
}
} // namespace

static void BM_SampleIslandGeneration(benchmark::State& state)
{
    PerlinNoise noise;
    // The global points at a local, so it is cleared after the loop, when every job has finished
    // and before noise goes away.
    sPerlinNoise = &noise;
    ScriptFolder data;
    WorldSimGenerator generator(WorldGenLimits(), false);
    const std::string sample = Sample(), timed = TimedSample(sample);
    double engine = 0.0, baseline = 0.0;
    double spent[4] = {};
    Result result, steps;
    for (auto _ : state)
    {
        // The three scripts share one path, so each job must be over before the next write; RunJob
        // waits for that.
        data.Write(sample);
        engine += RunJob(generator, "seed=5", result);
        data.Write(timed);
        // A separate run with the same seed, so the cost of the timing wrapper stays out of the
        // engine figure.
        RunJob(generator, "seed=5", steps);
        // The last marker is taken, in case the map text holds the same words; 7 is the length of
        // the marker with its line break and space.
        std::istringstream in(steps.text.substr(steps.text.rfind("\nspent ") + 7));
        for (double& s : spent)
        {
            double v = 0;
            in >> v;
            s += v;
        }
        data.Write("return ''");
        Result empty;
        baseline += RunJob(generator, "", empty);
    }
    sPerlinNoise = nullptr;
    bench::Report(state, engine, baseline);
    const double n = static_cast<double>(state.iterations());
    state.counters["seconds"] = engine / n;
    state.counters["ConvertToTileMap_ms"] = spent[0] / n * 1e3;
    state.counters["ForceConnectivity_ms"] = spent[1] / n * 1e3;
    state.counters["DrawRoads_ms"] = spent[2] / n * 1e3;
    state.counters["GetEncodedMap_ms"] = spent[3] / n * 1e3;
    rusage usage{};
    // Linux gives ru_maxrss in KiB. It is the high-water mark of the whole process, not of the
    // generation alone.
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    state.SetLabel(result.text.substr(0, result.text.find('\n')));
}
BENCHMARK(BM_SampleIslandGeneration)->Unit(benchmark::kMillisecond);

static void BM_DetectDisconnect1024(benchmark::State& state)
{
    TileGrid source, grid;
    MakeLand(source, 1024);
    grid.Resize(1024, 1024);
    std::vector<Tile> plain(1024 * 1024);
    double engine = 0.0, baseline = 0.0;
    uint32_t cut = 0, plainCut = 0;
    for (auto _ : state)
    {
        // Both copies are renewed outside the timed parts, because a pass turns cut-off land into
        // type 1 and a second pass over the same tiles would find nothing to cut.
        std::copy(source.Data(), source.Data() + plain.size(), plain.data());
        baseline += bench::Seconds([&] { plainCut = PlainFlood(plain.data(), 1024, 1024, 500, 500); });
        benchmark::DoNotOptimize(plain.data());
        std::copy(source.Data(), source.Data() + plain.size(), grid.Data());
        engine += bench::Seconds([&] { cut = DetectDisconnect(grid, 500.0f, 500.0f); });
    }
    bench::Report(state, engine, baseline);
    state.counters["cut"] = cut;
    // Compares the two counts, not the tiles themselves: 1 when they agree, 0 otherwise.
    state.counters["same"] = cut == plainCut;
}
BENCHMARK(BM_DetectDisconnect1024)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
