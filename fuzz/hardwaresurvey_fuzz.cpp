// libFuzzer target: the hardware survey over source files of any content.
// The input is the texts of the survey's files, one after another, each
// ended by the two bytes 0, 1: cpuinfo, meminfo, the two os-release files,
// the cpufreq limit, and an adapter's vendor, device, memory, connector
// status and modes. The survey must never crash or touch memory out of
// bounds, and its text must be JSON of the full shape with sane numbers.
#include "systemlib/hardwaresurvey.h"

#include <jansson.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace
{
void Check(bool condition)
{
    if (!condition)
        abort();
}

const char* const kFiles[] = {
    "proc/cpuinfo",
    "proc/meminfo",
    "etc/os-release",
    "usr/lib/os-release",
    "sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq",
    "sys/class/drm/card0/device/vendor",
    "sys/class/drm/card0/device/device",
    "sys/class/drm/card0/device/mem_info_vram_total",
    "sys/class/drm/card0-DP-1/status",
    "sys/class/drm/card0-DP-1/modes",
};

// A folder of this process's own for the sources.
const std::string& Root()
{
    static const std::string root = [] {
        const char* base = getenv("TMPDIR");
        std::string folder = std::string(base && *base ? base : "/tmp") + "/survey_fuzz_" + std::to_string(getpid());
        std::filesystem::remove_all(folder);
        for (const char* file : kFiles)
            std::filesystem::create_directories(std::filesystem::path(folder + "/" + file).parent_path());
        return folder + "/";
    }();
    return root;
}

void Write(const std::string& path, const uint8_t* data, size_t size)
{
    FILE* file = fopen(path.c_str(), "wb");
    Check(file != nullptr);
    if (size)
        fwrite(data, 1, size, file);
    fclose(file);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& root = Root();
    size_t at = 0;
    for (const char* file : kFiles)
    {
        size_t end = at;
        while (end < size && !(data[end] == 0 && end + 1 < size && data[end + 1] == 1))
            ++end;
        Write(root + file, data + at, end - at);
        at = end < size ? end + 2 : size;
    }

    HardwareSurveyOptions options;
    options.root = root;
    options.queryGl = false;
    const HardwareStats stats = SurveyHardware(options);
    Check(stats.cpu.clockSpeed <= 1000000);
    const std::string text = FormatHardwareStats(stats);
    json_error_t error;
    json_t* json = json_loadb(text.data(), text.size(), JSON_ALLOW_NUL, &error);
    Check(json != nullptr);
    const char* const kMembers[] = {"OS", "CPU", "RAM", "GPU"};
    for (const char* member : kMembers)
        Check(json_is_object(json_object_get(json, member)));
    Check(json_is_integer(json_object_get(json_object_get(json, "CPU"), "numCores")));
    Check(json_is_integer(json_object_get(json_object_get(json, "CPU"), "clockSpeed")));
    json_decref(json);
    return 0;
}
