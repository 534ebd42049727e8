// Whole-file reads of small files from a 20,000-entry zip package, set against
// zlib's uncompress() of the same bytes held in memory, measured in the same
// run: the file layer's whole path (open, lookup, allocation, inflate, CRC
// check, close) against bare decompression. Opening the last entry should
// cost what the first does (one index lookup, no scan of the directory).
// The two are timed in alternating batches and the ratios printed at the end
// (1.0 = as fast as uncompress()).
#include "systemlib/filesystem/zipfilesystem.h"
#include "systemlib/filesystem/localfilesystem.h"
#include "systemlib/hashedstring.h"
#include "systemlib/vornfile.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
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

// The bytes of entry i, as the package script writes them: its number and a
// dash, repeated. Every entry has the same shape (a run of one byte, as
// "00000" alone would give entry 0, inflates three to four times more slowly
// than any other), so the first and the last differ only in where they are.
std::string EntryBody(int i)
{
    char digits[8];
    snprintf(digits, sizeof(digits), "%05d-", i);
    std::string body;
    for (int n = 0; n < kFileSize / 6; ++n)
        body += digits;
    return body + std::string(kFileSize % 6, 'x');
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
        const std::string script = "import zipfile, os\n"
                                   "root = '" +
                                   root +
                                   "'\n"
                                   "with zipfile.ZipFile(root + '/pkg.zip', 'w', zipfile.ZIP_DEFLATED) as z:\n"
                                   "    for i in range(" +
                                   std::to_string(kEntries) +
                                   "):\n"
                                   "        name = 'data/f%03d/file%05d.bin' % (i // 100, i)\n"
                                   "        body = (b'%05d-' % i) * (" +
                                   std::to_string(kFileSize) + " // 6) + b'x' * (" + std::to_string(kFileSize % 6) +
                                   ")\n"
                                   "        z.writestr(name, body)\n"
                                   "        path = os.path.join(root, 'folder', name)\n"
                                   "        os.makedirs(os.path.dirname(path), exist_ok=True)\n"
                                   "        open(path, 'wb').write(body)\n";
        FILE* py = popen("python3 -", "w");
        fwrite(script.data(), 1, script.size(), py);
        pclose(py);
        InitializeFileSystem();
        zip = static_cast<ZipFileSystem*>(RegisterFileSystem(new ZipFileSystem(), "ZIP=" + root + "/pkg.zip", false));
        folder =
            static_cast<LocalFileSystem*>(RegisterFileSystem(new LocalFileSystem(), "DIR=" + root + "/folder", false));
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

// The bytes of entries first .. first + count - 1 compressed by zlib at its
// default level, as the package's are.
std::vector<std::vector<Bytef>> Compressed(int first, int count)
{
    std::vector<std::vector<Bytef>> packed;
    for (int i = first; i < first + count; ++i)
    {
        const std::string body = EntryBody(i);
        uLongf size = compressBound(body.size());
        std::vector<Bytef> bytes(size);
        compress2(bytes.data(), &size, reinterpret_cast<const Bytef*>(body.data()), body.size(), Z_DEFAULT_COMPRESSION);
        bytes.resize(size);
        packed.push_back(std::move(bytes));
    }
    return packed;
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Whole-file reads of entries first .. first + count - 1 through the file
// layer, in turns with the baseline: uncompress() of the same bytes from
// memory into one buffer. Each iteration times one batch of each, in
// alternating order, so both meet the same machine; the ratio reported is
// the median of the batches' ratios (baseline time over read time). With
// `interned`, the string pool exists, as it does in the game, and every open
// interns its path there.
void ReadAgainstUncompress(benchmark::State& state, bool useZip, int first, int count, bool interned = false)
{
    constexpr int kBatch = 256;
    Packages& p = Shared();
    if (!p.zip || !p.folder)
    {
        state.SkipWithError("package not mounted");
        return;
    }
    SetFileSystemActive(p.zip, useZip);
    SetFileSystemActive(p.folder, !useZip);
    std::vector<std::string> names;
    for (int i = first; i < first + count; ++i)
        names.push_back(EntryName(i));
    const std::vector<std::vector<Bytef>> packed = Compressed(first, count);
    std::vector<Bytef> out(kFileSize + 1);
    size_t nextRead = 0;
    size_t nextBaseline = 0;
    auto readBatch = [&] {
        for (int k = 0; k < kBatch; ++k)
        {
            FileHandle* handle = FileOpen(names[nextRead++ % names.size()].c_str(), FILE_MODE_BINARY);
            if (FileGetStatus(handle) != FILE_STATUS_READY)
                state.SkipWithError("entry missing");
            benchmark::DoNotOptimize(FileGetData(handle));
            FileClose(handle);
        }
    };
    auto baselineBatch = [&] {
        for (int k = 0; k < kBatch; ++k)
        {
            const std::vector<Bytef>& in = packed[nextBaseline++ % packed.size()];
            uLongf size = out.size();
            if (uncompress(out.data(), &size, in.data(), in.size()) != Z_OK)
                state.SkipWithError("uncompress failed");
            benchmark::DoNotOptimize(out.data());
        }
    };
    StringPool* pool = interned ? new StringPool() : nullptr;
    if (pool)
        sStringPool = pool;
    using Clock = std::chrono::steady_clock;
    std::vector<double> ratios, readTimes, baselineTimes;
    bool readFirst = false;
    for (auto _ : state)
    {
        readFirst = !readFirst;
        const auto t0 = Clock::now();
        readFirst ? readBatch() : baselineBatch();
        const auto t1 = Clock::now();
        readFirst ? baselineBatch() : readBatch();
        const auto t2 = Clock::now();
        const double a = std::chrono::duration<double, std::nano>(t1 - t0).count() / kBatch;
        const double b = std::chrono::duration<double, std::nano>(t2 - t1).count() / kBatch;
        const double read = readFirst ? a : b;
        const double baseline = readFirst ? b : a;
        readTimes.push_back(read);
        baselineTimes.push_back(baseline);
        ratios.push_back(baseline / read);
    }
    if (pool)
    {
        sStringPool = nullptr;
        delete pool;
    }
    state.counters["read_ns"] = Median(readTimes);
    state.counters["uncompress_ns"] = Median(baselineTimes);
    state.counters["ratio"] = Median(ratios);
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_ZipAllEntries(benchmark::State& state)
{
    ReadAgainstUncompress(state, true, 0, kEntries);
}
void BM_ZipAllEntriesInterned(benchmark::State& state)
{
    ReadAgainstUncompress(state, true, 0, kEntries, true);
}
// Entries 0 and 19,999 hold bytes of the same shape; each is set against its
// own baseline all the same.
void BM_ZipFirstEntry(benchmark::State& state)
{
    ReadAgainstUncompress(state, true, 0, 1);
}
void BM_ZipLastEntry(benchmark::State& state)
{
    ReadAgainstUncompress(state, true, kEntries - 1, 1);
}
void BM_FolderAllFiles(benchmark::State& state)
{
    ReadAgainstUncompress(state, false, 0, kEntries);
}

// Shows the runs as usual and prints the ratios together at the end.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
        {
            auto ratio = run.counters.find("ratio");
            if (ratio != run.counters.end())
                mRatios[run.run_name.function_name] = ratio->second.value;
        }
    }

    void PrintRatios()
    {
        const struct
        {
            const char* label;
            const char* name;
        } rows[] = {
            {"all 20,000 entries", "BM_ZipAllEntries"}, {"the same, interned", "BM_ZipAllEntriesInterned"},
            {"first entry", "BM_ZipFirstEntry"},        {"last entry", "BM_ZipLastEntry"},
            {"folder, all files", "BM_FolderAllFiles"},
        };
        printf("\nWhole-file reads against uncompress() of the same bytes in memory (goal >= 1.50):\n");
        for (const auto& row : rows)
            if (mRatios.count(row.name))
                printf("  %-20s %.2fx\n", row.label, mRatios[row.name]);
        if (mRatios.count("BM_ZipFirstEntry") && mRatios.count("BM_ZipLastEntry"))
            printf("Last entry's ratio against the first's (goal about 1.00): %.2fx\n",
                   mRatios["BM_ZipLastEntry"] / mRatios["BM_ZipFirstEntry"]);
    }

private:
    std::map<std::string, double> mRatios;
};
} // namespace

BENCHMARK(BM_ZipAllEntries)->MinTime(1.0);
BENCHMARK(BM_ZipAllEntriesInterned)->MinTime(1.0);
BENCHMARK(BM_ZipFirstEntry)->MinTime(0.5);
BENCHMARK(BM_ZipLastEntry)->MinTime(0.5);
BENCHMARK(BM_FolderAllFiles)->MinTime(0.5);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
