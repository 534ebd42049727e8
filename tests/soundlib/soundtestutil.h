#pragma once

// A data folder mounted as "DEV" with a log file, tones made by the project's
// own generator, a clock the test moves, and a sound system over the
// recording back-end.

#include "soundlib/eventsoundsystem.h"
#include "soundlib/recording/recordingsoundbackend.h"
#include "support/tempfolder.h"
#include "support/zipfixtures.h"
#include "systemlib/filesystem/localfilesystem.h"
#include "systemlib/hashedstring.h"
#include "systemlib/logger.h"
#include "systemlib/vornfile.h"

#include <memory>
#include <string>
#include <vector>

namespace soundtest
{
// Writes a sine tone with tools/tonegen; true when it succeeded.
inline bool MakeTone(const std::string& path, double frequency = 440, double seconds = 1, int rate = 48000,
                     int channels = 1, double amplitude = 0.5)
{
    return zipfixtures::Shell(std::string(WL_TONEGEN) + " " + zipfixtures::Quote(path) + " " +
                              std::to_string(frequency) + " " + std::to_string(seconds) + " " + std::to_string(rate) +
                              " " + std::to_string(channels) + " " + std::to_string(amplitude)) == 0;
}

// The first line of a command's output.
inline std::string FirstLine(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r"))
    {
        char line[4096];
        if (fgets(line, sizeof(line), pipe))
            out = line;
        pclose(pipe);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

struct ManualClock
{
    double mNow = 0.0;
    static double Read(void* user) { return static_cast<ManualClock*>(user)->mNow; }
};

class SoundFixture
{
public:
    SoundFixture()
    {
        if (!sStringPool)
            sStringPool = new StringPool();
        sLogger = &mLogger;
        mLogger.SetConsoleThreshold(100);
        mLogger.OpenLogFile(mTemp / "log.txt", "");
        InitializeFileSystem();
        std::filesystem::create_directories(mTemp / "data/sound");
        RegisterFileSystem(new LocalFileSystem(), "DEV=" + mTemp / "data", false);
    }
    ~SoundFixture()
    {
        ShutdownFileSystem();
        sLogger = nullptr;
    }

    std::string DataPath(const std::string& relative) const { return mTemp / ("data/" + relative); }
    void Write(const std::string& relative, const std::string& text) { TempFolder::Write(DataPath(relative), text); }
    std::string Log() const { return TempFolder::Read(mTemp / "log.txt"); }

    // A sound system over one recording back-end on the manual clock, started
    // with the media path "sound/".
    std::unique_ptr<EventSoundSystem> MakeSystem(RecordingSoundBackend*& backend)
    {
        auto recording = std::make_unique<RecordingSoundBackend>();
        recording->SetClock(&ManualClock::Read, &mClock);
        backend = recording.get();
        std::vector<std::unique_ptr<SoundBackend>> candidates;
        candidates.push_back(std::move(recording));
        auto system = std::make_unique<EventSoundSystem>(std::move(candidates));
        if (!system->Initialize("sound/"))
            backend = nullptr;
        return system;
    }

    TempFolder mTemp{false};
    Logger mLogger;
    ManualClock mClock;
};

// The lines of a call log that start with one of the prefixes.
inline std::vector<std::string> Calls(const std::vector<std::string>& log, std::initializer_list<const char*> prefixes)
{
    std::vector<std::string> out;
    for (const std::string& line : log)
        for (const char* prefix : prefixes)
            if (line.rfind(prefix, 0) == 0)
            {
                out.push_back(line);
                break;
            }
    return out;
}
} // namespace soundtest
