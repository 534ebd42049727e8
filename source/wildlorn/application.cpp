#include "wildlorn/application.h"

#include "systemlib/buildinfo.h"
#include "systemlib/logger.h"
#include "systemlib/memorymanager.h"
#include "systemlib/timer.h"
#include "systemlib/userfolders.h"

#include <cstring>
#include <unistd.h>

bool gNoSound = false;
bool gPrintTextureInfo = false;
bool gAlternateGC = false;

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

Application::Application() = default;
Application::~Application() = default;

int Application::Initialize(int argc, char** argv)
{
    MemoryManager::Configure();
    ParseCommandLine(argc, argv);
    InitializeTimerFrequency();

    sLogger = new Logger();

    const std::string userData = GetUserDataPath();
    sLogger->OpenLogFile(userData + "log.txt", userData + "backup_log.txt");
    LogMemoryStatus(false);
    sLogger->Log(LOG_INFO, LOG_GENERAL, "Starting up");
    sLogger->SetChannelMask(~(static_cast<uint32_t>(LOG_RESERVED) | static_cast<uint32_t>(LOG_RESOURCE)));
    sLogger->SetFileThreshold(0);
    sLogger->Log(LOG_ERROR, LOG_GENERAL, "Wildlorn: %s %s\nBranch: %s\nBuild Date: %s", GetAppVersion(),
                 GetPlatformName(), GetBranchName().c_str(), GetAppBuildDate());

    if (chdir("../data") != 0)
        sLogger->Log(LOG_WARNING, LOG_GENERAL, "Could not change to the data folder ../data");
    return 0;
}

bool Application::Update(float dt)
{
    UpdateMemoryReport();
    return !mQuitRequested;
}

void Application::Shutdown()
{
    if (sLogger)
    {
        sLogger->Log(LOG_INFO, LOG_GENERAL, "Shutting down");
        delete sLogger;
        sLogger = nullptr;
    }
    MemoryManager::Shutdown();
}

bool Application::RequestShutdown()
{
    mQuitRequested = true;
    return true;
}
