#pragma once

#include "gamelib/processflags.h"
#include "simlib/engineservices.h"
#include "wildlorn/mainloop.h"

#include <memory>
#include <string>

namespace Input
{
class InputWindow;
}
class WorldGenerator;

// The spine object of the process and its one composition root: brings the
// process-wide services up in order (a real or a null back-end each, chosen
// here from the command line and the platform), hands their set to the game
// object it creates, drives each frame and tears everything down again in
// reverse.
class Application : public MainLoopClient
{
public:
    // Runs the hardware survey.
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
    // Window messages and the focus go to the input manager and the window.
    void PumpWindowMessages() override;
    void OfferMessage(const Message& message) override;
    bool HasFocus() const override;
    void OnTextInput(const char* utf8) override;
    void ClearInputState() override;

    // The set handed to the game object (every pointer set once start-up
    // got that far).
    const EngineServices& GetServices() const { return mServices; }

private:
    // The services of the online side, made before the file system.
    void CreateOnlineServices();
    // The devices the game object drives, made right before it: renderer
    // and window, input, sound.
    void CreateDevices();
    // Deletes every service made, in reverse order of making.
    void DestroyServices();

    // Fills the defaults missing from settings.ini (in memory until shutdown).
    void WriteDefaultSettings();
    void LoadAgreements();
    void MaybeRunModToolsCompiler();

    PersistentStorage* mPs = nullptr;
    SystemService* mSystemService = nullptr;
    GameService* mGameService = nullptr;
    // The hardware survey's JSON text, taken when the application is made.
    std::unique_ptr<std::string> mHardwareStats;
    std::unique_ptr<DistributionPlatform> mPlatform;
    // The services, owned; mServices names each one made so far.
    std::unique_ptr<MetricsClient> mMetrics;
    std::unique_ptr<HttpClient> mHttp;
    std::unique_ptr<LuaQueryCallbacks> mQueries;
    std::unique_ptr<ModWorkshop> mWorkshop;
    std::unique_ptr<MOTDManager> mMotd;
    std::unique_ptr<BugReporter> mBugReporter;
    std::unique_ptr<ScriptServices> mScriptServices;
    std::unique_ptr<StreamService> mStream;
    std::unique_ptr<RenderServices> mRender;
    std::unique_ptr<Input::InputWindow> mInputWindow;
    std::unique_ptr<Input::IInputManager> mInputManager;
    std::unique_ptr<SoundSystem> mSound;
    std::unique_ptr<WorldGenerator> mWorldGenerator;
    EngineServices mServices;
};

// Sets the command-line flags: each argument is searched for "-nosound",
// "-printtextureinfo" and "-alternate_gc" in that order, the first found winning.
void ParseCommandLine(int argc, char** argv);
