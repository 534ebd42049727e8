// The hardware survey's Linux sources: /etc/os-release and uname for the
// system, /proc/cpuinfo, the cpufreq limits and CPUID for the processor,
// /proc/meminfo for the memory, /sys/class/drm for the graphics adapter
// (with GL's strings when it names none). No window, X server or renderer
// is needed: the survey runs before any of them exists.

#include "systemlib/hardwaresurvey.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <set>
#include <string>
#include <sys/utsname.h>
#include <unistd.h>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace
{
// Sources are small text files; nothing of interest lies past this.
constexpr size_t kMaxSourceBytes = 1024 * 1024;

// A file that cannot be opened gives the same empty string as an empty one, so callers treat both
// as "no information". The text is read in chunks until fread returns nothing, because /proc files
// report a size of zero and cannot be measured first.
std::string ReadSource(const std::string& path)
{
    std::string text;
    FILE* file = fopen(path.c_str(), "rb");
    if (!file)
        return text;
    char buffer[4096];
    size_t n;
    while (text.size() < kMaxSourceBytes && (n = fread(buffer, 1, sizeof(buffer), file)) > 0)
        text.append(buffer, n);
    fclose(file);
    return text;
}

std::string Trim(const std::string& text)
{
    const size_t begin = text.find_first_not_of(" \t\r\n");
    // Text of nothing but blanks ends here; past this point the search for the last non-blank
    // character is sure to find one.
    if (begin == std::string::npos)
        return std::string();
    return text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1);
}

std::string FirstLine(const std::string& path)
{
    const std::string text = ReadSource(path);
    return Trim(text.substr(0, text.find('\n')));
}

uint64_t ToNumber(const std::string& text, int base = 10)
{
    char* end = nullptr;
    const unsigned long long value = strtoull(text.c_str(), &end, base);
    // strtoull stops at the first non-digit, so "16384 kB" gives 16384. It also accepts a minus
    // sign and wraps the result to a huge value, hence the test that turns "-1" into 0. Text with
    // no number gives 0, which callers read as unknown.
    return end == text.c_str() || text[0] == '-' ? 0 : value;
}

// The value of an os-release assignment: quoted in '...' as it stands, in
// "..." with backslash escapes, or bare.
std::string OsReleaseValue(const std::string& raw)
{
    if (raw.size() >= 2 && raw[0] == '\'' && raw.back() == '\'')
        return raw.substr(1, raw.size() - 2);
    if (raw.size() >= 2 && raw[0] == '"' && raw.back() == '"')
    {
        std::string out;
        for (size_t i = 1; i + 1 < raw.size(); ++i)
        {
            // A backslash is dropped and the character after it kept, so "a\"b" yields a"b. The
            // bound excludes the closing quote: a backslash right before it has nothing to escape
            // and stays as it is.
            if (raw[i] == '\\' && i + 2 < raw.size())
                ++i;
            out += raw[i];
        }
        return out;
    }
    return raw;
}

// The values of the keys wanted, from "KEY=value" lines (os-release) or
// "key<tabs>: value" lines (cpuinfo, meminfo); the first of each key counts.
std::vector<std::string> ReadKeys(const std::string& text, char separator, const std::vector<const char*>& keys,
                                  size_t* keyCount = nullptr, const char* countedKey = nullptr)
{
    // The result runs parallel to keys, and a key that never appears leaves an empty string, so
    // callers can index it without checking.
    std::vector<std::string> values(keys.size());
    std::vector<bool> seen(keys.size(), false);
    size_t start = 0;
    while (start < text.size())
    {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        const size_t at = line.find(separator);
        if (at == std::string::npos)
            continue;
        const std::string key = Trim(line.substr(0, at));
        // Counted on every occurrence, unlike the values below, which keep only the first. A
        // caller that passes keyCount must pass countedKey too, since it is compared here.
        if (keyCount && key == countedKey)
            ++*keyCount;
        for (size_t i = 0; i < keys.size(); ++i)
        {
            if (!seen[i] && key == keys[i])
            {
                // Only the first separator splits the line, so a value may contain further ones.
                values[i] = Trim(line.substr(at + 1));
                seen[i] = true;
            }
        }
    }
    return values;
}

void SurveySystem(const std::string& root, HardwareStats& stats)
{
    std::string text = ReadSource(root + "etc/os-release");
    if (text.empty())
        text = ReadSource(root + "usr/lib/os-release");
    const std::vector<std::string> release = ReadKeys(text, '=', {"PRETTY_NAME", "NAME"});
    stats.os.name = OsReleaseValue(release[0].empty() ? release[1] : release[0]);
    struct utsname machine;
    if (uname(&machine) == 0)
    {
        stats.os.version = machine.release;
        stats.os.architecture = machine.machine;
        stats.os.platformSpecific = machine.version;
    }
}

// The physical cores of cpuinfo: one per distinct (physical id, core id)
// pair of its processor entries, so several sockets all count; 0 when the
// entries name no core ids.
uint32_t CountCores(const std::string& text)
{
    std::set<std::pair<std::string, std::string>> cores;
    std::string socket, core;
    bool haveCore = false;
    // Files the entry collected so far and resets for the next. Hardware threads of one core
    // repeat the same pair and collapse in the set: two sockets of four cores with two threads
    // each give 16 entries but 8 pairs. Without a "physical id" the socket stays empty, and all
    // such entries count as one socket.
    auto close = [&] {
        if (haveCore)
            cores.emplace(socket, core);
        socket.clear();
        core.clear();
        haveCore = false;
    };
    size_t start = 0;
    while (start < text.size())
    {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        const size_t at = line.find(':');
        if (at == std::string::npos)
            continue;
        const std::string key = Trim(line.substr(0, at));
        if (key == "processor")
            close();
        else if (key == "physical id")
            socket = Trim(line.substr(at + 1));
        else if (key == "core id")
        {
            core = Trim(line.substr(at + 1));
            haveCore = true;
        }
    }
    // No "processor" line follows the last entry, so it has to be filed here or its core would be
    // lost.
    close();
    return static_cast<uint32_t>(cores.size());
}

// A clock speed in MHz, or 0 when the value is none a processor runs at.
uint32_t ClockSpeed(double mhz)
{
    constexpr double kMaxMHz = 1000000.0;
    // The range is checked before the cast because converting a NaN or an oversized double to an
    // integer is undefined. Adding 0.5 rounds to nearest: 3599.6 becomes 3600.
    return std::isfinite(mhz) && mhz >= 1.0 && mhz <= kMaxMHz ? static_cast<uint32_t>(mhz + 0.5) : 0;
}

void SurveyProcessor(const std::string& root, HardwareStats& stats)
{
    size_t processors = 0;
    const std::string cpuinfo = ReadSource(root + "proc/cpuinfo");
    const std::vector<std::string> info =
        ReadKeys(cpuinfo, ':', {"model name", "vendor_id", "cpu cores", "cpu MHz"}, &processors, "processor");
    stats.cpu.name = info[0];
    stats.cpu.manufacturer = info[1];
    const uint32_t cores = CountCores(cpuinfo);
    const uint64_t perSocket = ToNumber(info[2]);
    // Falls from the best source to the roughest: distinct core pairs, then the "cpu cores" figure
    // of the first entry, which covers one socket only, then the number of "processor" entries,
    // which counts hardware threads.
    stats.cpu.numCores = cores                                 ? cores
                         : perSocket && perSocket < UINT32_MAX ? static_cast<uint32_t>(perSocket)
                                                               : static_cast<uint32_t>(processors);
    const uint64_t maxKHz = ToNumber(FirstLine(root + "sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq"));
    // cpufreq gives the limit in kHz, so 3600000 becomes 3600 MHz. The "cpu MHz" fallback is the
    // first entry's speed at the moment of reading and may vary between runs.
    stats.cpu.clockSpeed =
        maxKHz ? ClockSpeed(static_cast<double>(maxKHz) / 1000.0) : ClockSpeed(strtod(info[3].c_str(), nullptr));
#if defined(__x86_64__) || defined(__i386__)
    unsigned eax, ebx, ecx, edx;
    // CPUID leaf 1 asks the running processor itself, whatever root is; the features stay
    // untouched when the leaf is not supported.
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        stats.cpu.features = FormatProcessorFeatures(ecx, edx);
#endif
}

void SurveyMemory(const std::string& root, HardwareStats& stats)
{
    const std::vector<std::string> info = ReadKeys(ReadSource(root + "proc/meminfo"), ':', {"MemTotal"});
    stats.megsOfRam = ToNumber(info[0]) / 1024; // kB
}

// The numbers N of the "cardN" entries of /sys/class/drm, ascending.
std::vector<unsigned> ListCards(const std::string& drm, std::vector<std::string>& entries)
{
    std::vector<unsigned> cards;
    DIR* folder = opendir(drm.c_str());
    if (!folder)
        return cards;
    while (dirent* entry = readdir(folder))
    {
        const std::string name = entry->d_name;
        entries.push_back(name);
        // Takes "card0" but not connectors such as "card0-HDMI-A-1", whose tail is not all digits.
        // The length limit leaves at most seven digits, so the number fits an unsigned.
        if (name.size() > 4 && name.compare(0, 4, "card") == 0 &&
            name.find_first_not_of("0123456789", 4) == std::string::npos && name.size() < 12)
            cards.push_back(static_cast<unsigned>(ToNumber(name.substr(4))));
    }
    closedir(folder);
    // readdir returns names in no fixed order; sorting the numbers rather than the names puts
    // card2 before card10.
    std::sort(cards.begin(), cards.end());
    return cards;
}

void SurveyAdapter(const std::string& root, bool queryGl, HardwareStats& stats)
{
    const std::string drm = root + "sys/class/drm/";
    std::vector<std::string> entries;
    const std::vector<unsigned> cards = ListCards(drm, entries);
    // Makes the choice of the first connected output below independent of the directory order.
    std::sort(entries.begin(), entries.end());
    // When a machine has several adapters, the one listed last is reported.
    for (unsigned card : cards)
    {
        const std::string cardName = "card" + std::to_string(card);
        const std::string device = drm + cardName + "/device/";
        std::string vendor = FirstLine(device + "vendor");
        std::string product = FirstLine(device + "device");
        char link[4096];
        // readlink does not terminate its result, so the string is built from the returned length.
        // The driver's name is the last component of the link's target; a missing link leaves it
        // empty.
        const ssize_t length = readlink((device + "driver").c_str(), link, sizeof(link) - 1);
        const std::string driverPath = length > 0 ? std::string(link, static_cast<size_t>(length)) : std::string();
        const std::string driver = driverPath.substr(driverPath.find_last_of('/') + 1);
        if (vendor.empty() && driver.empty())
            continue;
        auto hex = [](std::string id) { return id.compare(0, 2, "0x") == 0 ? id.substr(2) : id; };
        // Vendor "0x1234", product "0x5678" and driver "drv" give "PCI 1234:5678 (drv)"; without a
        // vendor the driver name stands alone.
        stats.gpu.name = vendor.empty() ? driver : "PCI " + hex(vendor) + ":" + hex(product);
        if (!vendor.empty() && !driver.empty())
            stats.gpu.name += " (" + driver + ")";
        // The source is in bytes; the shift turns 8589934592 into 8192 MiB. Drivers that do not
        // offer the file leave 0.
        stats.gpu.megsOfRam = ToNumber(FirstLine(device + "mem_info_vram_total")) >> 20;
        stats.gpu.driverVersion =
            driver.empty() ? std::string() : FirstLine(root + "sys/module/" + driver + "/version");
        // Cleared for each card, so that one without a connected output does not keep the mode of
        // the card before it.
        stats.gpu.videoModeDescription.clear();
        for (const std::string& entry : entries)
        {
            // The dash is part of the comparison so that "card1" does not claim the outputs of
            // "card10".
            if (entry.compare(0, cardName.size() + 1, cardName + "-") != 0 ||
                FirstLine(drm + entry + "/status") != "connected")
                continue;
            stats.gpu.videoModeDescription = FirstLine(drm + entry + "/modes");
            break;
        }
    }
    if (stats.gpu.name.empty() && queryGl)
        QueryGlStrings(stats.gpu.name, stats.gpu.driverVersion);
}
} // namespace

HardwareStats SurveyHardware(const HardwareSurveyOptions& options)
{
    // The sources are named without a leading slash and appended directly, so root must end in
    // one: "/tmp/tree" becomes "/tmp/tree/" and leads to "/tmp/tree/proc/cpuinfo". uname and CPUID
    // ignore root and describe the running machine.
    std::string root = options.root.empty() ? "/" : options.root;
    if (root.back() != '/')
        root += '/';
    HardwareStats stats;
    SurveySystem(root, stats);
    SurveyProcessor(root, stats);
    SurveyMemory(root, stats);
    SurveyAdapter(root, options.queryGl, stats);
    return stats;
}
