// Whole-file reads of small files from a 20,000-entry zip package: opening the
// last entry should cost about what the first does (one index lookup, no scan
// of the directory), and read throughput is set against reading the same
// bytes from a folder.
#include "systemlib/filesystem/zipfilesystem.h"
#include "systemlib/linux/localfilesystem.h"
#include "systemlib/vornfile.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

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
} // namespace

BENCHMARK(BM_ZipFirstEntry);
BENCHMARK(BM_ZipLastEntry);
BENCHMARK(BM_ZipAllEntries);
BENCHMARK(BM_FolderAllFiles);
BENCHMARK_MAIN();
