// Unpacking one workshop mod from memory set against Info-ZIP `unzip` on the
// same archive, in the same run and in alternating order (ratio = unzip's
// time over ours; 1.0 = as fast), and the peak resident memory a large mod
// costs while it unpacks: entries stream to disk in pieces, so the growth
// should stay near the piece size (plus the inflater's window), not near the
// entry's size.
#include "networklib/workshop/modunpack.h"
#include "systemlib/folders.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
// 96 MiB, or 98304 KiB in the printed figures.
constexpr size_t kLargeEntryBytes = 96u << 20;

// The two test archives in a temporary folder of their own. The object is built once and shared by
// both benchmarks, which also unpack into its folder, so deleting the root clears up everything.
struct Archives
{
    std::string root;
    std::string mixed;
    std::string large;
    Archives()
    {
        // mkdtemp writes the final name into this buffer, so it must be a writable array and not a
        // literal. The root takes a copy.
        char pattern[] = "/tmp/wl_bench_XXXXXX";
        root = mkdtemp(pattern);
        mixed = root + "/mixed.zip";
        large = root + "/large.zip";
        // 160 files of 256 KiB of varied text, and one entry of zeros.
        const std::string script = "import zipfile, random\n"
                                   "random.seed(7)\n"
                                   "words = [b'alpha', b'beta', b'gamma', b'delta', b'tile', b'prefab', b'mod']\n"
                                   "with zipfile.ZipFile('" +
                                   mixed +
                                   "', 'w', zipfile.ZIP_DEFLATED) as z:\n"
                                   "    for i in range(160):\n"
                                   "        body = b' '.join(random.choice(words) + b'%d' % random.randrange(1000)"
                                   " for _ in range(40000))[:262144]\n"
                                   "        z.writestr('scripts/f%02d/file%03d.lua' % (i // 16, i), body)\n"
                                   "with zipfile.ZipFile('" +
                                   large +
                                   "', 'w', zipfile.ZIP_DEFLATED) as z:\n"
                                   "    z.writestr('big.bin', bytes(" +
                                   std::to_string(kLargeEntryBytes) + "))\n";
        // Python reads the script from its standard input. pclose closes that pipe and waits for
        // Python to exit, so the archives are written by the time the constructor returns.
        FILE* py = popen("python3 -", "w");
        fwrite(script.data(), 1, script.size(), py);
        pclose(py);
    }
    ~Archives() { DeleteDirectory(root); }
};

Archives& GetArchives()
{
    // Built on the first call. The benchmarks call this before their loops, so making the archives
    // isn't timed.
    static Archives archives;
    return archives;
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

double Seconds(std::chrono::steady_clock::time_point from)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// Takes the list by value to sort its own copy. An even count gives the upper of the two middle
// values: of four, the third. An empty list gives 0.
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

void BM_UnpackAgainstUnzip(benchmark::State& state)
{
    Archives& archives = GetArchives();
    // Read before the loop: our side starts from memory, while unzip opens the file itself.
    const std::string zip = ReadAll(archives.mixed);
    const std::string ours = archives.root + "/ours";
    const std::string theirs = archives.root + "/theirs";
    std::vector<double> ratios;
    bool ourFirst = true;
    for (auto _ : state)
    {
        // Both folders are emptied so that neither side overwrites old files. This falls outside
        // the two timings that make up the ratio.
        DeleteDirectory(ours);
        DeleteDirectory(theirs);
        MakeDirectory(ours);
        double ourTime = 0, theirTime = 0;
        for (int k = 0; k < 2; ++k)
        {
            const auto start = std::chrono::steady_clock::now();
            // When ourFirst is true our unpack runs at k = 0, otherwise at k = 1. The flag flips
            // after each iteration, so neither side always gets the warmer disk cache.
            if ((k == 0) == ourFirst)
            {
                if (!UnzipMod(ours, zip.data(), zip.size()))
                    state.SkipWithError("the unpack failed");
                ourTime = Seconds(start);
            }
            else
            {
                if (std::system(("unzip -q -o " + archives.mixed + " -d " + theirs).c_str()) != 0)
                    state.SkipWithError("unzip failed");
                theirTime = Seconds(start);
            }
        }
        ourFirst = !ourFirst;
        ratios.push_back(theirTime / ourTime);
    }
    state.counters["ratio"] = Median(ratios);
    // The unpacked size, 160 files of 262144 bytes: 40 MiB an iteration.
    state.SetBytesProcessed(state.iterations() * int64_t(160) * 262144);
}

// The unpack of the large mod in a child process: its peak resident set
// growth in KiB, read from the kernel's high-water mark.
long LargeModPeakGrowthKiB(const ModUnpackLimits& limits)
{
    // Fetched before the fork, so the child inherits finished archives and doesn't build a set of
    // its own.
    Archives& archives = GetArchives();
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return -1;
    const pid_t child = fork();
    if (child == 0)
    {
        const std::string zip = ReadAll(archives.large);
        const std::string folder = archives.root + "/large";
        DeleteDirectory(folder);
        MakeDirectory(folder);
        struct rusage before, after;
        // Taken after the archive is in memory, so the compressed bytes aren't counted as growth.
        // The mark never falls, so the difference shows only what goes beyond the earlier peak.
        getrusage(RUSAGE_SELF, &before);
        const bool ok = UnzipMod(folder, zip.data(), zip.size(), limits);
        getrusage(RUSAGE_SELF, &after);
        DeleteDirectory(folder);
        const long growth = ok ? after.ru_maxrss - before.ru_maxrss : -1;
        if (write(pipeFds[1], &growth, sizeof(growth)) != sizeof(growth))
            _exit(1);
        // _exit skips static destructors. A normal exit would run the archives' destructor in the
        // child and delete the folder the parent still uses.
        _exit(0);
    }
    long growth = -1;
    // A short or failed read becomes -1, the same value the child sends when its unpack fails, so
    // the caller has one failure to test.
    if (read(pipeFds[0], &growth, sizeof(growth)) != sizeof(growth))
        growth = -1;
    close(pipeFds[0]);
    close(pipeFds[1]);
    // Reaps the child, so it doesn't linger as a zombie.
    waitpid(child, nullptr, 0);
    return growth;
}

void BM_LargeModPeakMemory(benchmark::State& state)
{
    ModUnpackLimits limits;
    long growth = 0;
    for (auto _ : state)
        growth = LargeModPeakGrowthKiB(limits);
    if (growth < 0)
        state.SkipWithError("the large mod did not unpack");
    state.counters["peak_growth_KiB"] = double(growth);
    state.counters["piece_KiB"] = double(limits.mPieceBytes / 1024);
    state.counters["entry_KiB"] = double(kLargeEntryBytes / 1024);
}

// Prints the usual console output and also keeps every counter, so that the summary can be put
// together after the last run.
class FigureReporter : public benchmark::ConsoleReporter
{
public:
    // Figures are keyed by function name and counter, such as "BM_LargeModPeakMemory/entry_KiB". A
    // later report under the same key replaces the earlier one.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            for (const auto& [name, counter] : run.counters)
                mFigures[run.run_name.function_name + "/" + name] = counter.value;
    }
    void Print()
    {
        // Looking up a missing key inserts 0, so a benchmark left out by a filter shows as zero
        // here.
        printf("\nMod unpack from memory against unzip on the same archive: %.2fx (1.00 = as fast)\n",
               mFigures["BM_UnpackAgainstUnzip/ratio"]);
        printf("Peak resident growth unpacking a %.0f KiB entry: %.0f KiB (pieces of %.0f KiB): %.4f of the entry\n",
               mFigures["BM_LargeModPeakMemory/entry_KiB"], mFigures["BM_LargeModPeakMemory/peak_growth_KiB"],
               mFigures["BM_LargeModPeakMemory/piece_KiB"],
               mFigures["BM_LargeModPeakMemory/peak_growth_KiB"] / mFigures["BM_LargeModPeakMemory/entry_KiB"]);
    }

private:
    std::map<std::string, double> mFigures;
};
} // namespace

BENCHMARK(BM_UnpackAgainstUnzip)->Unit(benchmark::kMillisecond)->MinTime(2.0);
// One iteration is enough, as the figure is a peak and not a time.
BENCHMARK(BM_LargeModPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    FigureReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Has to follow the run, which is what fills the figures.
    reporter.Print();
    benchmark::Shutdown();
    return 0;
}
