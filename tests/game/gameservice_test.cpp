// The game's achievement service over the game-service library, and its
// script class driven by real scripts in the product's simulation.

#include "support/scriptedgametest.h"

#include "game/wildlorngame.h"
#include "game/wildlorngameservice.h"
#include "gameservicelib/default/defaultgameservice.h"
#include "systemlib/persistentstorage.h"
#include "systemlib/settings.h"
#include "systemlib/steam/localplatform.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// The default provider, recording every award it is asked for.
class RecordingProvider : public DefaultGameService
{
public:
    // One request copied by value, so a test can still read it once the call that brought it has
    // returned.
    struct Award
    {
        PlayerId player;
        PlayerId achievement;
        float progress;
    };
    // The vector belongs to the test, because the provider itself is given away as a unique_ptr
    // when it is installed. It must stay alive for as long as awards can be made.
    explicit RecordingProvider(std::vector<Award>& awards) : DefaultGameService(1), mAwards(awards) {}
    void AwardAchievement(const AwardAchievementRequest& request) override
    {
        // Recorded before the default handling runs, so an entry means the request arrived,
        // whatever the base class then does with it.
        mAwards.push_back({request.mPlayer, request.mAchievement, request.mProgress});
        DefaultGameService::AwardAchievement(request);
    }

private:
    std::vector<Award>& mAwards;
};

class GameServiceTest : public ScriptedGameTest
{
protected:
    void TearDown() override
    {
        // The game goes first, while the provider and the base fixture's services it was built
        // over still exist.
        mGame.reset();
        // Removes a provider the test installed for itself, so that the next test finds the place
        // free again.
        DestroyGameServiceProvider();
        ScriptedGameTest::TearDown();
    }
    // The product's game over the null services with this game service.
    void StartGame(WildlornGameService& service, const std::string& mainScript)
    {
        // Script and slot must both be set before Start: main.lua already expects TheGameService
        // when it runs. The slot takes a bare pointer, so the service has to outlive the game.
        mData.Write("scripts/main.lua", mainScript);
        mServices.Slots().gameService = &service;
        Start(std::make_unique<cWildlornGame>(mServices.Get()));
    }
};

TEST_F(GameServiceTest, TheServiceAddsTheLocalPlayerAndHandsItsIdToTheSystemService)
{
    {
        // The inner block ends the service's life early, so that the last check can look at the
        // provider after the destructor has run.
        WildlornGameService service(&mServices.mSystemService);
        ASSERT_NE(GetGameServiceProvider(), nullptr);
        ASSERT_NE(service.GetCurrentPlayer(), nullptr);
        EXPECT_EQ(service.GetCurrentPlayer()->mId, PlayerId("Player 1"));
        EXPECT_EQ(std::u16string(service.GetCurrentPlayer()->mNickname), u"Player 1");
        EXPECT_EQ(mServices.mSystemService.GetPlayer(), PlayerId("Player 1"));
        {
            // A second service finds the provider taken: its player is
            // refused, and it leaves the provider to the first.
            NullSystemService other;
            WildlornGameService second(&other);
            // A type of None shows that the refused service passed no player on to its own system
            // service.
            EXPECT_EQ(other.GetPlayer().GetType(), PlayerId::None);
        }
        EXPECT_NE(GetGameServiceProvider(), nullptr);
        // Checked after the second service has gone, whose destructor must not take the first
        // one's player along.
        EXPECT_EQ(service.GetCurrentPlayer()->mId, PlayerId("Player 1"));
    }
    EXPECT_EQ(GetGameServiceProvider(), nullptr) << "the service removes the provider it installed";
}

TEST_F(GameServiceTest, AwardsGoToTheProviderUnderTheLastIdRegisteredForTheName)
{
    std::vector<RecordingProvider::Award> awards;
    // Installed before the service is made, so the service adds its player to this provider
    // instead of installing a default one.
    ASSERT_TRUE(InstallGameServiceProvider(std::make_unique<RecordingProvider>(awards)));
    WildlornGameService service(&mServices.mSystemService);
    service.RegisterAchievement("fire", PlayerId("ACH_FIRE"));
    // The same name again replaces the id: the award below must arrive as ACH_FIRE_2, and only
    // once.
    service.RegisterAchievement("fire", PlayerId("ACH_FIRE_2"));
    service.AwardAchievement("FIRE"); // names are told apart by their hash, which ignores case
    ASSERT_EQ(awards.size(), 1u);
    EXPECT_EQ(awards[0].player, PlayerId("Player 1"));
    EXPECT_EQ(awards[0].achievement, PlayerId("ACH_FIRE_2"));
    EXPECT_EQ(awards[0].progress, 1.0f);
    // An unknown name stops at the service and goes to the log. The percent signs must come out
    // unchanged, which shows the name is not used as a format string.
    service.AwardAchievement("water %s %n");
    EXPECT_EQ(awards.size(), 1u);
    EXPECT_EQ(LogCount("[GameService] AwardAchievement failed: water %s %n is not a valid achievement."), 1u);
}

TEST_F(GameServiceTest, ALocalPlatformKeepsAwardsAndTheServiceLogsEachOnce)
{
    // Both runs share this folder, so the second platform starts from what the first one kept.
    const std::string folder = mData.Folder() / "platform/";
    for (int run = 0; run < 2; ++run)
    {
        LocalPlatform platform(folder);
        ASSERT_EQ(platform.Initialize(0, nullptr), 0);
        {
            // The service holds a pointer to the platform, so its block closes before the platform
            // shuts down.
            WildlornGameService service(&mServices.mSystemService, &platform);
            service.RegisterAchievement("First fire", PlayerId("FIRST_FIRE"));
            service.AwardAchievement("First fire");
            service.AwardAchievement("First fire");
        }
        EXPECT_EQ(platform.AwardAchievement("FIRST_FIRE"), AchievementAward::AlreadyAwarded);
        platform.Shutdown();
    }
    // Four awards were made through the service, two in each run, but only the very first was new
    // and logged.
    EXPECT_EQ(LogCount("[GameService] Achievement awarded: FIRST_FIRE"), 1u);
}

TEST_F(GameServiceTest, ScriptsRegisterAndAwardThroughTheGameService)
{
    std::vector<RecordingProvider::Award> awards;
    ASSERT_TRUE(InstallGameServiceProvider(std::make_unique<RecordingProvider>(awards)));
    WildlornGameService service(&mServices.mSystemService);
    // The script can only note what it saw in a global; the chunk below checks it once the game is
    // running.
    StartGame(service, "seenAtStart = type(TheGameService) == 'userdata'");
    EXPECT_EQ(service.GetSim(), mGame->GetSimulation());
    // Run returns the text of a raised error, so an empty string means that every assert in the
    // chunk held.
    EXPECT_EQ(Run(R"(
        assert(seenAtStart, 'TheGameService exists when main.lua runs')
        assert(string.find(tostring(TheGameService), '^GameService %(.+%)$'), tostring(TheGameService))
        local n = 0
        for name, f in pairs(GameService) do assert(type(f) == 'function', name); n = n + 1 end
        assert(n == 2, n)
        TheGameService:RegisterAchievement('campfire', 'ACH_CAMPFIRE', 10)
        TheGameService:RegisterAchievement(7, 8, '9') -- numbers read as texts, texts as numbers
        TheGameService:AwardAchievement('campfire')
        TheGameService:AwardAchievement(7)
        TheGameService:AwardAchievement('never registered')
    )"),
              "");
    // Three awards were asked for, but the unregistered name never reaches the provider.
    ASSERT_EQ(awards.size(), 2u);
    EXPECT_EQ(awards[0].achievement, PlayerId("ACH_CAMPFIRE"));
    EXPECT_EQ(awards[1].achievement, PlayerId("8"));
    EXPECT_EQ(LogCount("AwardAchievement failed: never registered is not a valid achievement."), 1u);

    // Each error is a fragment to look for in the raised message. The first four calls have the
    // right object and wrong arguments; the last three use a dot, so a string, another object or
    // nil lands in the place of self.
    const struct
    {
        const char* call;
        const char* error;
    } errors[] = {
        {"TheGameService:RegisterAchievement('a', 'b')",
         "bad argument #3 to 'RegisterAchievement' (number expected, got no value)"},
        {"TheGameService:RegisterAchievement('a', nil, 1)", "(string expected, got nil)"},
        {"TheGameService:RegisterAchievement({}, 'b', 1)", "(string expected, got table)"},
        {"TheGameService:AwardAchievement()", "(string expected, got no value)"},
        {"TheGameService.AwardAchievement('campfire')", "Bad argument supplied."},
        {"TheGameService.AwardAchievement(TheSim, 'campfire')", "Bad argument supplied."},
        {"GameService.RegisterAchievement(nil, 'a', 'b', 1)", "Bad argument supplied."},
    };
    for (const auto& e : errors)
    {
        const std::string error = Run(e.call);
        EXPECT_NE(error.find(e.error), std::string::npos) << e.call << " raised: " << error;
    }
    EXPECT_EQ(awards.size(), 2u);

    // The map outlives the simulation: a reset keeps what was registered.
    mGame->RequestReset();
    // The reset is only requested above and takes place in this update.
    mGame->Update(1.0f / 30.0f);
    // The new simulation has its own Lua state, so L must be fetched again before the next Run.
    L = mGame->GetSimulation()->GetLuaState();
    EXPECT_EQ(Run("TheGameService:AwardAchievement('campfire')"), "");
    EXPECT_EQ(awards.size(), 3u);
    // Done here and not left to TearDown, because the service is a local and would be gone by
    // then.
    mGame.reset();
    EXPECT_EQ(service.GetSim(), nullptr) << "the simulation detaches the service as it goes";
}
} // namespace
