/*
 * Drives a Profiler through recordings, then checks the trace files it writes, byte for byte in
 * the simplest cases and otherwise by having Python's JSON reader list them back. A typical test
 * turns recording on with Toggle, opens and closes scopes, turns it off with a second Toggle,
 * which writes the file, and then inspects the result through Read. StacksAreSound replays the
 * events of each thread as a stack, so the multithreaded tests can judge a trace whose exact
 * interleaving they cannot predict. The fixture makes a fresh Profiler for each test and publishes
 * it in sProfiler. The metadata list and the scope counters outlive a test, so tests fill the list
 * anew and compare counters as differences.
 */
#include "systemlib/profiler.h"

#include "systemlib/envelope.h"
#include "systemlib/logger.h"
#include "systemlib/timer.h"

#include "support/tempfolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace
{
// Python reads the trace with its strict JSON reader and lists it back one
// record a line, texts as hex of their UTF-8 bytes:
//   M <key> <value> | B <tid> <ts> <name> <src_file> <src_line> | E <tid> <ts> <name>
const char* kTraceLister = R"PY(
import json, sys
with open(sys.argv[1], encoding='utf-8') as f:
    doc = json.load(f)
assert list(doc.keys()) == ['traceEvents']
hx = lambda s: 'x' + s.encode('utf-8').hex()
events = doc['traceEvents']
if events and events[0]['name'] == 'metadata' and events[0]['tid'] == 0:
    b, e = events[0], events[1]
    assert b['ph'] == 'B' and b['ts'] == 0 and e['ph'] == 'E' and e['ts'] == 100 and e['name'] == 'metadata'
    for k, v in b['args'].items():
        print('M', hx(k), hx(v))
    events = events[2:]
for ev in events:
    assert ev['cat'] == 'wildlorn' and ev['pid'] == 0
    if ev['ph'] == 'B':
        a = ev['args']
        print('B', ev['tid'], ev['ts'], hx(ev['name']), hx(a['src_file']), a['src_line'])
    else:
        assert ev['ph'] == 'E' and 'args' not in ev
        print('E', ev['tid'], ev['ts'], hx(ev['name']))
print('OK')
)PY";

// One B or E line of the listing. mFile and mLine are filled for begins and keep their defaults
// for ends, which carry no args in the trace.
struct TraceEvent
{
    char mPhase;
    uint32_t mTid;
    int64_t mTs;
    std::string mName;
    std::string mFile;
    uint32_t mLine = 0;
};

// A trace as read back. mValid turns true on the lister's final OK line together with exit status
// 0, so a failed assertion halfway leaves it false even though the events listed before it may be
// present. Check mValid before trusting the other members.
struct Trace
{
    bool mValid = false;
    std::string mError;
    std::vector<std::pair<std::string, std::string>> mMetadata;
    std::vector<TraceEvent> mEvents;
};

// Decoding starts at index 1 to skip the 'x' that the lister puts before the digits. That prefix
// keeps an empty text visible as a field: without it, the stream extraction in ReadTrace would
// skip the gap and take the next field instead. For example "x4142" gives "AB" and a bare "x"
// gives an empty string.
std::string FromHex(const std::string& text)
{
    std::string out;
    for (size_t i = 1; i + 1 < text.size(); i += 2)
        out += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
    return out;
}

// Collects all output before pclose, which waits for the child and delivers its wait status; zero
// means the command exited normally with code 0. If the pipe cannot be opened, status is -1 and
// the output is empty.
std::string RunCommand(const std::string& command, int& status)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
    {
        status = -1;
        return out;
    }
    char buffer[4096];
    size_t got;
    // Appending by length keeps zero bytes that a C string append would cut at.
    while ((got = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        out.append(buffer, got);
    status = pclose(pipe);
    return out;
}

// Turns a trace file into a Trace by running the lister on it and parsing its lines by their first
// field. Names travel as hex, so spaces and line breaks inside them cannot upset the splitting by
// line and field.
Trace ReadTrace(const TempFolder& folder, const std::string& path)
{
    const std::string script = folder / "list_trace.py";
    // The script is written once per folder and reused when a test reads several traces.
    if (!std::filesystem::exists(script))
        TempFolder::Write(script, kTraceLister);
    int status = 0;
    // Standard error is merged in so that a Python traceback ends up in mError, which the tests
    // print when a trace is not valid.
    const std::string out = RunCommand("python3 '" + script + "' '" + path + "' 2>&1", status);
    Trace trace;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line))
    {
        std::istringstream fields(line);
        std::string kind;
        fields >> kind;
        if (kind == "OK")
            trace.mValid = status == 0;
        else if (kind == "M")
        {
            std::string k, v;
            fields >> k >> v;
            trace.mMetadata.emplace_back(FromHex(k), FromHex(v));
        }
        else if (kind == "B" || kind == "E")
        {
            TraceEvent event;
            std::string name, file;
            event.mPhase = kind[0];
            fields >> event.mTid >> event.mTs >> name;
            event.mName = FromHex(name);
            // An end line stops after the name, so the two source fields may be extracted for
            // begins alone.
            if (event.mPhase == 'B')
            {
                fields >> file >> event.mLine;
                event.mFile = FromHex(file);
            }
            trace.mEvents.push_back(event);
        }
        else
            trace.mError += line + "\n";
    }
    return trace;
}

// Walks each thread's events as a stack; false when an end has no begin, an
// end's name differs from its begin, or the depth passes the fixed stack.
bool StacksAreSound(const Trace& trace, bool requireClosed, std::string& why)
{
    // State is kept per thread, because the file may hold the events of different threads in any
    // relative order. Time is likewise compared within one thread.
    std::map<uint32_t, std::vector<std::string>> stacks;
    std::map<uint32_t, int64_t> lastTs;
    for (const TraceEvent& e : trace.mEvents)
    {
        auto& stack = stacks[e.mTid];
        // Equal timestamps pass, since quick scopes can share a tick and the ends added at a write
        // share one time. The comma expression stores the reason and then returns false.
        if (lastTs.count(e.mTid) && e.mTs < lastTs[e.mTid])
            return why = "time went back", false;
        lastTs[e.mTid] = e.mTs;
        if (e.mPhase == 'B')
        {
            stack.push_back(e.mName);
            // The test comes after the push, so exactly kStackDepth open scopes are accepted and
            // one more is not.
            if (stack.size() > Profiler::kStackDepth)
                return why = "too deep", false;
        }
        else
        {
            if (stack.empty())
                return why = "end without begin", false;
            if (stack.back() != e.mName)
                return why = "end name differs", false;
            stack.pop_back();
        }
    }
    // Open scopes at the end of the trace are an error just for callers that ask for it.
    if (requireClosed)
        for (const auto& [tid, stack] : stacks)
            if (!stack.empty())
                return why = "scope left open", false;
    return true;
}

// Names no JSON writer may pass through unescaped.
const std::vector<std::string> kAwkwardNames = {
    "quote\"d",
    "back\\slash\\",
    "new\nline\r",
    "tab\there",
    "ctl\x01\x1f\x7f\b\f",
    "bad \xff\xfe utf8",
    "cut \xc3",
    "valid \xc3\xa9 \xf0\x9f\x98\x80",
    "",
    "}]},{\"name\":\"x",
    "overlong \xc0\xaf",
    "surrogate \xed\xa0\x80",
};

// What a JSON reader must give back for each awkward name.
std::string Expected(const std::string& name)
{
    // Bytes that are not valid UTF-8 must come back as U+FFFD, written here as ef bf bd. The
    // number of replacements matters: the two stray bytes ff fe give two, while the overlong pair
    // c0 af and the three-byte surrogate ed a0 80 give one each, as does a lead byte with its tail
    // missing.
    static const std::map<std::string, std::string> kReplaced = {
        {"bad \xff\xfe utf8", "bad \xef\xbf\xbd\xef\xbf\xbd utf8"},
        {"cut \xc3", "cut \xef\xbf\xbd"},
        {"overlong \xc0\xaf", "overlong \xef\xbf\xbd"},
        {"surrogate \xed\xa0\x80", "surrogate \xef\xbf\xbd"},
    };
    // Names outside the table must survive unchanged, including quotes, control characters and
    // valid multi-byte text.
    auto it = kReplaced.find(name);
    return it == kReplaced.end() ? name : it->second;
}

// Keys and values in turn, so entries 0 and 1 form the first pair. It sits at namespace scope
// because the callback is a plain function, and it keeps its content between tests: set it before
// installing FillMetadata.
std::vector<std::string> sMetadata;
// The context points to an int owned by the test and counts the calls, which shows how often the
// profiler asks for metadata.
void FillMetadata(void* context, std::vector<std::string>& out)
{
    *static_cast<int*>(context) += 1;
    out.insert(out.end(), sMetadata.begin(), sMetadata.end());
}

// The profiler is installed in sProfiler before the test body runs, which matters because
// ProfileScope is given no profiler by the tests. Scopes in a test body are destroyed before
// TearDown deletes it.
class ProfilerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InitializeTimerFrequency();
        // Any callback left from an earlier test is dropped first, since its context pointed to a
        // local variable that is gone.
        SetProfilerMetadataCallback(nullptr, nullptr);
        mProfiler = new Profiler();
        sProfiler = mProfiler;
    }
    void TearDown() override
    {
        delete mProfiler;
        // The fixture never resets sProfiler itself, so this holds only if the destructor does.
        EXPECT_EQ(sProfiler, nullptr);
        SetProfilerMetadataCallback(nullptr, nullptr);
    }
    // The default names the first file of a recording; rotation continues with profile_001.json,
    // profile_002.json and so on.
    std::string TracePath(const char* name = "profile.json")
    {
        return mFolder / (std::string("Vorn/Wildlorn/") + name);
    }
    Trace Read(const char* name = "profile.json") { return ReadTrace(mFolder, TracePath(name)); }

    TempFolder mFolder;
    Profiler* mProfiler = nullptr;
};
} // namespace

TEST_F(ProfilerTest, WritesOneLinePerEventWithTheSourceBaseName)
{
    // The two paths use different separators, and each must be reduced to the part after its last
    // one. The inner scope is destroyed first, so Render ends before Update in the expected text.
    mProfiler->Toggle();
    {
        ProfileScope outer("Update", "C:\\src\\game\\thing.cpp", 42);
        ProfileScope inner("Render", "/home/dev/source/render.cpp", 7);
    }
    mProfiler->Toggle();
    // Timestamps vary; every other byte is fixed.
    std::string text = TempFolder::Read(TracePath());
    // Each number after "ts": is replaced by T to make the text comparable. The key with its
    // quotes and colon is 5 characters long, so the digits begin at at + 5, and the search resumes
    // there after each replacement.
    for (size_t at = text.find("\"ts\":"); at != std::string::npos; at = text.find("\"ts\":", at + 5))
    {
        const size_t digits = text.find_first_not_of("0123456789", at + 5);
        EXPECT_GT(digits, at + 5);
        text.replace(at + 5, digits - (at + 5), "T");
    }
    // The kernel's thread id is what the trace must carry, not a std::thread::id.
    const std::string tid = std::to_string(gettid());
    const std::string head = "{\"cat\":\"wildlorn\",\"name\":";
    const std::string ids = ",\"pid\":0,\"tid\":" + tid + ",\"ts\":T,\"ph\":";
    // Commas stand between events and not after the last one, as strict JSON demands.
    EXPECT_EQ(text, "{\"traceEvents\":[\n" + head + "\"Update\"" + ids +
                        "\"B\",\"args\":{\"src_file\":\"thing.cpp\",\"src_line\":42}},\n" + head + "\"Render\"" + ids +
                        "\"B\",\"args\":{\"src_file\":\"render.cpp\",\"src_line\":7}},\n" + head + "\"Render\"" + ids +
                        "\"E\"},\n" + head + "\"Update\"" + ids + "\"E\"}\n]}\n");
}

TEST_F(ProfilerTest, EmptyRecordingWritesOpeningMetadataAndClosing)
{
    // With no events and no metadata callback the array must still be opened and closed.
    mProfiler->Toggle();
    mProfiler->Toggle();
    EXPECT_EQ(TempFolder::Read(TracePath()), "{\"traceEvents\":[\n]}\n");

    int calls = 0;
    sMetadata = {"Profiler_CurIndex", "1.50", "HWStats", "{'cpu':'x'}"};
    SetProfilerMetadataCallback(&FillMetadata, &calls);
    // The second recording reuses the same Profiler and must replace the file. The metadata
    // becomes the args of a begin at time 0 on thread 0, paired with an end at time 100 that has
    // no comma after it because no event follows.
    mProfiler->Toggle();
    mProfiler->Toggle();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(TempFolder::Read(TracePath()),
              "{\"traceEvents\":[\n"
              "{\"cat\":\"wildlorn\",\"name\":\"metadata\",\"pid\":0,\"tid\":0,\"ts\":0,\"ph\":\"B\",\n"
              "\"args\":{\n"
              "\"Profiler_CurIndex\":\"1.50\",\n"
              "\"HWStats\":\"{'cpu':'x'}\"\n"
              "}},\n"
              "{\"cat\":\"wildlorn\",\"name\":\"metadata\",\"pid\":0,\"tid\":0,\"ts\":100,\"ph\":\"E\"}\n"
              "]}\n");
}

TEST_F(ProfilerTest, AwkwardNamesAndMetadataStayValidJson)
{
    int calls = 0;
    sMetadata.clear();
    // Each awkward name is tried both at the end of a key and at the start of a value. The second
    // position matters for the cut sequence: its lone lead byte is then followed by a space, which
    // must survive the replacement.
    for (const std::string& name : kAwkwardNames)
    {
        sMetadata.push_back("key " + name);
        sMetadata.push_back(name + " value");
    }
    SetProfilerMetadataCallback(&FillMetadata, &calls);
    mProfiler->Toggle();
    for (const std::string& name : kAwkwardNames)
    {
        // The path mixes a quote with several backslashes; what follows the last backslash is
        // le.cpp.
        ProfileScope scope(name.c_str(), "dir\\we\"ird\\fi\\le.cpp", 3);
    }
    mProfiler->Toggle();

    const Trace trace = Read();
    ASSERT_TRUE(trace.mValid) << trace.mError;
    ASSERT_EQ(trace.mMetadata.size(), kAwkwardNames.size());
    ASSERT_EQ(trace.mEvents.size(), 2 * kAwkwardNames.size());
    // The scopes do not overlap, so the begin and end of name i are events 2 * i and 2 * i + 1.
    // Twelve names therefore give 24 events.
    for (size_t i = 0; i < kAwkwardNames.size(); ++i)
    {
        const std::string expected = Expected(kAwkwardNames[i]);
        EXPECT_EQ(trace.mMetadata[i].first, "key " + expected);
        EXPECT_EQ(trace.mMetadata[i].second, expected + " value");
        EXPECT_EQ(trace.mEvents[2 * i].mName, expected);
        EXPECT_EQ(trace.mEvents[2 * i].mFile, "le.cpp");
        EXPECT_EQ(trace.mEvents[2 * i + 1].mName, expected);
    }
}

TEST_F(ProfilerTest, OnlyValuesLongerThanTheLimitGoThroughTheEnvelope)
{
    int calls = 0;
    // The first value is one character over the limit and must be encoded, while the second is
    // exactly at it and must stay plain. The second consists of quotes, whose escapes make it
    // longer in the file, so the limit has to apply to the length before escaping.
    sMetadata = {"long", std::string(Profiler::kLongMetadataValue + 1, 'a'), "edge",
                 std::string(Profiler::kLongMetadataValue, '"')};
    SetProfilerMetadataCallback(&FillMetadata, &calls);
    mProfiler->Toggle();
    mProfiler->Toggle();
    const Trace trace = Read();
    ASSERT_TRUE(trace.mValid) << trace.mError;
    ASSERT_EQ(trace.mMetadata.size(), 2u);
    EXPECT_NE(trace.mMetadata[0].second, sMetadata[1]);
    // The encoded text is checked by decoding it, so the test does not depend on the exact
    // compressed bytes.
    EXPECT_EQ(DecodeAndUnzipString(trace.mMetadata[0].second), sMetadata[1]);
    EXPECT_EQ(trace.mMetadata[1].second, std::string(Profiler::kLongMetadataValue, '"'));
}

TEST_F(ProfilerTest, RecordingOffCreatesNoRecordAndCountsNothing)
{
    const size_t records = Profiler::GetThreadRecordCount();
    // A new thread is needed because the test's own thread may have gained a record in an earlier
    // test. The extra EndEvent has no begin and must not create one either.
    std::thread([&] {
        ProfileScope scope("idle", __FILE__, __LINE__);
        mProfiler->EndEvent();
    }).join();
    EXPECT_EQ(Profiler::GetThreadRecordCount(), records);
    EXPECT_EQ(mProfiler->GetEventCount(), 0u);
}

TEST_F(ProfilerTest, EndsWithoutAnOpenScopeAndScopesOpenedBeforeTheStartWriteNothing)
{
    ProfileScope before("before start", __FILE__, __LINE__);
    // The scope above opened while recording was off. Its destructor runs after the recording has
    // stopped, so the explicit EndEvent below stands in for a close during the recording.
    mProfiler->Start(false);
    mProfiler->EndEvent(); // closes "before start": no record of it exists
    mProfiler->EndEvent();
    {
        ProfileScope scope("inside", __FILE__, __LINE__);
    }
    // One more surplus end after a complete scope, to show that the stack is empty again and is
    // not driven below zero.
    mProfiler->EndEvent();
    mProfiler->Toggle();
    const Trace trace = Read();
    ASSERT_TRUE(trace.mValid) << trace.mError;
    ASSERT_EQ(trace.mEvents.size(), 2u);
    EXPECT_EQ(trace.mEvents[0].mName, "inside");
    EXPECT_EQ(trace.mEvents[1].mPhase, 'E');
    // One scope counts as one event here, although it puts a begin and an end into the file.
    EXPECT_EQ(mProfiler->GetEventCount(), 1u);
}

TEST_F(ProfilerTest, ScopesBeyondTheStackDepthAreRefusedAndTheirEndsIgnored)
{
    // The counter is static and may already be above zero from other tests, so the difference is
    // what gets checked.
    const uint64_t refusedBefore = Profiler::GetRefusedScopeCount();
    mProfiler->Toggle();
    const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        for (int i = 0; i < 20; ++i)
            n.push_back("scope " + std::to_string(i));
        return n;
    }();
    // The numbers here rest on a stack depth of 8: of 20 begins, scopes 0 to 7 are recorded and
    // the other 12 are refused.
    for (const std::string& name : names)
        mProfiler->BeginEvent(name.c_str(), __FILE__, __LINE__);
    // These 12 ends belong to the refused scopes. If they were matched with recorded ones instead,
    // the stack would be emptied too early.
    for (size_t i = 0; i < 12; ++i)
        mProfiler->EndEvent();
    mProfiler->BeginEvent("late", __FILE__, __LINE__); // still 8 deep: refused
    // The first of these 9 ends pairs with the refused "late" and the other 8 close scopes 7 down
    // to 0. Refusals total 12 + 1 = 13, and the file holds 8 begins and 8 ends.
    for (size_t i = 0; i < 9; ++i)
        mProfiler->EndEvent();
    mProfiler->Toggle();

    EXPECT_EQ(Profiler::GetRefusedScopeCount() - refusedBefore, 13u);
    const Trace trace = Read();
    ASSERT_TRUE(trace.mValid) << trace.mError;
    ASSERT_EQ(trace.mEvents.size(), 16u);
    for (size_t i = 0; i < 8; ++i)
    {
        EXPECT_EQ(trace.mEvents[i].mPhase, 'B');
        EXPECT_EQ(trace.mEvents[i].mName, names[i]);
        EXPECT_EQ(trace.mEvents[8 + i].mPhase, 'E');
        EXPECT_EQ(trace.mEvents[8 + i].mName, names[7 - i]);
    }
}

TEST_F(ProfilerTest, RotationWaitsForTheMainThreadsOutermostScope)
{
    int calls = 0;
    sMetadata = {"k", "v"};
    SetProfilerMetadataCallback(&FillMetadata, &calls);
    mProfiler->Toggle();
    auto workerScopes = [&] {
        std::thread([&] {
            // The bound is inclusive, so kRotateEventCount + 1 scopes are recorded and the limit
            // is surely passed. Each is an outermost scope, but of a worker thread, and must not
            // rotate the file.
            for (uint32_t i = 0; i <= Profiler::kRotateEventCount; ++i)
                ProfileScope scope("work", __FILE__, __LINE__);
        }).join();
    };
    workerScopes();
    EXPECT_EQ(mProfiler->GetFileIndex(), 0u);
    {
        ProfileScope outer("frame", __FILE__, __LINE__);
        {
            ProfileScope inner("inner", __FILE__, __LINE__);
        }
        EXPECT_EQ(mProfiler->GetFileIndex(), 0u) << "an inner scope must not rotate";
    }
    // Closing the outermost scope on this thread rotates: the index rises, recording goes on and
    // the event count starts again from zero.
    EXPECT_EQ(mProfiler->GetFileIndex(), 1u);
    EXPECT_TRUE(mProfiler->IsRecording());
    EXPECT_EQ(mProfiler->GetEventCount(), 0u);

    workerScopes();
    {
        ProfileScope frame("frame", __FILE__, __LINE__);
    }
    EXPECT_EQ(mProfiler->GetFileIndex(), 2u);
    mProfiler->Toggle();

    const Trace first = Read("profile.json");
    ASSERT_TRUE(first.mValid) << first.mError;
    EXPECT_EQ(first.mMetadata.size(), 1u);
    // The worker's scopes give two events each, and the 4 extra ones are the begins and ends of
    // outer and inner. The second file has one frame, hence 2 extra.
    EXPECT_EQ(first.mEvents.size(), 2u * (Profiler::kRotateEventCount + 1) + 4u);
    const Trace second = Read("profile_001.json");
    ASSERT_TRUE(second.mValid) << second.mError;
    EXPECT_TRUE(second.mMetadata.empty());
    EXPECT_EQ(second.mEvents.size(), 2u * (Profiler::kRotateEventCount + 1) + 2u);
    const Trace third = Read("profile_002.json");
    ASSERT_TRUE(third.mValid) << third.mError;
    // The stop comes directly after a rotation, so the third file has no events but must still be
    // valid JSON. Metadata goes into the first file alone, which is why the callback ran once.
    EXPECT_TRUE(third.mEvents.empty());
    EXPECT_EQ(calls, 1);
}

TEST_F(ProfilerTest, LoggerOpensTheLoggingScopeAndToggleLogsTheIndex)
{
    Logger logger;
    logger.SetConsoleThreshold(100);
    logger.OpenLogFile(mFolder / "log.txt", "");
    // The logger must be in place before the first Toggle, which may log the index. sLogger is
    // cleared again before the local logger is destroyed.
    sLogger = &logger;
    mProfiler->Toggle();
    logger.Log(LOG_INFO, LOG_GENERAL, "hello");
    mProfiler->Toggle();
    sLogger = nullptr;

    EXPECT_GT(mProfiler->GetStartProfileIndex(), 0.0f);
    EXPECT_GT(mProfiler->GetCurrentProfileIndex(), 0.0f);
    char line[64];
    snprintf(line, sizeof(line), "ProfileIndex:%.2f", mProfiler->GetStartProfileIndex());
    EXPECT_NE(TempFolder::Read(mFolder / "log.txt").find(line), std::string::npos);
    const Trace trace = Read();
    ASSERT_TRUE(trace.mValid) << trace.mError;
    // Two events are the begin and end around "hello". The profiler's own log lines must therefore
    // fall outside the recording.
    ASSERT_EQ(trace.mEvents.size(), 2u);
    EXPECT_EQ(trace.mEvents[0].mName, "Logging");
    EXPECT_EQ(trace.mEvents[0].mFile, "logger.cpp");
}

namespace
{
using ProfilerThreads = ProfilerTest;

// One frame of nested scopes, with names no JSON writer may pass unescaped.
void RecordFrame(int seed, uint64_t frame)
{
    // The seed shifts the choice of names so that threads differ. A frame records 1 + 3 * 2 = 7
    // scopes and is at most 3 deep; leaf closes before inner because locals are destroyed in
    // reverse order.
    ProfileScope outer(kAwkwardNames[(seed + frame) % kAwkwardNames.size()].c_str(), __FILE__, __LINE__);
    for (int i = 0; i < 3; ++i)
    {
        ProfileScope inner(kAwkwardNames[(seed + i) % kAwkwardNames.size()].c_str(), __FILE__, __LINE__);
        ProfileScope innermost("leaf", __FILE__, __LINE__);
    }
}

// The end events a written trace added for the scopes a thread had open at
// the write: its last events, all ends sharing the thread's latest timestamp.
size_t CountClosedAtTheWrite(const Trace& trace, uint32_t tid)
{
    // With the thread's events B at 1, B at 2, E at 9, E at 9 the walk from the back counts 2 and
    // stops at the begin. The size test comes first, so a thread without events gives 0 and back()
    // is not reached.
    std::vector<TraceEvent> own;
    for (const TraceEvent& e : trace.mEvents)
        if (e.mTid == tid)
            own.push_back(e);
    size_t closed = 0;
    while (closed < own.size() && own[own.size() - 1 - closed].mPhase == 'E' &&
           own[own.size() - 1 - closed].mTs == own.back().mTs)
        ++closed;
    return closed;
}

// Threads that each open nested scopes and stay inside them until released.
class ParkedThreads
{
public:
    // Returns once every thread has opened all its scopes, so a caller can write or rotate the
    // trace knowing exactly what is open.
    ParkedThreads(int count, std::vector<std::string> names) : mNames(std::move(names))
    {
        for (int t = 0; t < count; ++t)
            mThreads.emplace_back([this] {
                mTids.Push(static_cast<uint32_t>(gettid()));
                // Heap objects allow a number of scopes known only at run time and are not moved
                // when the vector grows.
                std::vector<std::unique_ptr<ProfileScope>> scopes;
                for (const std::string& name : mNames)
                    scopes.push_back(std::make_unique<ProfileScope>(name.c_str(), __FILE__, __LINE__));
                mInside.fetch_add(1);
                while (!mRelease.load())
                    std::this_thread::yield();
                // Popping from the back closes the scopes innermost first. Leaving this to the
                // vector's destructor would not guarantee that order.
                while (!scopes.empty())
                    scopes.pop_back();
            });
        while (mInside.load() < count)
            std::this_thread::yield();
    }
    ~ParkedThreads() { Release(); }
    // Can be called more than once: after the first call no thread is joinable, so the destructor
    // has nothing left to wait for.
    void Release()
    {
        mRelease.store(true);
        for (auto& t : mThreads)
            if (t.joinable())
                t.join();
    }
    std::vector<uint32_t> Tids() { return mTids.Take(); }

private:
    // The threads add their ids at the same time, hence the mutex. Each id is pushed before
    // mInside is raised, so the list is complete when the constructor returns; its order follows
    // the scheduler.
    struct Tids
    {
        void Push(uint32_t tid)
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mList.push_back(tid);
        }
        std::vector<uint32_t> Take()
        {
            std::lock_guard<std::mutex> lock(mMutex);
            return mList;
        }
        std::mutex mMutex;
        std::vector<uint32_t> mList;
    } mTids;
    std::vector<std::string> mNames;
    std::atomic<int> mInside{0};
    std::atomic<bool> mRelease{false};
    std::vector<std::thread> mThreads;
};
} // namespace

TEST_F(ProfilerThreads, ScopesOpenOnAnyThreadAreClosedWhenTheTraceIsWritten)
{
    mProfiler->Toggle();
    ParkedThreads workers(3, {"job", "step", "leaf"});
    {
        // As a script stopping the trace from inside the frame's update.
        ProfileScope frame("Update", __FILE__, __LINE__);
        ProfileScope script("script", __FILE__, __LINE__);
        // Stops and writes while this thread has 2 scopes open and each worker 3. The destructors
        // of frame and script run afterwards, with recording off, and must add nothing.
        mProfiler->Toggle();
    }
    const Trace trace = Read();
    ASSERT_TRUE(trace.mValid) << trace.mError;
    std::string why;
    EXPECT_TRUE(StacksAreSound(trace, true, why)) << why;
    EXPECT_EQ(CountClosedAtTheWrite(trace, static_cast<uint32_t>(gettid())), 2u);
    for (uint32_t tid : workers.Tids())
        EXPECT_EQ(CountClosedAtTheWrite(trace, tid), 3u) << tid;
    ASSERT_FALSE(trace.mEvents.empty());
    // Two scopes here and 3 on each of 3 workers make 11, and each has a begin and an end: 22
    // events.
    EXPECT_EQ(trace.mEvents.size(), 2u * (2 + 3 * 3));
}

TEST_F(ProfilerThreads, RotationClosesTheScopesOfOtherThreadsInBothFiles)
{
    mProfiler->Toggle();
    {
        ParkedThreads workers(2, {"long job", "step"});
        // Each pass is an outermost scope of the main thread, so the file can rotate at its end
        // while the workers stay inside theirs.
        for (uint32_t i = 0; i <= Profiler::kRotateEventCount; ++i)
            ProfileScope scope("frame", __FILE__, __LINE__);
        ASSERT_EQ(mProfiler->GetFileIndex(), 1u);
        // Their ends now fall in the next file, which never saw the begins.
    }
    {
        ProfileScope frame("frame", __FILE__, __LINE__);
    }
    mProfiler->Toggle();
    for (const char* name : {"profile.json", "profile_001.json"})
    {
        const Trace trace = Read(name);
        ASSERT_TRUE(trace.mValid) << trace.mError;
        std::string why;
        EXPECT_TRUE(StacksAreSound(trace, true, why)) << name << ": " << why;
    }
    // The workers' scopes were closed in the first file by the rotation, so their later ends must
    // be dropped and not written here.
    for (const TraceEvent& e : Read("profile_001.json").mEvents)
        EXPECT_EQ(e.mName, "frame") << "an end whose begin was in the first file";
}

TEST_F(ProfilerThreads, FourThreadsRecordWhileTheMainThreadWrites)
{
    // Each round the threads record until the main thread has written the
    // trace under them, at most kFrameCap frames, then wait for the next round:
    // what a trace holds stays bounded however slow the machine.
    constexpr int kThreads = 4, kRounds = 4;
    // A bounded round also ends when the main thread is slow: a thread then stops at 300 frames,
    // which is 2100 scopes.
    constexpr uint64_t kFrameCap = 300;
    std::atomic<int> round{0};
    std::atomic<int> written{0};
    std::atomic<uint64_t> frames[kThreads] = {};
    std::atomic<int> finished[kThreads] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int r = 1; r <= kRounds; ++r)
            {
                // Nobody records until the main thread has started the recording and raised round.
                while (round.load() < r)
                    std::this_thread::yield();
                for (uint64_t i = 0; i < kFrameCap && written.load() < r; ++i)
                {
                    RecordFrame(t, i);
                    frames[t].fetch_add(1);
                }
                finished[t].store(r);
            }
        });

    for (int r = 1; r <= kRounds; ++r)
    {
        mProfiler->Toggle(); // start: clears the threads' buffers
        uint64_t marks[kThreads];
        // The frame counters run on across rounds, so the progress of this round is measured from
        // these marks.
        for (int t = 0; t < kThreads; ++t)
            marks[t] = frames[t].load();
        round.store(r);
        // Waits for at least 3 new frames from each thread, so that all four appear in the trace.
        // The finished test ends the wait for a thread that has already used up its cap.
        for (int t = 0; t < kThreads; ++t)
            while (frames[t].load() < marks[t] + 3 && finished[t].load() < r)
                std::this_thread::yield();
        mProfiler->Toggle(); // stop and write while the threads go on
        // Raised only after the write, so threads may be inside scopes during it. StacksAreSound
        // below then checks that those were closed properly.
        written.store(r);
        const Trace trace = Read();
        ASSERT_TRUE(trace.mValid) << trace.mError;
        std::string why;
        EXPECT_TRUE(StacksAreSound(trace, true, why)) << why;
        std::map<uint32_t, int> perThread;
        for (const TraceEvent& e : trace.mEvents)
            ++perThread[e.mTid];
        EXPECT_EQ(perThread.size(), static_cast<size_t>(kThreads));
        // All threads must be idle before the next Toggle clears their buffers.
        for (int t = 0; t < kThreads; ++t)
            while (finished[t].load() < r)
                std::this_thread::yield();
    }
    for (auto& t : threads)
        t.join();
}

TEST_F(ProfilerThreads, ThreeThreadsBalancePerThreadAndPassJsonTool)
{
    mProfiler->Toggle();
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i)
            {
                // The names live at namespace scope, so the pointers passed here outlast the
                // threads that recorded them.
                ProfileScope outer(kAwkwardNames[(t + i) % kAwkwardNames.size()].c_str(), __FILE__, __LINE__);
                ProfileScope inner(kAwkwardNames[(t * 7 + i) % kAwkwardNames.size()].c_str(), __FILE__, __LINE__);
            }
        });
    for (auto& t : threads)
        t.join();
    mProfiler->Toggle();

    int status = -1;
    // A second, independent pass over the file: json.tool exits with a nonzero status when it
    // cannot parse its input. Its output is discarded.
    RunCommand("python3 -m json.tool '" + TracePath() + "' > /dev/null 2>&1", status);
    EXPECT_EQ(status, 0);
    const Trace trace = Read();
    ASSERT_TRUE(trace.mValid) << trace.mError;
    std::string why;
    EXPECT_TRUE(StacksAreSound(trace, true, why)) << why;
    std::map<uint32_t, int> begins;
    // The comparison adds 1 for a begin and 0 for an end. With 200 passes of two scopes, each
    // thread must reach 400.
    for (const TraceEvent& e : trace.mEvents)
        begins[e.mTid] += e.mPhase == 'B';
    ASSERT_EQ(begins.size(), 3u);
    for (const auto& [tid, count] : begins)
        EXPECT_EQ(count, 400);
}
