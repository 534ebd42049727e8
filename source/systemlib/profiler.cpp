#include "systemlib/profiler.h"

#include "systemlib/criticalsection.h"
#include "systemlib/envelope.h"
#include "systemlib/logger.h"
#include "systemlib/mutex.h"
#include "systemlib/thread.h"
#include "systemlib/userfolders.h"
#include "systemlib/utf8.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

Profiler* sProfiler = nullptr;

namespace
{
// One per thread that ever recorded a scope. The owning thread appends under
// mLock and the writer reads under it, so a trace can be written while other
// threads go on recording without either side seeing a vector mid-growth.
struct ProfilerThreadData
{
    CriticalSection mLock;
    ProfileEvent mStack[Profiler::kStackDepth];
    uint32_t mDepth = 0;
    // Scopes refused for depth that are still open; their ends are ignored.
    uint32_t mRefused = 0;
    uint32_t mThreadIndex = 0;
    uint32_t mThreadId = 0;
    std::vector<ProfileEvent> mEvents;
};

// The records stay for the life of the process (a start keeps them), so the
// list is never destroyed: a thread may still record during static teardown.
std::vector<ProfilerThreadData*>& ThreadRecords()
{
    static auto* sRecords = new std::vector<ProfilerThreadData*>();
    return *sRecords;
}

thread_local ProfilerThreadData* tThreadData = nullptr;
std::atomic<uint64_t> sRefusedScopes{0};

ProfilerMetadataCallback sMetadataCallback = nullptr;
void* sMetadataContext = nullptr;

constexpr uint32_t kProfileIndexIncrements = 2097152;
constexpr const char* kCategory = "wildlorn";

uint32_t CurrentThreadId()
{
    return GetCurrentThreadNumber();
}

ProfilerThreadData* GetThreadData()
{
    if (tThreadData)
        return tThreadData;
    auto* data = new ProfilerThreadData();
    data->mThreadId = CurrentThreadId();
    {
        ScopedMutex guard(GetProfilerMutex());
        auto& records = ThreadRecords();
        data->mThreadIndex = static_cast<uint32_t>(records.size());
        records.push_back(data);
    }
    tThreadData = data;
    return data;
}

// Compilers here write "/" in __FILE__; paths handed over from data may use "\".
const char* BaseName(const char* path)
{
    if (!path)
        return "";
    const char* base = path;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/')
            base = p + 1;
    return base;
}

// Scope names come from scripts and metadata from the hardware survey, so any
// byte may turn up: quotes, backslashes and control bytes are escaped and
// malformed UTF-8 becomes U+FFFD, keeping the file valid JSON.
void AppendJsonString(std::string& out, const char* text)
{
    out += '"';
    const size_t length = text ? strlen(text) : 0;
    size_t i = 0;
    while (i < length)
    {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80)
        {
            uint32_t codePoint;
            bool valid;
            const size_t used = DecodeUtf8(text + i, length - i, codePoint, valid);
            if (valid)
                out.append(text + i, used);
            else
                out += "\\ufffd";
            i += used;
            continue;
        }
        if (c == '"' || c == '\\')
        {
            out += '\\';
            out += static_cast<char>(c);
        }
        else if (c < 0x20)
        {
            static const char kControls[] = "\b\f\n\r\t";
            static const char kLetters[] = "bfnrt";
            const char* named = strchr(kControls, c);
            char escaped[8];
            if (named)
                snprintf(escaped, sizeof(escaped), "\\%c", kLetters[named - kControls]);
            else
                snprintf(escaped, sizeof(escaped), "\\u%04x", c);
            out += escaped;
        }
        else
            out += static_cast<char>(c);
        ++i;
    }
    out += '"';
}

void AppendEvent(std::string& out, const ProfileEvent& event)
{
    char number[64];
    out += "{\"cat\":\"";
    out += kCategory;
    out += "\",\"name\":";
    AppendJsonString(out, event.mName.c_str());
    snprintf(number, sizeof(number), ",\"pid\":0,\"tid\":%" PRIu32 ",\"ts\":%" PRId64 ",\"ph\":\"%c\"", event.mThreadId,
             event.mTimestamp, event.mPhase);
    out += number;
    if (event.mPhase == 'B')
    {
        out += ",\"args\":{\"src_file\":";
        AppendJsonString(out, event.mSourceFile);
        snprintf(number, sizeof(number), ",\"src_line\":%" PRIu32 "}", event.mSourceLine);
        out += number;
    }
    out += '}';
}

void AppendMetadata(std::string& out, const std::vector<std::string>& pairs)
{
    out += "{\"cat\":\"wildlorn\",\"name\":\"metadata\",\"pid\":0,\"tid\":0,\"ts\":0,\"ph\":\"B\",\n\"args\":{";
    bool firstPair = true;
    for (size_t i = 0; i + 1 < pairs.size(); i += 2)
    {
        out += firstPair ? "\n" : ",\n";
        firstPair = false;
        AppendJsonString(out, pairs[i].c_str());
        out += ':';
        const std::string& value = pairs[i + 1];
        std::string envelope;
        // Should compression fail (it logs why), the value itself still makes a valid file.
        if (value.size() > Profiler::kLongMetadataValue && ZipAndEncodeString(value.c_str(), envelope))
            AppendJsonString(out, envelope.c_str());
        else
            AppendJsonString(out, value.c_str());
    }
    out += "\n}},\n{\"cat\":\"wildlorn\",\"name\":\"metadata\",\"pid\":0,\"tid\":0,\"ts\":100,\"ph\":\"E\"}";
}
} // namespace

void SetProfilerMetadataCallback(ProfilerMetadataCallback callback, void* context)
{
    ScopedMutex guard(GetProfilerMutex());
    sMetadataCallback = callback;
    sMetadataContext = context;
}

Profiler::Profiler()
{
    sProfiler = nullptr;
    mStartProfileIndex = MeasureProfileIndex();
    mCurrentProfileIndex = mStartProfileIndex;
}

Profiler::~Profiler()
{
    if (mRecording.load())
    {
        mRecording.store(false);
        WriteFile();
    }
    if (sProfiler == this)
        sProfiler = nullptr;
}

float Profiler::MeasureProfileIndex()
{
    Timer timer;
    for (uint32_t i = 0; i < kProfileIndexIncrements; ++i)
        mCounter = mCounter + 1;
    return static_cast<float>(timer.GetElapsedSeconds() * 1000.0);
}

int64_t Profiler::NowMicroseconds() const
{
    return static_cast<int64_t>(mTimer.GetElapsedSeconds() * 1000000.0);
}

void Profiler::RecordBegin(const char* name, const char* sourceFile, uint32_t line)
{
    const char* base = BaseName(sourceFile);
    ProfilerThreadData* data = GetThreadData();
    ScopedCriticalSection lock(&data->mLock);
    // The stack is fixed; scripts can nest without bound, so deeper scopes are
    // refused and counted, and the same number of later ends is ignored.
    if (data->mDepth >= kStackDepth)
    {
        ++data->mRefused;
        sRefusedScopes.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    mEventCount.fetch_add(1, std::memory_order_relaxed);
    ProfileEvent& event = data->mStack[data->mDepth++];
    event.mName = name ? name : "";
    event.mThreadId = data->mThreadId;
    event.mTimestamp = NowMicroseconds();
    event.mPhase = 'B';
    event.mSourceFile = base;
    event.mSourceLine = line;
    data->mEvents.push_back(event);
}

void Profiler::RecordEnd()
{
    ProfilerThreadData* data = tThreadData;
    if (!data)
        return;
    {
        ScopedCriticalSection lock(&data->mLock);
        if (data->mRefused > 0)
        {
            --data->mRefused;
            return;
        }
        if (data->mDepth == 0)
            return;
        ProfileEvent& event = data->mStack[--data->mDepth];
        event.mPhase = 'E';
        event.mTimestamp = NowMicroseconds();
        data->mEvents.push_back(event);
        if (data->mDepth != 0)
            return;
    }
    if (mEventCount.load(std::memory_order_relaxed) > kRotateEventCount &&
        data->mThreadId == mMainThreadId.load(std::memory_order_relaxed))
        Rotate();
}

void Profiler::Start(bool nextFile)
{
    ScopedMutex guard(GetProfilerMutex());
    mCurrentProfileIndex = MeasureProfileIndex();
    mMainThreadId.store(CurrentThreadId());
    // Every record is held while the events are cleared and the time base is
    // restarted, so no thread appends to a vector being cleared or stamps an
    // event against a half-reset timer.
    auto& records = ThreadRecords();
    for (ProfilerThreadData* data : records)
        data->mLock.Lock();
    for (ProfilerThreadData* data : records)
    {
        data->mDepth = 0;
        data->mRefused = 0;
        data->mEvents.clear();
    }
    mEventCount.store(0);
    mFileIndex = nextFile ? mFileIndex + 1 : 0;
    mTimer.Reset();
    mRecording.store(true);
    for (auto it = records.rbegin(); it != records.rend(); ++it)
        (*it)->mLock.Unlock();
}

void Profiler::Rotate()
{
    ScopedMutex guard(GetProfilerMutex());
    mRecording.store(false);
    WriteFile();
    Start(true);
}

void Profiler::Toggle()
{
    ScopedMutex guard(GetProfilerMutex());
    if (!mRecording.load())
    {
        LogMessage(LOG_INFO, LOG_GENERAL, "ProfileIndex:%.2f", mStartProfileIndex);
        Start(false);
    }
    else
    {
        mRecording.store(false);
        WriteFile();
    }
}

std::string Profiler::GetFilePath() const
{
    std::string path = GetUserDataPath();
    while (!path.empty() && (path.back() == '/' || path.back() == '\\'))
        path.pop_back();
    if (mFileIndex == 0)
        return path + "/profile.json";
    char name[32];
    snprintf(name, sizeof(name), "/profile_%03u.json", mFileIndex);
    return path + name;
}

void Profiler::WriteFile()
{
    ScopedMutex guard(GetProfilerMutex());
    const std::string path = GetFilePath();
    // On a first run the user folder may not exist yet.
    CreateFoldersForFile(path);
    FILE* file = FOpen(path.c_str(), "wt");
    if (!file)
        return;

    std::string out = "{\"traceEvents\":[";
    bool first = true;
    auto nextLine = [&]() {
        out += first ? "\n" : ",\n";
        first = false;
    };
    if (mFileIndex == 0 && sMetadataCallback)
    {
        std::vector<std::string> pairs;
        sMetadataCallback(sMetadataContext, pairs);
        nextLine();
        AppendMetadata(out, pairs);
    }
    for (ProfilerThreadData* data : ThreadRecords())
    {
        ScopedCriticalSection lock(&data->mLock);
        for (const ProfileEvent& event : data->mEvents)
        {
            nextLine();
            AppendEvent(out, event);
        }
        // Scopes still open end at the write time, so every thread's trace
        // balances: the caller's own frame when a script stops the trace from
        // inside it, another thread's work when a trace is written or rotated
        // under it. Taken under the record's lock, the time is no earlier than
        // any event of the thread.
        const int64_t now = NowMicroseconds();
        for (uint32_t depth = data->mDepth; depth > 0; --depth)
        {
            ProfileEvent end = data->mStack[depth - 1];
            end.mPhase = 'E';
            end.mTimestamp = now;
            nextLine();
            AppendEvent(out, end);
        }
    }
    out += "\n]}\n";
    fwrite(out.data(), 1, out.size(), file);
    fclose(file);
}

size_t Profiler::GetThreadRecordCount()
{
    ScopedMutex guard(GetProfilerMutex());
    return ThreadRecords().size();
}

uint64_t Profiler::GetRefusedScopeCount()
{
    return sRefusedScopes.load(std::memory_order_relaxed);
}
