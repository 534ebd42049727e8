#include "support/gametestutil.h"

#include "game/wildlorngame.h"
#include "game/wildlornsim.h"
#include "gamelib/prefab.h"
#include "simlib/camera.h"
#include "systemlib/fileresourcemanager.h"
#include "systemlib/settings.h"
#include "systemlib/userfolders.h"

#include <gtest/gtest.h>

namespace
{
class GameTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mSettings = new Settings();
        sSettings = mSettings;
        mServices.Slots().settings = mSettings;
        mData.Write("scripts/main.lua", "shutdowns = 0 function RequestShutdown() shutdowns = shutdowns + 1 end");
        mData.Write("a.txt", "alpha");
        mData.Write("b.txt", "beta");
    }
    void TearDown() override
    {
        delete mSettings; // another Settings object made by a test clears sSettings
        sSettings = nullptr;
    }
    Settings* mSettings = nullptr;
    ScriptDataFolder mData;
    NullServices mServices;
};

TEST_F(GameTest, NetbookModeIsOnForExactlyTrue)
{
    const struct
    {
        const char* value;
        bool on;
    } cases[] = {{"true", true}, {"TRUE", false}, {"trueish", false}, {"false", false}, {nullptr, false}};
    for (const auto& c : cases)
    {
        sSettings->DeleteValue("MISC", "netbook_mode", SETTINGS_FILE_USER, false);
        if (c.value)
            sSettings->SetValue("MISC", "netbook_mode", c.value, SETTINGS_FILE_USER);
        cWildlornGame game(mServices.Get());
        EXPECT_EQ(game.IsNetbookMode(), c.on) << (c.value ? c.value : "(missing)");
        EXPECT_FLOAT_EQ(game.GetFramePeriod(), c.on ? 0.033333335f : 0.016666668f);
    }
}

TEST_F(GameTest, SaveNetbookModeWritesTheSetting)
{
    cWildlornGame game(mServices.Get());
    game.SetNetbookMode(true);
    std::filesystem::create_directories(ExpandPath(GetUserDataPath()));
    EXPECT_EQ(game.GetFrameRate(), 30.0f);
    ASSERT_TRUE(game.SaveNetbookMode());
    Settings reread;
    ASSERT_TRUE(reread.Load(GetSettingsFilePath().c_str(), SETTINGS_FILE_USER));
    EXPECT_STREQ(reread.GetValue("MISC", "netbook_mode", SETTINGS_FILE_USER), "true");
}

class PauseCounter : public EventListener
{
public:
    std::vector<int> mValues;
    bool OnEvent(const GameEvent& event) override
    {
        mValues.push_back(static_cast<const ValueGameEvent&>(event).GetValue());
        return true;
    }
};

TEST_F(GameTest, StartPlayingPauseQuitAndReset)
{
    cWildlornGame game(mServices.Get());
    PauseCounter pauses;
    game.GetGameEventDispatcher()->AddListener(&pauses, GAME_EVENT_PAUSE);
    game.SetPaused(true); // state 3: nothing
    EXPECT_TRUE(pauses.mValues.empty());

    ASSERT_TRUE(game.InitializeOnMainThread(0));
    ASSERT_TRUE(game.InitializeOffMainThread());
    ASSERT_TRUE(game.StartPlaying());
    EXPECT_EQ(game.GetState(), 0u);
    EXPECT_FALSE(game.IsFirstStart());
    Sim* sim = game.GetSimulation();
    ASSERT_NE(sim->GetCamera(), nullptr);
    ASSERT_NE(sim->GetDebugCamera(), nullptr);
    EXPECT_EQ(sim->GetCameraView().mFov, 90.0f);
    EXPECT_EQ(sim->GetCameraView().mFar, 200.0f);
    EXPECT_EQ(sim->GetDebugCamera()->GetView().mFov, 20.0f);
    EXPECT_EQ(ScriptNumber(*sim, "RUN_GLOBAL_INIT"), 0.0); // a boolean, not a number
    lua_getglobal(sim->GetLuaState(), "RUN_GLOBAL_INIT");
    EXPECT_TRUE(lua_toboolean(sim->GetLuaState(), -1));
    lua_pop(sim->GetLuaState(), 1);

    game.SetPaused(true);
    game.SetPaused(true);
    game.SetPaused(false);
    EXPECT_EQ(pauses.mValues, (std::vector<int>{1, 0}));

    EXPECT_TRUE(game.Update(0.016f));
    // A reset request rebuilds the simulation at the next update, which runs nothing else.
    game.RequestReset();
    EXPECT_TRUE(game.Update(0.016f));
    ASSERT_NE(game.GetSimulation(), nullptr);
    lua_State* L = game.GetSimulation()->GetLuaState();
    lua_getglobal(L, "RUN_GLOBAL_INIT");
    EXPECT_FALSE(lua_toboolean(L, -1));
    lua_pop(L, 1);
    EXPECT_EQ(game.GetSimulation()->GetStepNumber(), 0u);

    // Display event 6 asks to quit: the script's RequestShutdown runs, the loop ends.
    EXPECT_TRUE(game.GetDisplayEventDispatcher()->Dispatch(GameEvent(DISPLAY_EVENT_QUIT)));
    EXPECT_FALSE(game.GetDisplayEventDispatcher()->Dispatch(GameEvent(DISPLAY_EVENT_MOVE)));
    EXPECT_FALSE(game.Update(0.016f));
    EXPECT_EQ(ScriptNumber(*game.GetSimulation(), "shutdowns"), 1.0);
}

// Live references of a file in the game's store, counted by unloading a
// probe reference: the resource stays valid while any other holder is left.
bool FileHeld(FileResourceManager& files, const char* name)
{
    return files.Find(name) != INVALID_RESOURCE_HANDLE;
}

TEST_F(GameTest, PrefabsLoadOnceAndNeverReleaseTwice)
{
    cWildlornGame game(mServices.Get());
    FileResourceManager& files = *game.GetFileResourceManager();
    Prefab* a = game.RegisterPrefab("a");
    a->AddAsset("file", "a.txt", 0);
    a->AddAsset("NOT_A_TYPE", "x", 0); // dropped without a message
    a->AddAsset("Atlas_Build", "atlas.xml", 2);
    a->AddDependency("b");
    Prefab* b = game.RegisterPrefab("b");
    b->AddAsset("FILE", "b.txt", 0);
    EXPECT_EQ(game.RegisterPrefab("a"), nullptr); // the first registration stays
    ASSERT_EQ(a->GetAssets().size(), 2u);
    EXPECT_EQ(a->GetAssets()[1].mType, PREFAB_ASSET_ATLAS_BUILD);

    EXPECT_TRUE(a->Load());
    EXPECT_FALSE(a->Load());
    EXPECT_TRUE(FileHeld(files, "a.txt"));
    EXPECT_TRUE(FileHeld(files, "b.txt")); // the dependency came along
    EXPECT_FALSE(a->Unload(false));
    EXPECT_TRUE(FileHeld(files, "a.txt"));
    EXPECT_TRUE(a->Unload(false));
    EXPECT_FALSE(FileHeld(files, "a.txt"));
    EXPECT_FALSE(FileHeld(files, "b.txt"));

    // A second holder of b.txt: forced unloads of prefabs whose loads are
    // gone must not hand their old handles back and free it.
    Prefab* c = game.RegisterPrefab("c");
    c->AddAsset("FILE", "b.txt", 0);
    c->Load();
    game.UnloadPrefab(HashedString("a"));
    a->Unload(true);
    b->Unload(true);
    EXPECT_TRUE(FileHeld(files, "b.txt"));
    EXPECT_EQ(c->GetLoadCount(), 1u);

    // Force drops every outstanding load at once, the dependency's included.
    a->Load();
    a->Load();
    EXPECT_TRUE(a->Unload(true));
    EXPECT_EQ(a->GetLoadCount(), 0u);
    EXPECT_EQ(b->GetLoadCount(), 0u);
    EXPECT_EQ(a->GetAssets()[0].mHandle, INVALID_RESOURCE_HANDLE);

    // Unregistering all keeps "global" registered and loaded.
    Prefab* global = game.RegisterPrefab("global");
    global->AddAsset("FILE", "a.txt", 0);
    global->Load();
    game.UnregisterAllPrefabs();
    EXPECT_EQ(game.GetPrefabCount(), 1u);
    EXPECT_EQ(game.FindPrefab(HashedString("global")), global);
    EXPECT_TRUE(FileHeld(files, "a.txt"));
    EXPECT_FALSE(FileHeld(files, "b.txt"));
}
} // namespace
