#pragma once

// A set of engine services made of the null back-ends, for driving the Sim
// and the game object in tests; a test may put its own object in any slot.

#include "gameservicelib/default/nullgameservices.h"

#include "systemlib/settings.h"
#include "inputlib/null/nullinput.h"
#include "inputlib/windowsinputmanager.h"
#include "networklib/metricsclient.h"
#include "networklib/null/nullnetwork.h"
#include "renderlib/null/nullrenderservices.h"
#include "scriptlib/luaquerycallbacks.h"
#include "scriptlib/scriptservices.h"
#include "simlib/engineservices.h"
#include "soundlib/null/nullsoundsystem.h"
#include "streamlib/null/nullstreamservice.h"
#include "systemlib/null/nulldistributionplatform.h"
#include "systemlib/null/nullmodworkshop.h"
#include "systemlib/persistentstorage.h"
#include "worldgenlib/null/nullworldgenerator.h"

#include <memory>

class NullServices
{
public:
    NullServices()
    {
        mSet.http = &mHttp;
        mSet.queries = &mQueries;
        mSet.metrics = &mMetrics;
        mSet.workshop = &mWorkshop;
        mSet.motd = &mMotd;
        mSet.bugReporter = &mBugReporter;
        mSet.platform = &mPlatform;
        mSet.scriptServices = &mScriptServices;
        mSet.settings = &mSettings;
        mSet.systemService = &mSystemService;
        mSet.gameService = &mGameService;
        mSet.render = &mRender;
        mSet.inputManager = &mInputManager;
        mSet.sound = &mSound;
        mSet.stream = &mStream;
        mSet.worldGenerator = &mWorldGenerator;
    }

    // The set; its save storage is made on first use (it creates the user
    // folders, so only tests that save ask for it).
    const EngineServices& Get()
    {
        if (!mStorage)
        {
            mStorage = std::make_unique<PersistentStorage>();
            mSet.storage = mStorage.get();
        }
        return mSet;
    }
    // The set without a save storage, for a Sim that never saves.
    const EngineServices& WithoutStorage() const { return mSet; }
    EngineServices& Slots() { return mSet; }

    NullHttpClient mHttp;
    LuaQueryCallbacks mQueries{mHttp};
    MetricsClient mMetrics;
    NullModWorkshop mWorkshop;
    NullMOTDManager mMotd;
    NullBugReporter mBugReporter;
    NullDistributionPlatform mPlatform;
    ScriptServices mScriptServices;
    Settings mSettings;
    NullSystemService mSystemService;
    NullGameService mGameService{&mSystemService};
    NullRenderServices mRender;
    // The keyboard and mouse of a window that always has the focus: tests
    // hand the manager window messages.
    NullInputWindow mInputWindow;
    WindowsInputManager mInputManager{60.0f, &mInputWindow};
    NullSoundSystem mSound;
    NullStreamService mStream;
    NullWorldGenerator mWorldGenerator;

private:
    std::unique_ptr<PersistentStorage> mStorage;
    EngineServices mSet;
};
