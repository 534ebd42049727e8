#pragma once

// The hardware survey: the machine's operating system, processor, memory and
// graphics adapter, taken once per run when the application is made, kept
// as one compact JSON text (logged at start-up, sent in the hardware
// report). The sources are the platform's (linux/hardwaresurvey.cpp); a
// source that is missing gives an empty text or 0, never a failure.

#include <cstdint>
#include <string>

struct HardwareStats
{
    struct
    {
        std::string name;
        std::string version;
        std::string architecture;
        std::string platformSpecific;
    } os;
    struct
    {
        std::string name;
        std::string manufacturer;
        std::string features;
        uint32_t numCores = 0;
        uint32_t clockSpeed = 0; // MHz
    } cpu;
    uint64_t megsOfRam = 0;
    struct
    {
        std::string name;
        uint64_t megsOfRam = 0;
        std::string driverVersion;
        std::string driverDate;
        std::string videoModeDescription;
        uint32_t refreshRate = 0;
    } gpu;
};

// The survey as JSON with no white space and members in this order:
// {"OS":{"name","version","architecture","platformSpecific"},
//  "CPU":{"name","manufacturer","features","numCores","clockSpeed"},
//  "RAM":{"megsOfRam"},
//  "GPU":{"name","megsOfRam","driverVersion","driverDate",
//         "videoModeDescription","refreshRate"}}.
// Texts that are not UTF-8 have each bad sequence replaced by U+FFFD; quotes,
// backslashes and control bytes are escaped as jq writes them, so the text
// is valid JSON of the full shape whatever the sources held.
std::string FormatHardwareStats(const HardwareStats& stats);

// The processor features of CPUID leaf 1 present in its ECX and EDX words:
// SSE (EDX 25), SSE2 (EDX 26), SSE3 (ECX 0), SSSE3 (ECX 9), SSE41 (ECX 19),
// SSE42 (ECX 20), AVX (ECX 28), joined by "," in that order.
std::string FormatProcessorFeatures(uint32_t ecx, uint32_t edx);

struct HardwareSurveyOptions
{
    // The folder the file sources are read under ("/" for the machine; tests
    // point it at fixtures). uname and CPUID always ask the running machine.
    std::string root = "/";
    // When /sys/class/drm names no adapter, ask GL for the adapter's
    // strings through a short surfaceless EGL context (no window, no X).
    bool queryGl = true;
};

// Surveys the machine.
HardwareStats SurveyHardware(const HardwareSurveyOptions& options);

// The survey of this machine as a new JSON text owned by the caller; never
// null here (a missing source only leaves its fields empty).
std::string* CollectHardwareStats();

// GL_RENDERER and GL_VERSION of a surfaceless EGL context of the default
// device; false (both empty) when there is none (egl/glstrings.cpp).
bool QueryGlStrings(std::string& renderer, std::string& version);
