// Whole-file reads of small files from a 20,000-entry zip package, set against
// zlib's uncompress() of the same bytes held in memory, measured in the same
// run: the file layer's whole path (open, lookup, allocation, inflate, CRC
// check, close) against bare decompression. Opening the last entry should
// cost what the first does (one index lookup, no scan of the directory).
// Repetitions are interleaved and their medians compared; the ratios are
// printed at the end (1.0 = as fast as uncompress()).
#include "systemlib/filesystem/zipfilesystem.h"
#include "systemlib/linux/localfilesystem.h"
#include "systemlib/vornfile.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace
{
constexpr int kEntries = 20000;
constexpr int kFileSize = 512;

std::string EntryName(int i)
{
    char name[64];
    snprintf(name, sizeof(name), "data/f%03d/file%05d.bin", i / 100, i);
    return name;
}

// The bytes of entry i, as the package script writes them.
std::string EntryBody(int i)
{
    char digits[8];
    snprintf(digits, sizeof(digits), "%05d", i);
    std::string body;
    for (int n = 0; n < kFileSize / 5; ++n)
        body += digits;
    return body + std::string(kFileSize % 5, 'x');
}

// One package and one folder with the same files, made once, mounted as two
// file systems with different names so each benchmark reads from exactly one.
struct Packages
{
    std::string root;
    ZipFileSystem* zip = nullptr;
    LocalFileSystem* folder = nullptr;

    Packages()
    {
        char pattern[] = "/tmp/wl_bench_XXXXXX";
        root = mkdtemp(pattern);
        const std::string script =
            "import zipfile, os\n"
            "root = '" + root + "'\n"
            "with zipfile.ZipFile(root + '/pkg.zip', 'w', zipfile.ZIP_DEFLATED) as z:\n"
            "    for i in range(" + std::to_string(kEntries) + "):\n"
            "        name = 'data/f%03d/file%05d.bin' % (i // 100, i)\n"
            "        body = (b'%05d' % i) * (" + std::to_string(kFileSize) + " // 5) + b'x' * (" +
            std::to_string(kFileSize % 5) + ")\n"
            "        z.writestr(name, body)\n"
            "        path = os.path.join(root, 'folder', name)\n"
            "        os.makedirs(os.path.dirname(path), exist_ok=True)\n"
            "        open(path, 'wb').write(body)\n";
        FILE* py = popen("python3 -", "w");
        fwrite(script.data(), 1, script.size(), py);
        pclose(py);
        InitializeFileSystem();
        zip = static_cast<ZipFileSystem*>(RegisterFileSystem(new ZipFileSystem(), "ZIP=" + root + "/pkg.zip", false));
        folder = static_cast<LocalFileSystem*>(
            RegisterFileSystem(new LocalFileSystem(), "DIR=" + root + "/folder", false));
    }
    ~Packages()
    {
        ShutdownFileSystem();
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
};

Packages& Shared()
{
    static Packages packages;
    return packages;
}

void ReadEntries(benchmark::State& state, bool useZip, int first, int count)
{
    Packages& p = Shared();
    if (!p.zip || !p.folder)
    {
        state.SkipWithError("package not mounted");
        return;
    }
    SetFileSystemActive(p.zip, useZip);
    SetFileSystemActive(p.folder, !useZip);
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i)
        names.push_back(EntryName(first + i));
    size_t n = 0;
    int64_t bytes = 0;
    for (auto _ : state)
    {
        FileHandle* handle = FileOpen(names[n++ % names.size()].c_str(), FILE_MODE_BINARY);
        if (FileGetStatus(handle) != FILE_STATUS_READY)
            state.SkipWithError("entry missing");
        bytes += FileGetSize(handle);
        benchmark::DoNotOptimize(FileGetData(handle));
        FileClose(handle);
    }
    state.SetBytesProcessed(bytes);
}

// The baseline: entries' bytes compressed by zlib at its default level (as
// the package's are), uncompressed from memory into one buffer.
void Uncompress(benchmark::State& state, int first, int count)
{
    std::vector<std::vector<Bytef>> packed;
    for (int i = first; i < first + count; ++i)
    {
        const std::string body = EntryBody(i);
        uLongf size = compressBound(body.size());
        std::vector<Bytef> bytes(size);
        compress2(bytes.data(), &size, reinterpret_cast<const Bytef*>(body.data()), body.size(),
                  Z_DEFAULT_COMPRESSION);
        bytes.resize(size);
        packed.push_back(std::move(bytes));
    }
    std::vector<Bytef> out(kFileSize + 1);
    size_t n = 0;
    int64_t bytes = 0;
    for (auto _ : state)
    {
        const std::vector<Bytef>& in = packed[n++ % packed.size()];
        uLongf size = out.size();
        if (uncompress(out.data(), &size, in.data(), in.size()) != Z_OK)
            state.SkipWithError("uncompress failed");
        bytes += static_cast<int64_t>(size);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(bytes);
}

// Entries 0 and 19,999 hold different bytes (a run of one digit inflates more
// slowly than a run of five), so each is set against its own baseline.
void BM_UncompressFirst(benchmark::State& state)
{
    Uncompress(state, 0, 1);
}
void BM_UncompressLast(benchmark::State& state)
{
    Uncompress(state, kEntries - 1, 1);
}
void BM_UncompressAll(benchmark::State& state)
{
    Uncompress(state, 0, kEntries);
}

void BM_ZipFirstEntry(benchmark::State& state)
{
    ReadEntries(state, true, 0, 1);
}
void BM_ZipLastEntry(benchmark::State& state)
{
    ReadEntries(state, true, kEntries - 1, 1);
}
void BM_ZipAllEntries(benchmark::State& state)
{
    ReadEntries(state, true, 0, kEntries);
}
void BM_FolderAllFiles(benchmark::State& state)
{
    ReadEntries(state, false, 0, kEntries);
}

// Shows the runs as usual and keeps each benchmark's median time per read.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                mMedians[run.run_name.function_name] = run.GetAdjustedRealTime();
    }

    void PrintRatios() const
    {
        const struct
        {
            const char* label;
            const char* read;
            const char* baseline;
        } pairs[] = {
            {"all 20,000 entries", "BM_ZipAllEntries", "BM_UncompressAll"},
            {"first entry", "BM_ZipFirstEntry", "BM_UncompressFirst"},
            {"last entry", "BM_ZipLastEntry", "BM_UncompressLast"},
            {"folder, all files", "BM_FolderAllFiles", "BM_UncompressAll"},
        };
        printf("\nWhole-file reads against uncompress() of the same bytes in memory (goal >= 0.80):\n");
        std::map<std::string, double> ratios;
        for (const auto& pair : pairs)
        {
            const double read = Median(pair.read);
            const double baseline = Median(pair.baseline);
            if (read > 0 && baseline > 0)
                printf("  %-20s %.2fx\n", pair.label, ratios[pair.read] = baseline / read);
        }
        if (ratios.count("BM_ZipFirstEntry") && ratios.count("BM_ZipLastEntry"))
            printf("Last entry's ratio against the first's (goal about 1.00): %.2fx\n",
                   ratios["BM_ZipLastEntry"] / ratios["BM_ZipFirstEntry"]);
    }

private:
    double Median(const std::string& name) const
    {
        auto found = mMedians.find(name);
        return found == mMedians.end() ? 0.0 : found->second;
    }
    std::map<std::string, double> mMedians;
};
} // namespace

BENCHMARK(BM_UncompressAll)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_UncompressFirst)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_UncompressLast)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_ZipAllEntries)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_ZipFirstEntry)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_ZipLastEntry)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_FolderAllFiles)->Repetitions(3)->ReportAggregatesOnly(true);

int main(int argc, char** argv)
{
    // Repetitions of different benchmarks take turns, so a slow spell of the
    // machine falls on all of them alike.
    std::vector<char*> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    char minTime[] = "--benchmark_min_time=0.1";
    args.insert(args.begin() + 1, {interleave, minTime});
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
