// The game-service library: ids and player slots, the default provider, the
// library's answers without a provider, and the system-service hook.

#include "gameservicelib/default/defaultgameservice.h"
#include "gameservicelib/gameserviceprovider.h"
#include "gameservicelib/systemserviceprovider.h"
#include "systemlib/distributionplatform.h"

#include "support/tempfolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <vector>

namespace
{
// Exercises the service library at three levels: the value types PlayerId and PlayerInfo, the
// game-service provider, and the system-service hook. Requests carry a delegate and a context
// number; the library passes them to the installed provider and calls the delegate with the
// outcome before the submit call returns, so the tests read the results on the next line.
// Providers are shared by the whole process, which is why a fixture removes them after each test.
// Small stand-alone recorders take the place of a real platform and a real system service.
TEST(PlayerId, EqualityFollowsTypeAndPayload)
{
    const std::string long40(40, 'x');
    const std::string long31 = std::string(31, 'x') + "different tail";
    // The type counts as well as the content: the number 5 and the text "5" differ, and a null
    // pointer makes an empty text id, not an id without a type. The two long names differ only
    // after byte 31 and so compare equal, which means ids that long must be distinct within their
    // first 31 bytes.
    const struct
    {
        PlayerId a;
        PlayerId b;
        bool equal;
    } cases[] = {
        {PlayerId("abc"), PlayerId("abc"), true},
        {PlayerId("abc"), PlayerId("abd"), false},
        {PlayerId("abc"), PlayerId("ab"), false},
        {PlayerId(""), PlayerId(""), true},
        {PlayerId(nullptr), PlayerId(""), true},
        {PlayerId(long40.c_str()), PlayerId(long31.c_str()), true}, // only 31 bytes are kept
        {PlayerId(), PlayerId(), false},                            // empty ids never match
        {PlayerId(), PlayerId(""), false},
        {PlayerId::FromNumber(5), PlayerId::FromNumber(5), true},
        {PlayerId::FromNumber(5), PlayerId::FromNumber(6), false},
        {PlayerId::FromNumber(5), PlayerId("5"), false},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
    {
        EXPECT_EQ(cases[i].a == cases[i].b, cases[i].equal) << "case " << i;
        // Both directions are compared so that a check looking at just one side's type or length
        // would show up.
        EXPECT_EQ(cases[i].b == cases[i].a, cases[i].equal) << "case " << i;
    }
    const PlayerId empty;
    // An id without a type isn't even equal to itself, so a shortcut that compares addresses would
    // break this rule, and a search for such an id by equality finds nothing.
    EXPECT_FALSE(empty == empty);
    EXPECT_STREQ(PlayerId(long40.c_str()).GetString(), std::string(31, 'x').c_str());
}

// The UTF-16 units Python's utf-16-le codec gives each name, cut before the
// first character that would pass 31 units.
std::vector<std::vector<char16_t>> PythonUnits(const std::vector<std::string>& names)
{
    TempFolder folder(false);
    // The stream is a temporary, so it is closed and its text written out at the end of this
    // statement, before Python opens the file.
    std::ofstream(folder / "names.txt", std::ios::binary) << [&] {
        std::string text;
        for (const std::string& name : names)
            text += name + "\n";
        return text;
    }();
    const std::string script = "import sys\n"
                               "for line in open(sys.argv[1], encoding='utf-8').read().split('\\n')[:-1]:\n"
                               "    units = []\n"
                               "    for ch in line:\n"
                               "        b = ch.encode('utf-16-le')\n"
                               "        if len(units) + len(b) // 2 > 31: break\n"
                               "        units += [b[i] | b[i + 1] << 8 for i in range(0, len(b), 2)]\n"
                               "    print(' '.join('%d' % u for u in units))\n";
    std::ofstream(folder / "units.py") << script;
    FILE* pipe = popen(("python3 " + folder / "units.py" + " " + folder / "names.txt").c_str(), "r");
    std::vector<std::vector<char16_t>> out;
    // One line always fits: at most 31 units of up to five digits, with a separator each, come to
    // 186 characters.
    char line[4096];
    while (pipe && fgets(line, sizeof(line), pipe))
    {
        std::vector<char16_t> units;
        // strtoul leaves end just behind the number. A space there is stepped over; the newline
        // stays and ends the loop, so an empty line gives an empty list.
        for (char* cursor = line; *cursor && *cursor != '\n';)
        {
            char* end = nullptr;
            units.push_back(static_cast<char16_t>(strtoul(cursor, &end, 10)));
            cursor = *end == ' ' ? end + 1 : end;
        }
        out.push_back(units);
    }
    if (pipe)
        pclose(pipe);
    return out;
}

TEST(PlayerInfo, NamesAreTheUtf16OfPythonsCodecCutAtTheSlotsEnd)
{
    // The cut must not split a surrogate pair. The name with 30 plain characters and one emoji
    // needs 32 units, so the emoji is dropped whole and 30 units remain. Of the 17 pairs 15 are
    // kept, also 30 units, because the sixteenth would end at unit 32.
    const std::vector<std::string> names = {
        "Player 1",
        "Zo\xc3\xab \xe6\x97\xa5\xe6\x9c\xac",            // BMP beyond ASCII
        "\xf0\x9f\x98\x80 smile \xf0\x9f\x90\x8d",        // pairs
        std::string(31, 'n'),                             // the longest name
        "abcdefghijklmnopqrstuvwxyz1234\xf0\x9f\x98\x80", // 31 characters, 32 units
        "\xf0\x9f\x98\x80\xf0\x9f\x98\x81\xf0\x9f\x98\x82\xf0\x9f\x98\x83\xf0\x9f\x98\x84"
        "\xf0\x9f\x98\x85\xf0\x9f\x98\x86\xf0\x9f\x98\x87\xf0\x9f\x98\x88\xf0\x9f\x98\x89"
        "\xf0\x9f\x98\x8a\xf0\x9f\x98\x8b\xf0\x9f\x98\x8c\xf0\x9f\x98\x8d\xf0\x9f\x98\x8e"
        "\xf0\x9f\x98\x8f\xf0\x9f\x98\x90", // 17 pairs
    };
    const std::vector<std::vector<char16_t>> expected = PythonUnits(names);
    ASSERT_EQ(expected.size(), names.size());
    for (size_t i = 0; i < names.size(); ++i)
    {
        SCOPED_TRACE(names[i]);
        const PlayerInfo info(PlayerId("id"), names[i].c_str(), names[i].c_str(), true, false);
        // The array is read up to its terminator, so a name that ran on too long would come out
        // longer than expected.
        const std::vector<char16_t> nickname(info.mNickname,
                                             info.mNickname + std::char_traits<char16_t>::length(info.mNickname));
        EXPECT_EQ(nickname, expected[i]);
        EXPECT_EQ(std::u16string(info.mFullName), std::u16string(info.mNickname));
        EXPECT_EQ(info.mNickname[MaxPlayerNameLength], u'\0');
    }
    // Null names become empty strings. The two flags are swapped compared with the call above, and
    // mActive is true here, so it follows the last argument.
    const PlayerInfo empty(PlayerId("id"), nullptr, nullptr, false, true);
    EXPECT_EQ(empty.mNickname[0], u'\0');
    EXPECT_TRUE(empty.mActive);
}

// Collects what the library reports, in order of arrival. A request holds the address of this
// object, so the object must stay in place until the request is answered. Adding a player appends
// to three lists, an award to two, so players can be shorter than results.
struct Answers
{
    std::vector<uint32_t> results;
    std::vector<const PlayerInfo*> players;
    std::vector<uintptr_t> contexts;

    // The delegate is a pair of object pointer and plain function, so the callback is static and
    // gets its object back from the void pointer.
    static void OnAdd(void* object, const AddPlayerResult& result, uintptr_t context)
    {
        Answers* self = static_cast<Answers*>(object);
        self->results.push_back(result.mResult);
        self->players.push_back(result.mPlayer);
        self->contexts.push_back(context);
    }
    static void OnAward(void* object, const AwardAchievementResult& result, uintptr_t context)
    {
        Answers* self = static_cast<Answers*>(object);
        self->results.push_back(result.mResult);
        self->contexts.push_back(context);
        // The answer repeats the achievement and progress of the request, even when no provider
        // exists. These checks fit requests made by Award() without changes.
        EXPECT_EQ(result.mAchievement, PlayerId("ACH_FIRE"));
        EXPECT_EQ(result.mProgress, 1.0f);
    }
    AddPlayerRequest Add(const char* player)
    {
        AddPlayerRequest request;
        request.mDelegate = {this, &Answers::OnAdd};
        request.mContext = reinterpret_cast<uintptr_t>(this); // a pointer fits the context
        request.mPlayer = PlayerId(player);
        return request;
    }
    AwardAchievementRequest Award()
    {
        AwardAchievementRequest request;
        request.mDelegate = {this, &Answers::OnAward};
        request.mContext = 42;
        request.mPlayer = PlayerId("Player 1");
        request.mAchievement = PlayerId("ACH_FIRE");
        request.mProgress = 1.0f;
        return request;
    }
};

// Destroying a provider that isn't there just returns false, so both calls can be made after any
// test. They also run when an assertion ends a test early; otherwise the next test's create call
// would be refused.
class ProviderTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        DestroyGameServiceProvider();
        DestroySystemServiceProvider();
    }
};

TEST_F(ProviderTest, TheDefaultProviderKeepsOnePlayerAndSupportsNoAward)
{
    ASSERT_TRUE(CreateGameServiceProvider(1));
    PlatformGameService* first = GetGameServiceProvider();
    EXPECT_FALSE(CreateGameServiceProvider(1)) << "a second provider is refused";
    // Installing a ready-made provider is refused like creating one; the pointer compared on the
    // next line shows that the first stays in place.
    EXPECT_FALSE(InstallGameServiceProvider(std::make_unique<DefaultGameService>(1)));
    EXPECT_EQ(GetGameServiceProvider(), first);
    EXPECT_TRUE(first->IsAvailable());

    Answers answers;
    SubmitAddPlayerRequest(answers.Add("Player 1"));
    SubmitAddPlayerRequest(answers.Add("Player 2"));
    // This must stop the test on failure, because the lines below index into the lists by
    // position.
    ASSERT_EQ(answers.results, (std::vector<uint32_t>{GAME_SERVICE_SUCCESS, GAME_SERVICE_NO_FREE_SLOT}));
    // The answer points at the provider's own player record, not at a copy, so the addresses are
    // equal.
    EXPECT_EQ(answers.players[0], GetServicePlayer(0));
    EXPECT_EQ(answers.players[1], nullptr);
    EXPECT_EQ(answers.contexts[0], reinterpret_cast<uintptr_t>(&answers));
    EXPECT_EQ(GetServicePlayer(0)->mId, PlayerId("Player 1"));
    EXPECT_EQ(std::u16string(GetServicePlayer(0)->mNickname), u"Player 1");
    EXPECT_TRUE(first->IsPlayerActive(PlayerId("Player 1")));
    EXPECT_FALSE(first->IsPlayerActive(PlayerId("Player 2")));
    EXPECT_TRUE(first->IsPlayerActiveAt(0));

    // Only results is emptied. contexts still holds the two entries from adding players, hence
    // back() below.
    answers.results.clear();
    SubmitAwardAchievementRequest(answers.Award());
    EXPECT_EQ(answers.results, (std::vector<uint32_t>{GAME_SERVICE_NOT_SUPPORTED}));
    EXPECT_EQ(answers.contexts.back(), 42u);

    // A request with no delegate is carried out and answered to no one.
    AddPlayerRequest silent;
    silent.mPlayer = PlayerId("nobody");
    SubmitAddPlayerRequest(silent);
    EXPECT_TRUE(DestroyGameServiceProvider());
    EXPECT_FALSE(DestroyGameServiceProvider());
}

TEST_F(ProviderTest, WithoutAProviderEveryRequestIsAnsweredNoProvider)
{
    Answers answers;
    SubmitAddPlayerRequest(answers.Add("Player 1"));
    SubmitAwardAchievementRequest(answers.Award());
    EXPECT_EQ(answers.results, (std::vector<uint32_t>{GAME_SERVICE_NO_PROVIDER, GAME_SERVICE_NO_PROVIDER}));
    // One null entry, from the add request; the award answer doesn't write to this list.
    EXPECT_EQ(answers.players, (std::vector<const PlayerInfo*>{nullptr}));
    EXPECT_EQ(GetServicePlayer(0), nullptr);
    // With no provider this has nothing to update and must simply return.
    UpdateGameServiceProvider();
}

class RecordingSystemService : public PlatformSystemService
{
public:
    // The list belongs to the test because the provider is handed over to the library and
    // destroyed there; the entries can still be read afterwards.
    explicit RecordingSystemService(std::vector<std::string>& calls) : mCalls(calls) {}
    void SubmitStorageRequest(const StorageRequest& request) override
    {
        // Reading from a clone instead of the request checks that Clone keeps the size and the
        // player. The caller owns the clone, so it goes into a unique_ptr.
        std::unique_ptr<SystemRequest> copy(request.Clone());
        const StorageRequest& storage = static_cast<const StorageRequest&>(*copy);
        mCalls.push_back("storage " + std::to_string(storage.mSize) + " " + storage.mPlayer.GetString());
    }
    void SubmitSaveItemRequest(const SaveItemRequest& request) override
    {
        mCalls.push_back(std::string("item ") + request.mName + " " + std::to_string(request.mSize));
    }
    void SetStalling(bool stalling) override { mCalls.push_back(stalling ? "stall" : "go"); }
    void Update() override { mCalls.push_back("update"); }

private:
    std::vector<std::string>& mCalls;
};

TEST_F(ProviderTest, TheSystemServiceHookForwardsOnlyToAnInstalledProvider)
{
    const StorageRequest storage(nullptr, nullptr, 0, PlayerId("Player 1"), 26214400, true, false);
    const std::string longName(300, 'n');
    // The name has 300 characters and is cut to 255. The tag 5 isn't passed in; the constructor
    // sets it.
    const SaveItemRequest item(nullptr, nullptr, 0, PlayerId("Player 1"), longName.c_str(), 3, "abc");
    EXPECT_EQ(item.mTag, 5u);
    EXPECT_EQ(std::string(item.mName), std::string(255, 'n'));

    // Nothing is installed on this platform: every forwarder does nothing.
    SubmitStorageRequest(storage);
    SubmitSaveItemRequest(item);
    SetSystemServiceStalling(true);
    UpdateSystemServiceProvider();
    EXPECT_FALSE(DestroySystemServiceProvider());

    std::vector<std::string> calls;
    ASSERT_TRUE(InstallSystemServiceProvider(std::make_unique<RecordingSystemService>(calls)));
    EXPECT_FALSE(InstallSystemServiceProvider(std::make_unique<RecordingSystemService>(calls)));
    SubmitStorageRequest(storage);
    SubmitSaveItemRequest(item);
    SetSystemServiceStalling(true);
    UpdateSystemServiceProvider();
    // Four forwarded calls give four entries in order, so the earlier calls without a provider
    // were dropped, not saved up for later.
    EXPECT_EQ(calls, (std::vector<std::string>{"storage 26214400 Player 1", "item " + std::string(255, 'n') + " 3",
                                               "stall", "update"}));
    EXPECT_TRUE(DestroySystemServiceProvider());
}
} // namespace

// A platform that answers each award as told and records the ids.
class ScriptedPlatform : public DistributionPlatform
{
public:
    AchievementAward AwardAchievement(const std::string& id) override
    {
        // The id is noted before the answer is given, so refused awards are counted too.
        ids.push_back(id);
        return answer;
    }
    AchievementAward answer = AchievementAward::Awarded;
    std::vector<std::string> ids;
};

TEST_F(ProviderTest, AwardsGoToThePlatformAndComeBackAsItAnswers)
{
    // Refused and Unsupported both come back as not supported, so whoever sent the request can't
    // tell them apart.
    const struct
    {
        AchievementAward award;
        uint32_t result;
    } cases[] = {
        {AchievementAward::Awarded, GAME_SERVICE_SUCCESS},
        {AchievementAward::AlreadyAwarded, GAME_SERVICE_ALREADY_AWARDED},
        {AchievementAward::Refused, GAME_SERVICE_NOT_SUPPORTED},
        {AchievementAward::Unsupported, GAME_SERVICE_NOT_SUPPORTED},
    };
    ScriptedPlatform platform;
    ASSERT_TRUE(CreateGameServiceProvider(1, &platform));
    for (const auto& c : cases)
    {
        platform.answer = c.award;
        // A fresh collector each round keeps the comparison to a single result.
        Answers answers;
        SubmitAwardAchievementRequest(answers.Award());
        EXPECT_EQ(answers.results, (std::vector<uint32_t>{c.result}));
    }
    // One id per round, four in total: the provider asks the platform again even after the same
    // achievement was awarded.
    EXPECT_EQ(platform.ids, std::vector<std::string>(4, "ACH_FIRE"));

    // An achievement that is not a string id never reaches the platform.
    Answers answers;
    AwardAchievementRequest request = answers.Award();
    request.mAchievement = PlayerId();
    // The delegate is switched off because OnAward expects the achievement ACH_FIRE, which this
    // request no longer carries. What counts is the platform's list, which stays at four.
    request.mDelegate.mFunction = nullptr;
    SubmitAwardAchievementRequest(request);
    EXPECT_EQ(platform.ids.size(), 4u);
}
