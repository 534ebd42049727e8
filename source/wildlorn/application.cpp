#include "wildlorn/application.h"

#include "game/wildlorngame.h"
#include "game/wildlorngameservice.h"
#include "game/wildlornsystemservice.h"
#include "gameservicelib/default/nullgameservices.h"
#include "inputlib/inputmanager.h"
#include "inputlib/sdl/sdlpadbackend.h"
#include "networklib/curl/curlhttpclient.h"
#include "networklib/curl/curlbugreporter.h"
#include "networklib/motd/downloadedmotd.h"
#include "networklib/metricsclient.h"
#include "networklib/null/nullnetwork.h"
#include "networklib/workshop/steammodworkshop.h"
#include "renderlib/OpenGL/glrenderservices.h"
#include "renderlib/headless/headlesswindow.h"
#include "renderlib/x11/x11window.h"
#include "scriptlib/luaquerycallbacks.h"
#include "scriptlib/scriptservices.h"
#include "soundlib/eventsoundsystem.h"
#include "soundlib/null/nullsoundsystem.h"
#include "soundlib/recording/recordingsoundbackend.h"
#include "soundlib/sdl/sdlsoundbackend.h"
#include "streamlib/local/localstreamservice.h"
#include "streamlib/null/nullstreamservice.h"
#include "worldgenlib/worldsim.h"
#include "systemlib/assert.h"
#include "systemlib/base64.h"
#include "systemlib/buildinfo.h"
#include "systemlib/distributionplatform.h"
#include "systemlib/filesystem/contentpackages.h"
#include "systemlib/hashedstring.h"
#include "systemlib/filesystem/localfilesystem.h"
#include "systemlib/folders.h"
#include "systemlib/hardwaresurvey.h"
#include "systemlib/logger.h"
#include "systemlib/memorymanager.h"
#include "systemlib/messagebox.h"
#include "systemlib/null/nullmodworkshop.h"
#include "systemlib/persistentstorage.h"
#include "systemlib/process.h"
#include "systemlib/profiler.h"
#include "systemlib/settings.h"
#include "systemlib/steam/localplatform.h"
#include "systemlib/textutil.h"
#include "systemlib/timer.h"
#include "systemlib/userfolders.h"
#include "systemlib/vornfile.h"
#include "wildlorn/datafolder.h"
#include "wildlorn/platforminputwindow.h"

#include <cstdlib>
#include <cstring>

namespace
{
std::unique_ptr<SoundSystem> CreateSoundSystem(bool noSound)
{
    // "-nosound" runs without a sound system: the null back-end.
    if (noSound)
        return std::make_unique<NullSoundSystem>();
    // WILDLORN_SOUND chooses the event system: "sdl" (heard, or no sound when
    // no device opens), "recording" (nothing heard; every call is written to
    // WILDLORN_SOUND_LOG when that is set), or by default SDL when a device
    // opens and the recording back-end otherwise.
    const char* choice = getenv("WILDLORN_SOUND");
    const char* logFile = getenv("WILDLORN_SOUND_LOG");
    const bool sdl = !choice || !*choice || strcmp(choice, "recording") != 0;
    const bool recording = !choice || !*choice || strcmp(choice, "sdl") != 0;
    if (choice && *choice && strcmp(choice, "sdl") != 0 && strcmp(choice, "recording") != 0)
        LogMessage(LOG_WARNING, LOG_SOUND, "WILDLORN_SOUND=%s is neither sdl nor recording; trying both", choice);
    std::vector<std::unique_ptr<SoundBackend>> candidates;
    if (sdl)
        candidates.push_back(std::make_unique<SdlSoundBackend>());
    if (recording)
        candidates.push_back(std::make_unique<RecordingSoundBackend>(logFile ? logFile : ""));
    return std::make_unique<EventSoundSystem>(std::move(candidates));
}

// What the script host asks of the platform, fixed once the platform is up:
// the user id and the error reports' address (safe from any thread, as the
// texts never change).
class PlatformScriptServices : public ScriptServices
{
public:
    PlatformScriptServices(std::string userId, std::string crashReportUrl)
        : mUserId(std::move(userId)), mCrashReportUrl(std::move(crashReportUrl))
    {
    }
    std::string GetPlatformUserId() override { return mUserId; }
    std::string GetCrashReportUrl() override { return mCrashReportUrl; }

private:
    const std::string mUserId;
    const std::string mCrashReportUrl;
};

MetricsHosts ReadMetricsHosts(DistributionPlatform& platform)
{
    MetricsHosts hosts;
    hosts.metrics = platform.GetServiceSetting("metrics_host");
    hosts.clientService = platform.GetServiceSetting("client_service_host");
    hosts.stagingAnalytics = platform.GetServiceSetting("staging_analytics_host");
    hosts.internalAnalytics = platform.GetServiceSetting("internal_analytics_host");
    hosts.crash = platform.GetServiceSetting("crash_host");
    return hosts;
}
} // namespace

// The generator of generation scripts, under the limits of the settings:
// "worldgen_time_limit" (seconds a generation may run) and
// "worldgen_memory_mb" (the generation state's memory ceiling) in MISC.
std::unique_ptr<WorldGenerator> CreateWorldGenerator()
{
    WorldGenLimits limits;
    const auto setting = [](const char* key, double low, double high, double& out) {
        const char* text = sSettings ? sSettings->GetValue("MISC", key, SETTINGS_FILE_USER) : nullptr;
        char* end = nullptr;
        const double value = text ? strtod(text, &end) : 0.0;
        if (text && end != text && *end == '\0' && value >= low && value <= high)
            out = value;
    };
    setting("worldgen_time_limit", 1.0, 86400.0, limits.timeLimitSeconds);
    double megabytes = static_cast<double>(limits.memoryCeilingBytes >> 20);
    setting("worldgen_memory_mb", 16.0, 16384.0, megabytes);
    limits.memoryCeilingBytes = static_cast<size_t>(megabytes) << 20;
    return std::make_unique<WorldSimGenerator>(limits, gAlternateGC);
}

void ParseCommandLine(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
    {
        const char* argument = argv[i];
        if (strstr(argument, "-nosound"))
            gNoSound = true;
        else if (strstr(argument, "-printtextureinfo"))
            gPrintTextureInfo = true;
        else if (strstr(argument, "-alternate_gc"))
            gAlternateGC = true;
    }
}

Application::Application() : mHardwareStats(CollectHardwareStats()) {}

Application::~Application()
{
    mHardwareStats.reset();
    VASSERT(mPs == nullptr);
    VASSERT(sGame == nullptr);
    VASSERT(mSystemService == nullptr);
    VASSERT(mGameService == nullptr);
}

void Application::CreateOnlineServices()
{
    // The metrics client's addresses and key are the platform's deployment
    // settings. Requests go out over libcurl, verified against the bundle
    // beside the executable ("../bin/ca-bundle.crt" from the data folder).
    // Bug reports go to the platform's "bug_report_url" over their own
    // handle, checked against the same bundle. Workshop mods come from the
    // platform's workshop; a platform without one has the null back-end.
    mMetrics =
        std::make_unique<MetricsClient>(GetBranchName(), ReadMetricsHosts(*mPlatform), GetMetricsClientKey(*mPlatform));
    mHttp = std::make_unique<CurlHttpClient>();
    mQueries = std::make_unique<LuaQueryCallbacks>(*mHttp);
    mMetrics->SetEnabled(true);
    if (PlatformWorkshop* workshop = mPlatform->GetWorkshop())
        mWorkshop = std::make_unique<SteamModWorkshop>(*workshop);
    else
        mWorkshop = std::make_unique<NullModWorkshop>();
    mMotd = std::make_unique<DownloadedMOTDManager>(*mHttp, sSettings);
    CurlBugReporterOptions bugReports;
    bugReports.mUrl = mPlatform->GetServiceSetting("bug_report_url");
    mBugReporter = std::make_unique<CurlBugReporter>(bugReports);
    // No browser; the platform's user and the crash-report address.
    mScriptServices =
        std::make_unique<PlatformScriptServices>(GetPlatformUserId(*mPlatform), mMetrics->GetCrashReportUrl());
    mServices.metrics = mMetrics.get();
    mServices.http = mHttp.get();
    mServices.queries = mQueries.get();
    mServices.workshop = mWorkshop.get();
    mServices.motd = mMotd.get();
    mServices.bugReporter = mBugReporter.get();
    mServices.scriptServices = mScriptServices.get();
    // Broadcasting over the local platform's files when the platform is the
    // local one; otherwise there is no streaming service.
    if (auto* local = dynamic_cast<LocalPlatform*>(mPlatform.get()))
        mStream = std::make_unique<LocalStreamService>(local->GetFolder(), local->GetUserName());
    else
        mStream = std::make_unique<NullStreamService>();
    mServices.stream = mStream.get();
}

void Application::CreateDevices()
{
    // The game window goes on the X server DISPLAY names when one answers
    // there; otherwise the game draws off screen, the same frames on the same
    // GL, with nothing shown. The keyboard and mouse come from that window's
    // messages (off screen it always has the focus and none arrive).
    std::unique_ptr<PlatformWindow> window = OpenX11Window();
    if (window)
        LogMessage(LOG_INFO, LOG_GENERAL, "The game window is on the X server %s", getenv("DISPLAY"));
    else
    {
        const char* display = getenv("DISPLAY");
        LogMessage(LOG_INFO, LOG_GENERAL, "No X server answers%s%s: the game draws off screen (headless)",
                   display ? " at " : "", display ? display : "");
        window = std::make_unique<HeadlessWindow>();
    }
    mInputWindow = std::make_unique<PlatformInputWindow>(*window);
    mRender = std::make_unique<GLRenderServices>(std::move(window), sSettings);
    // Game pads through SDL with no SDL window; WILDLORN_PADS=joystick takes
    // game controllers as plain controllers too, WILDLORN_PADS=none none.
    const char* pads = getenv("WILDLORN_PADS");
    std::unique_ptr<Input::PadBackend> padBackend;
    if (!pads || strcmp(pads, "none") != 0)
        padBackend = std::make_unique<SdlPadBackend>(pads && strcmp(pads, "joystick") == 0);
    mInputManager.reset(Input::CreateInputManager(60.0f, mInputWindow.get(), std::move(padBackend)));
    mSound = CreateSoundSystem(gNoSound);
    mServices.render = mRender.get();
    mServices.inputManager = mInputManager.get();
    mServices.sound = mSound.get();
}

void Application::DestroyServices()
{
    mServices = EngineServices();
    mWorldGenerator.reset();
    mSound.reset();
    mInputManager.reset();
    mRender.reset();
    mInputWindow.reset();
    mStream.reset();
    mScriptServices.reset();
    mBugReporter.reset();
    mMotd.reset();
    mWorkshop.reset();
    mQueries.reset();
    mHttp.reset();
    mMetrics.reset();
}

int Application::Initialize(int argc, char** argv)
{
    MemoryManager::Configure();
    ParseCommandLine(argc, argv);
    InitializeTimerFrequency();
    sLogger = new Logger();
    sProfiler = new Profiler();
    mPlatform.reset(CreateDistributionPlatform());
    if (const int result = mPlatform->Initialize(argc, argv))
        return result;
    mServices.platform = mPlatform.get();

    const std::string userData = GetUserDataPath();
    sLogger->OpenLogFile(userData + "log.txt", userData + "backup_log.txt");
    LogMemoryStatus(false);
    sLogger->Log(LOG_INFO, LOG_GENERAL, "Starting up");
    sLogger->SetChannelMask(~(static_cast<uint32_t>(LOG_RESERVED) | static_cast<uint32_t>(LOG_RESOURCE)));
    sLogger->SetFileThreshold(0);
    sLogger->Log(LOG_ERROR, LOG_GENERAL, "Wildlorn: %s %s\nBranch: %s\nBuild Date: %s", GetAppVersion(),
                 GetPlatformName(), GetBranchName().c_str(), GetAppBuildDate());
    uint64_t userId = 0;
    if (mPlatform->GetUserId(userId))
        sLogger->Log(LOG_INFO, LOG_GENERAL, "SteamID: %llu", static_cast<unsigned long long>(userId));

    // The settings are loaded once the file systems are up; the online
    // services and the window keep them from their start.
    sSettings = new Settings();
    mServices.settings = sSettings;
    CreateOnlineServices();
    sStringPool = new StringPool();

    // The data folder is found from the executable, not from wherever the
    // game was started; WILDLORN_DATA_DIR names another.
    const std::string dataFolder = ChooseDataFolder(getenv("WILDLORN_DATA_DIR"), GetExecutablePath());
    if (!SetWorkingFolder(dataFolder))
        sLogger->Log(LOG_WARNING, LOG_GENERAL, "Could not change to the data folder %s", dataFolder.c_str());
    FileSystemConfig config;
    config.mCacheBudget = 20 * 1024 * 1024;
    config.mHandlesPerBlock = 128;
    InitializeFileSystem(config);
    LocalFileSystem* data = new LocalFileSystem();
    if (!RegisterFileSystem(data, "DEV", false))
        delete data;
    MountNewestPatch("");
    std::map<uint32_t, std::string> installed;
    mPlatform->GetInstalledContent(installed);
    MountInstalledContent(installed);

    mSystemService = new WildlornSystemService();
    VASSERT(NULL != mSystemService);
    mGameService = new WildlornGameService(mSystemService);
    VASSERT(NULL != mGameService);
    mServices.systemService = mSystemService;
    mServices.gameService = mGameService;

    sSettings->Load(GetSettingsFilePath().c_str(), SETTINGS_FILE_USER);
    WriteDefaultSettings();
    MaybeRunModToolsCompiler();
    mPs = new PersistentStorage();
    mServices.storage = mPs;
    LoadAgreements();

    mServices.hardwareStats = mHardwareStats.get();
    mWorldGenerator = CreateWorldGenerator();
    mServices.worldGenerator = mWorldGenerator.get();
    CreateDevices();
    sGame = new cWildlornGame(mServices);
    if (mHardwareStats)
        sLogger->Log(LOG_INFO, LOG_GENERAL, "HardwareStats:%s", PrettyPrintJson(*mHardwareStats).c_str());

    if (!sGame->InitializeOnMainThread(0) || !sGame->InitializeOffMainThread())
    {
        ShowMessageBox("Error", "Error during initialization");
        return 1;
    }
    if (!sGame->StartPlaying())
    {
        sLogger->Log(LOG_ERROR, LOG_GENERAL, "Error during game initialization!");
        return 1;
    }
    return 0;
}

void Application::WriteDefaultSettings()
{
    struct Default
    {
        const char* section;
        const char* key;
        const char* value;
    };
    const Default defaults[] = {
        {GetDistributionPlatformName(), "DISABLECLOUD", "false"},
        {"MISC", "ENABLECONSOLE", "false"},
        {"MISC", "FIRST_TIME_INSTALL", "false"},
        {"MISC", "autocompiler_enabled", "true"},
    };
    for (const Default& d : defaults)
    {
        if (sSettings->GetValue(d.section, d.key, SETTINGS_FILE_USER))
            continue;
        sSettings->SetValue(d.section, d.key, d.value, SETTINGS_FILE_USER);
        if (strcmp(d.key, "FIRST_TIME_INSTALL") == 0)
            gFirstTimeAfterInstall = true;
    }
}

void Application::MaybeRunModToolsCompiler()
{
    const char* enabled = sSettings->GetValue("MISC", "autocompiler_enabled", SETTINGS_FILE_USER);
    if (!enabled || CompareNoCase(enabled, "true") != 0)
        return;
    if (PathExists("../mod_tools/win32/autocompiler.exe"))
        return;
    // The other copy of the compiler would live outside the game's install
    // folder, where anyone could have placed a program of that name; the
    // game never runs a program from there.
    const char* outside = "../../Wildlorn Mod Tools/mod_tools/autocompiler.exe";
    if (PathExists(outside))
        LogMessage(LOG_WARNING, LOG_GENERAL, "Not running the mod-tools compiler outside the install folder: %s",
                   outside);
}

void Application::LoadAgreements()
{
    const std::string path = GetAgreementsSettingsFilePath();
    if (sSettings->Load(path.c_str(), SETTINGS_FILE_AGREEMENTS))
        return;
    gAgreementsSettingsExisted = false;
    sSettings->SetValue("DATA_COLLECTION", "enabled", "true", SETTINGS_FILE_AGREEMENTS);
    sSettings->Save(path.c_str(), SETTINGS_FILE_AGREEMENTS);
    sSettings->Load(path.c_str(), SETTINGS_FILE_AGREEMENTS);
}

bool Application::Update(float dt)
{
    UpdateMemoryReport();
    const bool result = sGame ? sGame->Update(dt) : false;
    if (mHttp)
        mHttp->Update();
    if (mPlatform)
    {
        mPlatform->Update();
        if (mPlatform->IsQuitRequested())
            return false;
    }
    if (result && sGame)
        sGame->Render(dt, true);
    return result;
}

void Application::Shutdown()
{
    delete sGame;
    sGame = nullptr;
    // The devices went with the game object in start-up order's reverse.
    mServices.worldGenerator = nullptr;
    mWorldGenerator.reset();
    mServices.sound = nullptr;
    mServices.inputManager = nullptr;
    mServices.render = nullptr;
    mSound.reset();
    mInputManager.reset();
    mRender.reset();
    mInputWindow.reset();
    if (sSettings)
    {
        sSettings->Save(GetSettingsFilePath().c_str(), SETTINGS_FILE_USER);
        sSettings->Save(GetAgreementsSettingsFilePath().c_str(), SETTINGS_FILE_AGREEMENTS);
    }
    // A running report is aborted and its thread joined while the save
    // storage, file systems, transfer library and logger it uses still exist.
    mServices.bugReporter = nullptr;
    mBugReporter.reset();
    delete mPs;
    mPs = nullptr;
    delete mGameService;
    mGameService = nullptr;
    delete mSystemService;
    mSystemService = nullptr;
    delete sSettings;
    sSettings = nullptr;
    ShutdownFileSystem();
    delete sStringPool;
    sStringPool = nullptr;
    DestroyServices();
    Base64Shutdown();
    if (mPlatform)
    {
        mPlatform->Shutdown();
        mPlatform.reset();
    }
    if (sLogger)
    {
        sLogger->Log(LOG_INFO, LOG_GENERAL, "Shutting down");
        delete sLogger;
        sLogger = nullptr;
    }
    delete sProfiler;
    sProfiler = nullptr;
    MemoryManager::Shutdown();
}

bool Application::RequestShutdown()
{
    return sGame ? sGame->RequestShutdown() : true;
}

float Application::GetFramePeriod() const
{
    return sGame ? sGame->GetFramePeriod() : 1.0f / 60.0f;
}

bool Application::IsNetbookMode() const
{
    return sGame && sGame->IsNetbookMode();
}

void Application::OfferMessage(const Message& message)
{
    if (mInputManager)
        mInputManager->HandleMessage(message);
}

void Application::PumpWindowMessages()
{
    if (mRender)
        mRender->PumpWindowMessages();
}

bool Application::HasFocus() const
{
    return mRender ? mRender->HasWindowFocus() : true;
}

void Application::OnTextInput(const char* utf8)
{
    if (sGame)
        sGame->OnTextInput(utf8);
}

void Application::ClearInputState()
{
    if (mInputManager)
        mInputManager->FlushInput();
}
