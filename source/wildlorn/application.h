#pragma once

#include "gamelib/processflags.h"
#include "wildlorn/mainloop.h"

#include <string>

class GameService;
class PersistentStorage;
class SystemService;

// The spine object of the process: brings the process-wide services up in
// order, creates the game object, drives each frame and tears everything
// down again in reverse.
class Application : public MainLoopClient
{
public:
    Application();
    // Asserts that shutdown released the storage, the game and the services.
    ~Application() override;

    // 0 when the game is ready to run, else the exit code (1 when the game
    // could not start). Shutdown runs whatever this returned.
    int Initialize(int argc, char** argv) override;
    // One frame of the game; false ends the loop.
    bool Update(float dt) override;
    // Releases everything; safe after a start-up that stopped part-way.
    void Shutdown() override;

    // The quit message: the game's RequestShutdown (always true).
    bool RequestShutdown() override;
    // The game's frame period (1/60 s, 1/30 s in netbook mode).
    float GetFramePeriod() const override;
    bool IsNetbookMode() const override;
    void OnTextInput(const char* utf8) override;

private:
    // Fills the defaults missing from settings.ini (in memory until shutdown).
    void WriteDefaultSettings();
    void LoadAgreements();
    void MaybeRunModToolsCompiler();

    PersistentStorage* mPs = nullptr;
    SystemService* mSystemService = nullptr;
    GameService* mGameService = nullptr;
    bool mCloudStorage = false;
};

// Sets the command-line flags: each argument is searched for "-nosound",
// "-printtextureinfo" and "-alternate_gc" in that order, the first found winning.
void ParseCommandLine(int argc, char** argv);

// Starts the command line as a process and waits for it to end: 0, or -1 with
// "ERROR: Could not run '%s'!" on standard output when it cannot be started.
int RunProcessAndWait(const std::string& commandLine);
