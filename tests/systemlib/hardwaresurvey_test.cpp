// The hardware survey over fixture roots and over this machine, its text
// checked by jq: members in order at every level, nothing jq would write
// differently, texts with quotes, control bytes and broken UTF-8 still JSON.

#include "systemlib/hardwaresurvey.h"

#include "support/tempfolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>

namespace
{
struct JqResult
{
    // The wait status from pclose, not a plain exit code: 0 for a clean exit, 256 when jq exits
    // with 1, and -1 if the pipe could not be opened.
    int status;
    std::string output;
};

// Runs jq with the arguments over the text.
JqResult Jq(const std::string& arguments, const std::string& text)
{
    TempFolder folder(false);
    // The text travels in a file, so its quotes and control bytes never meet the shell. The
    // arguments do, which is why callers put filters in single quotes.
    TempFolder::Write(folder / "in.json", text);
    // The slash binds tighter than the plus, so the file path is joined first. Error output is
    // merged in to appear in failure messages.
    const std::string command = "jq " + arguments + " " + folder / "in.json" + " 2>&1";
    JqResult result{-1, ""};
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return result;
    char buffer[4096];
    size_t n;
    // Appending by count rather than as a C string keeps NUL bytes, which one of the odd texts
    // below contains.
    while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        result.output.append(buffer, n);
    result.status = pclose(pipe);
    return result;
}

// The whole shape: members in order, strings and numbers where they belong.
const char* const kShape =
    "-e '(keys_unsorted == [\"OS\",\"CPU\",\"RAM\",\"GPU\"])"
    " and (.OS | keys_unsorted == [\"name\",\"version\",\"architecture\",\"platformSpecific\"])"
    " and (.CPU | keys_unsorted == [\"name\",\"manufacturer\",\"features\",\"numCores\",\"clockSpeed\"])"
    " and (.RAM | keys_unsorted == [\"megsOfRam\"])"
    " and (.GPU | keys_unsorted == [\"name\",\"megsOfRam\",\"driverVersion\",\"driverDate\","
    "\"videoModeDescription\",\"refreshRate\"])"
    " and ([.OS[], .CPU.name, .CPU.manufacturer, .CPU.features, .GPU.name, .GPU.driverVersion, "
    ".GPU.driverDate,"
    " .GPU.videoModeDescription] | all(type == \"string\"))"
    " and ([.CPU.numCores, .CPU.clockSpeed, .RAM.megsOfRam, .GPU.megsOfRam, .GPU.refreshRate]"
    " | all(type == \"number\" and . >= 0 and . == floor))'";

void ExpectValidShape(const std::string& text)
{
    // The -e switch makes jq exit with nonzero status when the filter yields false or null, so the
    // status alone carries the verdict. Comparing whole key arrays rejects extra and missing
    // members as well as reordered ones.
    const JqResult shape = Jq(kShape, text);
    EXPECT_EQ(shape.status, 0) << shape.output << "\n" << text;
    // jq writes back exactly the same bytes: no white space, escapes as jq's.
    const JqResult compact = Jq("-c .", text);
    EXPECT_EQ(compact.status, 0);
    // The newline is jq's own, so the survey text itself must end without one.
    EXPECT_EQ(compact.output, text + "\n");
}

std::string SurveyOf(const std::string& root)
{
    HardwareSurveyOptions options;
    options.root = root;
    // With GL queries off, the result rests on the files below root, apart from what uname and
    // CPUID report for the running machine.
    options.queryGl = false;
    return FormatHardwareStats(SurveyHardware(options));
}

// A machine of fixture files under a root.
class FixtureRoot
{
public:
    void Write(const std::string& relative, const std::string& text) { TempFolder::Write(mRoot / relative, text); }
    // The target is stored as given and need not exist. The driver links below dangle on purpose:
    // the last component of the target is enough to name the driver.
    void Link(const std::string& target, const std::string& relative)
    {
        std::filesystem::create_directories(std::filesystem::path(mRoot / relative).parent_path());
        std::filesystem::create_symlink(target, mRoot / relative);
    }
    const std::string& Path() const { return mRoot.Path(); }

private:
    TempFolder mRoot{false};
};

TEST(HardwareSurvey, FixtureSourcesFillEveryField)
{
    FixtureRoot root;
    // PRETTY_NAME is preferred to NAME, and its escaped inner quotes must come out as plain
    // quotes.
    root.Write("etc/os-release", "NAME=\"Plain\"\nPRETTY_NAME=\"Fixture \\\"OS\\\" 1.0\"\nID=fixture\n");
    // The first processor's model name is kept, not "second". Without core ids the count comes
    // from "cpu cores", and 3400.499 MHz rounds to 3400.
    root.Write("proc/cpuinfo", "processor\t: 0\nvendor_id\t: GenuineFixture\nmodel name\t: Fixture CPU @ 3.40GHz\n"
                               "cpu MHz\t\t: 3400.499\ncpu cores\t: 8\n\nprocessor\t: 1\nmodel name\t: second\n");
    // 16323012 kB / 1024 is about 15940.4, reported as 15940 megabytes.
    root.Write("proc/meminfo", "MemTotal:       16323012 kB\nMemFree:         1000 kB\n");
    // Two adapters: the one listed last (card10 after card2) is reported.
    root.Write("sys/class/drm/card2/device/vendor", "0x8086\n");
    root.Write("sys/class/drm/card2/device/device", "0x3e92\n");
    root.Link("../../../bus/pci/drivers/i915", "sys/class/drm/card2/device/driver");
    root.Write("sys/class/drm/card2-HDMI-A-1/status", "connected\n");
    root.Write("sys/class/drm/card2-HDMI-A-1/modes", "1920x1080\n1280x720\n");
    // Card numbers are compared as numbers; sorted as text, card10 would come before card2 and the
    // wrong adapter would be reported.
    root.Write("sys/class/drm/card10/device/vendor", "0x1002\n");
    root.Write("sys/class/drm/card10/device/device", "0x73bf\n");
    // This one is in bytes: 17163091968 / 1048576 = 16368 megabytes.
    root.Write("sys/class/drm/card10/device/mem_info_vram_total", "17163091968\n");
    root.Link("../../../bus/pci/drivers/amdgpu", "sys/class/drm/card10/device/driver");
    // The driver version is looked up under the module named by the driver link, so the two names
    // have to match.
    root.Write("sys/module/amdgpu/version", "6.1.0\n");
    // Comes before DP-2 but is disconnected, so its 800x600 must be passed over for the mode of
    // the connected output.
    root.Write("sys/class/drm/card10-DP-1/status", "disconnected\n");
    root.Write("sys/class/drm/card10-DP-1/modes", "800x600\n");
    root.Write("sys/class/drm/card10-DP-2/status", "connected\n");
    root.Write("sys/class/drm/card10-DP-2/modes", "2560x1440\n");
    // A render node is not a card entry; its vendor must not show up in the result.
    root.Write("sys/class/drm/renderD128/device/vendor", "0x9999\n");

    const std::string text = SurveyOf(root.Path());
    ExpectValidShape(text);
    const JqResult fields = Jq("-c '[.OS.name, .CPU.name, .CPU.manufacturer, .CPU.numCores, .CPU.clockSpeed,"
                               " .RAM.megsOfRam, .GPU.name, .GPU.megsOfRam, .GPU.driverVersion,"
                               " .GPU.videoModeDescription, .GPU.driverDate, .GPU.refreshRate]'",
                               text);
    // The vendor and device ids lose their 0x prefix in the name. Driver date and refresh rate
    // have no source in the fixture and stay at their empty values.
    EXPECT_EQ(fields.output, "[\"Fixture \\\"OS\\\" 1.0\",\"Fixture CPU @ 3.40GHz\",\"GenuineFixture\",8,3400,15940,"
                             "\"PCI 1002:73bf (amdgpu)\",16368,\"6.1.0\",\"2560x1440\",\"\",0]\n");

    // The cpufreq limit wins over the current clock.
    root.Write("sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq", "4500000\n");
    // cpufreq counts in kHz, so 4500000 becomes 4500 MHz and replaces the 3400 from cpuinfo.
    EXPECT_EQ(Jq("'.CPU.clockSpeed'", SurveyOf(root.Path())).output, "4500\n");
}

// A cpuinfo of the given sockets, cores per socket and threads per core.
std::string CpuInfo(int sockets, int cores, int threads, bool ids = true)
{
    std::string text;
    // Numbering runs on across sockets, and threads are the outer loop, so two threads of one core
    // are not neighbours in the text.
    int processor = 0;
    for (int s = 0; s < sockets; ++s)
        for (int t = 0; t < threads; ++t)
            for (int c = 0; c < cores; ++c)
            {
                text += "processor\t: " + std::to_string(processor++) + "\n";
                // Core ids step by two and restart in each socket. A count based on the highest
                // id, or on core ids without their socket, would therefore be wrong; distinct
                // pairs of socket and core are what matter.
                if (ids)
                    text += "physical id\t: " + std::to_string(s) + "\nsiblings\t: " + std::to_string(cores * threads) +
                            "\ncore id\t\t: " + std::to_string(c * 2) + "\ncpu cores\t: " + std::to_string(cores) +
                            "\n";
                text += "\n";
            }
    return text;
}

TEST(HardwareSurvey, CoresAreCountedOverEverySocket)
{
    // The first case lists 16 processors but just 8 distinct socket and core pairs. In the last
    // one the socket is unknown, and two processors sharing core id 0 still count as one core.
    const struct
    {
        const char* label;
        std::string cpuinfo;
        int cores;
    } cases[] = {
        {"two sockets of four cores, two threads each", CpuInfo(2, 4, 2), 8},
        {"one socket of six cores", CpuInfo(1, 6, 1), 6},
        {"four sockets of one core", CpuInfo(4, 1, 1), 4},
        {"no core ids: one core per processor", CpuInfo(1, 3, 1, false), 3},
        {"a core id without a socket", "processor\t: 0\ncore id\t: 0\n\nprocessor\t: 1\ncore id\t: 0\n", 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        FixtureRoot root;
        root.Write("proc/cpuinfo", c.cpuinfo);
        EXPECT_EQ(Jq("'.CPU.numCores'", SurveyOf(root.Path())).output, std::to_string(c.cores) + "\n");
    }
}

TEST(HardwareSurvey, AClockSpeedOutsideWhatAProcessorRunsAtIsLeftOut)
{
    // Speeds round to the nearest MHz, so 3400.5 gives 3401 and 0.2 gives 0. Infinite, NaN and
    // oversized values have to be caught before conversion, since turning a floating value that
    // does not fit into an integer is undefined in C++.
    const struct
    {
        const char* mhz;    // cpuinfo's
        const char* maxKHz; // cpufreq's, or null
        const char* speed;
    } cases[] = {
        {"3400.5", nullptr, "3401"},    {"4294967296", nullptr, "0"},
        {"5e9", nullptr, "0"},          {"-3400", nullptr, "0"},
        {"inf", nullptr, "0"},          {"nan", nullptr, "0"},
        {"1e400", nullptr, "0"},        {"0.2", nullptr, "0"},
        {"3400", "5000000000000", "0"}, {"3400", "18446744073709551615", "0"},
        {"3400", "2400000", "2400"},
    };
    // A cpufreq limit that is out of range gives 0 and does not fall back to the 3400 of cpuinfo,
    // while a plausible one wins even when lower, as 2400000 kHz does.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.mhz) + " " + (c.maxKHz ? c.maxKHz : "-"));
        FixtureRoot root;
        root.Write("proc/cpuinfo", std::string("processor\t: 0\ncpu MHz\t\t: ") + c.mhz + "\n");
        if (c.maxKHz)
            root.Write("sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq", std::string(c.maxKHz) + "\n");
        EXPECT_EQ(Jq("'.CPU.clockSpeed'", SurveyOf(root.Path())).output, std::string(c.speed) + "\n");
    }
}

TEST(HardwareSurvey, OddTextsStillGiveValidJsonOfTheFullShape)
{
    const struct
    {
        const char* label;
        // Goes into the fixture without surrounding quotes, so quotes and backslashes inside it
        // are ordinary characters. The NUL case passes its length, 7, because a plain literal
        // would end at the NUL.
        std::string raw;
        // Differs from raw for broken UTF-8 alone: the stray bytes ff and fe each become one
        // U+FFFD, while the cut-off sequence e2 82 becomes a single one.
        std::string readBack; // what jq reads back
    } cases[] = {
        {"quotes and backslashes", "say \"hi\" \\ there", "say \"hi\" \\ there"},
        {"control bytes", "tab\there\x01\x1f\x7f", "tab\there\x01\x1f\x7f"},
        {"a NUL byte", std::string("nul\0end", 7), std::string("nul\0end", 7)},
        {"broken UTF-8", "bad \xff\xfe and \xe2\x82", "bad \xef\xbf\xbd\xef\xbf\xbd and \xef\xbf\xbd"},
        {"good UTF-8", "caf\xc3\xa9 \xf0\x9f\x98\x80", "caf\xc3\xa9 \xf0\x9f\x98\x80"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        FixtureRoot root;
        root.Write("etc/os-release", "PRETTY_NAME=" + c.raw + "\n");
        root.Write("proc/cpuinfo", "model name\t: " + c.raw + "\nvendor_id\t: " + c.raw + "\n");
        const std::string text = SurveyOf(root.Path());
        ExpectValidShape(text);
        // With -j jq prints the decoded string without quotes or a newline, so the output can be
        // compared byte for byte.
        for (const char* field : {".OS.name", ".CPU.name", ".CPU.manufacturer"})
            EXPECT_EQ(Jq(std::string("-j '") + field + "'", text).output, c.readBack) << field;
    }
}

TEST(HardwareSurvey, MissingSourcesGiveEmptyTextsAndZeros)
{
    FixtureRoot root;
    // The root holds no files at all, yet the survey must still produce each member instead of
    // dropping those it can't fill.
    const std::string text = SurveyOf(root.Path());
    ExpectValidShape(text);
    EXPECT_EQ(Jq("-c '[.OS.name, .CPU.name, .CPU.manufacturer, .CPU.numCores, .CPU.clockSpeed, .RAM.megsOfRam,"
                 " .GPU.name, .GPU.megsOfRam, .GPU.driverVersion, .GPU.videoModeDescription]'",
                 text)
                  .output,
              "[\"\",\"\",\"\",0,0,0,\"\",0,\"\",\"\"]\n");
    // uname and CPUID always answer for the running machine.
    EXPECT_EQ(Jq("-e '.OS.version != \"\" and .OS.architecture != \"\"'", text).status, 0);

    // /usr/lib/os-release stands in for a missing /etc/os-release.
    root.Write("usr/lib/os-release", "NAME='Fallback OS'\n");
    // Also covers single-quoted values, and NAME being used when there is no PRETTY_NAME.
    EXPECT_EQ(Jq("-j '.OS.name'", SurveyOf(root.Path())).output, "Fallback OS");
}

TEST(HardwareSurvey, ProcessorFeaturesFollowTheCpuidBits)
{
    // The arguments are the ECX and EDX feature words of CPUID leaf 1, in that order.
    EXPECT_EQ(FormatProcessorFeatures(0, 0), "");
    // Names come out in a fixed order, not by argument: SSE3 is set in the first word but follows
    // SSE and SSE2 from the second.
    EXPECT_EQ(FormatProcessorFeatures(1u << 0, (1u << 25) | (1u << 26)), "SSE,SSE2,SSE3");
    EXPECT_EQ(
        FormatProcessorFeatures((1u << 0) | (1u << 9) | (1u << 19) | (1u << 20) | (1u << 28), (1u << 25) | (1u << 26)),
        "SSE,SSE2,SSE3,SSSE3,SSE41,SSE42,AVX");
    // Each bit stands for itself; AVX does not bring in the SSE names.
    EXPECT_EQ(FormatProcessorFeatures(1u << 28, 0), "AVX");
}

TEST(HardwareSurvey, ThisMachinesFeaturesAreItsCpuinfoFlags)
{
    const std::string cpuinfo = TempFolder::Read("/proc/cpuinfo");
    // The leading newline ties the match to the start of a line, so a longer key that merely ends
    // in "flags" is not taken.
    const size_t at = cpuinfo.find("\nflags");
    ASSERT_NE(at, std::string::npos) << "no flags line in /proc/cpuinfo";
    // Cuts out the text between the colon and the end of that line. The search for the end starts
    // at at + 1 because at itself is the newline that opens the match.
    std::istringstream flagsLine(
        cpuinfo.substr(cpuinfo.find(':', at) + 1, cpuinfo.find('\n', at + 1) - cpuinfo.find(':', at) - 1));
    // Flags are kept as whole words, so "sse" is not found merely because "sse2" is there.
    std::set<std::string> flags;
    for (std::string flag; flagsLine >> flag;)
        flags.insert(flag);
    // Listed in the order the survey writes them, since the expected text is built by walking this
    // table. The kernel reports SSE3 as "pni".
    const std::pair<const char*, const char*> names[] = {{"sse", "SSE"},     {"sse2", "SSE2"},    {"pni", "SSE3"},
                                                         {"ssse3", "SSSE3"}, {"sse4_1", "SSE41"}, {"sse4_2", "SSE42"},
                                                         {"avx", "AVX"}};
    std::string expected;
    for (const auto& [flag, name] : names)
        if (flags.count(flag))
            expected += (expected.empty() ? "" : ",") + std::string(name);

    const std::string text = SurveyOf("/");
    ExpectValidShape(text);
    EXPECT_EQ(Jq("-j '.CPU.features'", text).output, expected);
}

TEST(HardwareSurvey, TheMachineSurveyIsOneCompactJsonText)
{
    // The call hands over a heap string that the caller must free, hence the unique_ptr. The null
    // check is an ASSERT because the next line dereferences it.
    std::unique_ptr<std::string> text(CollectHardwareStats());
    ASSERT_NE(text, nullptr);
    ExpectValidShape(*text);
}
} // namespace
