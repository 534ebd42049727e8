// Broadcasting through real scripts: the BroadcastingOptions methods and the
// settings they keep, the walk from log-in to "Ready To Stream" over the
// local streaming service, its failures as the scripts see them, the token
// kept out of every file and answer a script or a report can reach, chat
// reaching OnMessageReceived, and status lines posted from another thread.

#include "gamefixture.h"

#include "../streamlib/streamtestutil.h"
#include "gamelib/broadcastmanager.h"
#include "networklib/curl/curlbugreporter.h"
#include "streamlib/local/localstreamservice.h"
#include "streamlib/null/nullstreamservice.h"
#include "support/loopbackrig.h"
#include "systemlib/userfolders.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace
{
// OnMessageReceived stores each line as "sender|text", which Messages reads back. The variable b
// is global so that later chunks given to Run can reach it. Every Boot runs this again and so
// starts with an empty list.
const char* const kScript = R"LUA(
    function Update() end
    messages = {}
    function OnMessageReceived(sender, text) messages[#messages + 1] = sender .. "|" .. text end
    local holder = TheSim:CreateEntity()
    b = holder:AddBroadcastingOptions()
)LUA";

// The local service, counting how often it is started.
class CountingStreamService : public LocalStreamService
{
public:
    using LocalStreamService::LocalStreamService;
    // Counts before passing the call on, so a start that fails is counted as well.
    int32_t Initialize(const std::string& clientId) override
    {
        ++mInitializations;
        return LocalStreamService::Initialize(clientId);
    }
    // Belongs to one service object, so the count begins at 0 again after NewService.
    int mInitializations = 0;
};

// Owns the streaming service while the game reaches it through a raw pointer in the service slots.
// Tests prepare files and settings first and then call Boot, which starts the game on them.
class BroadcastingTest : public GameFixture
{
protected:
    void SetUp() override
    {
        GameFixture::SetUp();
        // Creates the user folder ahead of the game, since the tests write and read settings
        // there. A folder that already exists is no error.
        std::filesystem::create_directories(ExpandPath(GetUserDataPath()));
        NewService();
    }
    // The base class goes first, so that the game is gone before the service it points to is
    // destroyed.
    void TearDown() override
    {
        GameFixture::TearDown();
        mStream.reset();
    }
    std::string PlatformDir() const { return mData.Folder() / "platform"; }
    // Replaces the service and thereby destroys the old one, so a running game has to be reset
    // before this is called. The folder stays the same, so files kept there carry over to the new
    // service.
    void NewService()
    {
        mStream = std::make_unique<CountingStreamService>(PlatformDir(), "machine");
        mServices.Slots().stream = mStream.get();
    }
    void WriteIni(const std::string& text) const { TempFolder::Write(PlatformDir() + "/broadcast.ini", text); }
    void Boot() { Start(kScript); }
    // Dereferences the game, so it may be used only after Boot.
    cBroadcastManager& Manager() { return *mGame->GetBroadcastManager(); }
    // Asks through the script, so the binding is tested along with the manager. In these tests 0
    // is uninitialized, 1 a failure, 3 an accepted token and 8 ready to stream.
    uint32_t State() { return static_cast<uint32_t>(Number("b:GetStreamingState()")); }
    // Not always the name of the state: an error text takes its place. After a failed Start the
    // state is still 8 while this says "Invalid Resolution".
    std::string StateText() { return String("b:GetStreamingStateString()"); }
    // Copies the whole list without clearing it, so each call returns everything received since
    // Boot. Lua arrays count from 1, hence the loop bounds.
    std::vector<std::string> Messages()
    {
        std::vector<std::string> out;
        const int count = static_cast<int>(Number("#messages"));
        for (int i = 1; i <= count; ++i)
            out.push_back(String("messages[" + std::to_string(i) + "]"));
        return out;
    }
    // Enables broadcasting and logs in to the machine's own account.
    void EnableAndLogIn(const std::string& user = "machine", const std::string& password = "")
    {
        // Enabling has to come before Login, because a login without a started service does
        // nothing. Both texts are pasted between single quotes in Lua, so they must not hold
        // quotes or backslashes.
        ASSERT_EQ(Run("b:SetBroadcastingEnabled(true); b:Login('" + user + "', '" + password + "')"), "");
    }
    // Frames until the state is reached, at most a few; the states seen after each.
    std::vector<uint32_t> FramesUntil(uint32_t state, int most = 6)
    {
        // The empty check makes at least one frame run even if the state is already reached. The
        // state before the first frame is not recorded. If the state never comes, the list ends
        // with another value after "most" frames.
        std::vector<uint32_t> seen;
        while (static_cast<int>(seen.size()) < most && (seen.empty() || seen.back() != state))
        {
            Frame();
            seen.push_back(State());
        }
        return seen;
    }
    void ConnectChat()
    {
        // Joins the chat on the service directly, with the manager's own callbacks. It needs the
        // stored token, so a login must have gone through first.
        ASSERT_EQ(mStream->ConnectChat("machine", StoredToken(), Manager().GetChatCallbacks()), STREAM_OK);
    }
    void AppendChat(const std::string& lines) const
    {
        // Opened for appending, as the service reads on in the same file. The temporary stream is
        // closed at the end of the statement, so the lines are on disk before the next frame. A
        // line is sender, tab, text, newline.
        std::ofstream(PlatformDir() + "/broadcast_chat.txt", std::ios::app | std::ios::binary) << lines;
    }
    std::string StoredToken() const
    {
        // Reads through the global settings pointer, which the restart test swaps. GetValue may
        // return null when no token is stored, and that becomes an empty text.
        const char* token = sSettings->GetValue("broadcasting", "auth_token", SETTINGS_FILE_USER);
        return token ? token : "";
    }

    std::unique_ptr<CountingStreamService> mStream;
};

// Runs every method once against a game whose broadcasting was never enabled, so the getters show
// the default settings.
TEST_F(BroadcastingTest, TheMethodsTakeTheirArgumentsAndRefuseOthers)
{
    Boot();
    struct Case
    {
        const char* code;
        const char* error; // "" when the call must succeed
    };
    // The cases run in order on the same object. Start and Login come before the state checks on
    // purpose of the table's order: while disabled they must leave the state at 0. The last case
    // calls with a dot to pass a plain table as the object.
    const Case cases[] = {
        {"assert(b:IsStreaming() == false)", ""},
        {"b:ToggleStreaming()", ""},
        {"b:Stop()", ""},
        {"b:Start()", ""},
        {"b:Login('machine', '')", ""},
        {"b:Forget()", ""},
        {"b:SaveSettings()", ""},
        {"assert(b:SupportedByPlatform() == true)", ""},
        {"assert(b:IsPastInitializedState() == false)", ""},
        {"assert(b:IsInitialized() == false)", ""},
        {"assert(b:GetUserName() == '')", ""},
        {"assert(b:GetBroadcastingEnabled() == false)", ""},
        {"assert(b:GetTargetFrameRate() == 10)", ""},
        {"assert(b:GetTargetBandwidth() == 500)", ""},
        {"assert(b:GetAudioEnabled() == true)", ""},
        {"assert(b:GetMicrophoneEnabled() == false)", ""},
        {"assert(b:GetStreamingStateString() == 'Uninitialized')", ""},
        {"assert(b:GetStreamingState() == 0)", ""},
        {"assert(b:GetSmoothScaling() == false)", ""},
        {"assert(b:GetWebcamEnabled() == false)", ""},
        {"assert(math.abs(b:GetWebcamAlpha() - 0.8) < 1e-6)", ""},
        {"assert(b:GetWebcamTextureHandle() == -1)", ""},
        {"assert(b:GetWebcamTextureAvailable() == false)", ""},
        {"assert(b:GetVisibleChatEnabled() == true)", ""},
        {"assert(b:GetChannelURL() == '')", ""},
        {"assert(b:GetChannelName() == '')", ""},
        {"b:SetBroadcastingEnabled('yes')", "boolean expected, got string"},
        {"b:SetAudioEnabled(1)", "boolean expected, got number"},
        {"b:SetMicrophoneEnabled()", "boolean expected, got no value"},
        {"b:SetSmoothScaling(nil)", "boolean expected, got nil"},
        {"b:SetWebcamEnabled('true')", "boolean expected, got string"},
        {"b:SetVisibleChatEnabled({})", "boolean expected, got table"},
        {"b:SetTargetFrameRate('fast')", "number expected, got string"},
        {"b:SetTargetBandwidth(true)", "number expected, got boolean"},
        {"b:SetWebcamAlpha('half')", "number expected, got string"},
        {"b:Login('machine')", "string expected, got no value"},
        {"b:Login({}, '')", "string expected, got table"},
        {"b.IsStreaming({})", "BroadcastingOptions"},
    };
    for (const Case& c : cases)
    {
        const std::string error = Run(c.code);
        // Only a part of the message is looked for, since Lua puts the position in the chunk
        // before it.
        if (*c.error)
            EXPECT_NE(error.find(c.error), std::string::npos) << c.code << ": " << error;
        else
            EXPECT_EQ(error, "") << c.code;
    }
}

// Follows each setting from its setter through its getter to the line in the settings file.
TEST_F(BroadcastingTest, EachSetterKeepsItsKeyWhichSaveSettingsWrites)
{
    Boot();
    // Every value differs from its default, so a setter that did nothing would show.
    ASSERT_EQ(Run("b:SetBroadcastingEnabled(true) b:SetTargetFrameRate(24) b:SetTargetBandwidth(2500) "
                  "b:SetAudioEnabled(false) b:SetMicrophoneEnabled(true) b:SetSmoothScaling(true) "
                  "b:SetWebcamEnabled(true) b:SetWebcamAlpha(0.25) b:SetVisibleChatEnabled(false)"),
              "");
    // Below 0 is ignored; past 32 bits and not a number are refused.
    ASSERT_EQ(Run("b:SetTargetFrameRate(-5) b:SetTargetBandwidth(4294967296) b:SetWebcamAlpha(0/0)"), "");
    // Still the values from the first chunk, so each of the three bad values left the old one in
    // place. 4294967296 is 2 to the power of 32, the first value that no longer fits, and 0/0 is
    // not a number.
    EXPECT_EQ(Number("b:GetTargetFrameRate()"), 24);
    EXPECT_EQ(Number("b:GetTargetBandwidth()"), 2500);
    EXPECT_EQ(Number("b:GetWebcamAlpha()"), 0.25);
    // The negative frame rate is dropped without a line in the log; only the other two are
    // reported.
    EXPECT_EQ(LogCount("past 32 bits; refused"), 1u);
    EXPECT_EQ(LogCount("not a finite number; refused"), 1u);
    // Zero is the lowest value accepted, in contrast to -5 above.
    ASSERT_EQ(Run("b:SetTargetFrameRate(0)"), "");
    EXPECT_EQ(Number("b:GetTargetFrameRate()"), 0);
    // Nothing is written before SaveSettings.
    EXPECT_EQ(TempFolder::Read(ExpandPath(GetSettingsFilePath())).find("[broadcasting]"), std::string::npos);
    ASSERT_EQ(Run("b:SaveSettings()"), "");
    // Read back from the disk, so it shows what was really written. The frame rate is the 0 set
    // last, and the alpha is written with six decimals.
    const std::string ini = TempFolder::Read(ExpandPath(GetSettingsFilePath()));
    for (const char* line :
         {"enabled = true", "frame_rate = 0", "bit_rate = 2500", "audio_enabled = false", "microphone_enabled = true",
          "smooth_scaling = true", "webcam_enabled = true", "webcam_alpha = 0.250000", "visible_chat = false"})
        EXPECT_NE(ini.find(line), std::string::npos) << line << " in\n" << ini;
}

// Goes the whole way twice, first with a login and then in a new game that has nothing but what
// was stored on disk.
TEST_F(BroadcastingTest, AStoredTokenWalksToReadyToStreamOneStepPerAnswerAfterARestart)
{
    Boot();
    EXPECT_EQ(State(), 0u);
    // Frames alone must not start the service while broadcasting is disabled.
    Frames(3);
    EXPECT_EQ(State(), 0u);
    EXPECT_EQ(mStream->mInitializations, 0);
    // Enabling starts the service once, however often it is asked.
    ASSERT_EQ(Run("b:SetBroadcastingEnabled(true) b:SetBroadcastingEnabled(true)"), "");
    // Switching off and on again keeps the running service, so the count below stays at 1.
    ASSERT_EQ(Run("b:SetBroadcastingEnabled(false) b:SetBroadcastingEnabled(true)"), "");
    EXPECT_EQ(mStream->mInitializations, 1);
    EXPECT_EQ(StateText(), "Stream Logged Out");
    ASSERT_EQ(Run("b:Login('machine', '')"), "");
    EXPECT_EQ(StateText(), "Authenticating");
    // One answer is taken per frame, so each state on the way is seen once: 4, 6, then 8.
    EXPECT_EQ(FramesUntil(8), (std::vector<uint32_t>{4, 6, 8}));
    EXPECT_EQ(StateText(), "Ready To Stream");
    EXPECT_EQ(String("b:GetChannelName()"), "machine");
    EXPECT_EQ(Manager().GetSelectedIngest().mAddress, "broadcasts");
    // With no window to capture there is no size to stream at.
    ASSERT_EQ(Run("b:Start()"), "");
    // The refused Start leaves the state alone; only the text and the posted line tell of it.
    EXPECT_EQ(State(), 8u);
    EXPECT_EQ(Messages().back(), "SYSTEM|cBroadcastManager::Start() Invalid Resolution provided.");
    EXPECT_EQ(StateText(), "Invalid Resolution");
    ASSERT_FALSE(StoredToken().empty());

    // A new process: settings read back from disk, a new service.
    mGame.reset();
    // A separate Settings object makes sure that nothing comes from the memory of the first game.
    // The test never calls SaveSettings, so the enabled flag and the token must have reached the
    // disk without it.
    Settings reloaded;
    ASSERT_TRUE(reloaded.Load(GetSettingsFilePath().c_str(), SETTINGS_FILE_USER));
    sSettings = &reloaded;
    NewService();
    Boot();
    // There is no Login in this half: starting with a stored token goes straight to the
    // authenticated state, before any frame has run.
    EXPECT_EQ(StateText(), "Streaming Authenticated");
    EXPECT_EQ(FramesUntil(8), (std::vector<uint32_t>{4, 6, 8}));
    EXPECT_EQ(String("b:GetUserName()"), "machine");
    // The game has to go before the pointer is put back, and the pointer before "reloaded" goes
    // out of scope, or it would be left dangling for TearDown.
    mGame.reset();
    sSettings = &mSettings;
}

TEST_F(BroadcastingTest, WhileDisabledTheServiceIsPumpedButNoStepIsTaken)
{
    Boot();
    EnableAndLogIn();
    // Disabled right after the login, before a frame could bring the answer.
    ASSERT_EQ(Run("b:SetBroadcastingEnabled(false)"), "");
    Frames(4);
    EXPECT_EQ(State(), 3u); // the token's answer came in the pump
    ASSERT_EQ(Run("b:SetBroadcastingEnabled(true)"), "");
    // Enabling again picks the walk up where it stopped, with no second login.
    EXPECT_EQ(FramesUntil(8).back(), 8u);
}

// Each case stops the walk at a different point and expects the state, the shown text and exactly
// one posted line.
TEST_F(BroadcastingTest, FailuresEndInTheirStatesWithTheirLinesPostedFromSystem)
{
    // The ini file holds this verifier made from "right", so the password "wrong" of the first
    // case cannot match it.
    const std::string verifier = MakeVerifierWithPython("right", "a1b2c3d4", 2000);
    struct Case
    {
        std::string name;
        std::string ini;
        std::string token; // stored before the start, with broadcasting enabled
        std::string password;
        uint32_t state;
        std::string text;
        std::string posted;
    };
    // The third case has an account but no ingest section. Its login succeeds and the walk stays
    // in state 6, whereas the two failed logins end in state 1.
    const Case cases[] = {
        {"wrong password", "[account]\nuser = machine\npassword = " + verifier + "\n", "", "wrong", 1, "Auth Failed",
         "SYSTEM|AuthDoneCallback - Invalid Token provided"},
        {"unknown token", "", "0123456789abcdef", "", 1, "Login Failed",
         "SYSTEM|Login failed: SVC_EC_INVALID_AUTHTOKEN"},
        {"no ingest", "[account]\nuser = machine\n", "", "", 6, "Ingest Failed", "SYSTEM|IngestListCallback failure"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        WriteIni(c.ini);
        // mSettings lives through all the rounds, so the token from the previous case has to be
        // removed.
        mSettings.DeleteValue("broadcasting", "auth_token", SETTINGS_FILE_USER, false);
        // With a token the start itself must log in, so broadcasting is enabled beforehand. The
        // other cases enable it later through the script.
        mSettings.SetValue("broadcasting", "enabled", c.token.empty() ? "false" : "true", SETTINGS_FILE_USER);
        if (!c.token.empty())
            mSettings.SetValue("broadcasting", "auth_token", c.token.c_str(), SETTINGS_FILE_USER);
        NewService();
        Boot();
        if (c.token.empty())
            EnableAndLogIn("machine", c.password);
        Frames(4);
        EXPECT_EQ(State(), c.state);
        EXPECT_EQ(StateText(), c.text);
        const std::vector<std::string> messages = Messages();
        // More frames run after the failure than it needs to appear, so a line posted again on
        // every frame would be caught here.
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0], c.posted);
        // Must happen before the next round's NewService, which destroys the service this game
        // still points to.
        mGame.reset();
    }
}

// Searches for the real token everywhere a script or a report can look, and also checks that it is
// present in the one file meant for it.
TEST_F(BroadcastingTest, TheTokenReachesNoFileOrAnswerAScriptOrAReportCanRead)
{
    Boot();
    EnableAndLogIn();
    FramesUntil(8);
    const std::string token = StoredToken();
    // An empty token would be found in any text, because searching for an empty string succeeds at
    // position 0, so the searches below need a real one.
    ASSERT_GE(token.size(), 32u);
    ASSERT_EQ(Run("b:SaveSettings()"), "");
    // tostring turns a nil answer into text, so the check works whether the setting is hidden or
    // replaced.
    EXPECT_EQ(String("tostring(TheSim:GetSetting('broadcasting', 'auth_token'))").find(token), std::string::npos);
    EXPECT_EQ(TempFolder::Read(ExpandPath(GetSettingsFilePath())).find(token), std::string::npos);
    EXPECT_EQ(TempFolder::Read(mData.Folder() / "test_log.txt").find(token), std::string::npos);
    EXPECT_FALSE(FolderContains(PlatformDir(), token));
    struct stat status;
    ASSERT_EQ(stat(ExpandPath(Settings::GetCredentialsFilePath()).c_str(), &status), 0);
    // The mask removes the file type bits and leaves the permissions: only the owner may read and
    // write the credentials file.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    // The token is found here, which shows that the searches above looked for the text that is
    // really stored.
    EXPECT_NE(TempFolder::Read(ExpandPath(Settings::GetCredentialsFilePath())).find(token), std::string::npos);

    // A bug report carries the user folder's settings but not the token.
    LoopbackRig rig;
    ASSERT_TRUE(rig.IsReady()) << "the loopback servers did not start";
    {
        CurlBugReporterOptions options;
        options.mUrl = rig.Url("https", "/upload");
        options.mCaBundle = rig.CaPath();
        CurlBugReporter reporter(options);
        reporter.FileBugReport("broadcast check");
        // The report runs in the background, so its end has to be awaited before its result is
        // read.
        ASSERT_TRUE(LoopbackRig::WaitFor([&] { return !reporter.IsBugReportRunning(); }));
        ASSERT_TRUE(reporter.DidBugReportSucceed());
    }
    const std::string archive = rig.Folder() + "/uploads/0.bin";
    // Makes sure that the archive arrived and holds the settings, since otherwise finding no token
    // in it would prove nothing.
    ASSERT_EQ(system(("unzip -l '" + archive + "' | grep -q settings.ini").c_str()), 0);
    // unzip -p prints the contents of all entries, and the pipe's result is that of grep, so
    // nonzero means not found. -F takes the token literally and the two dashes allow it to begin
    // with a dash.
    EXPECT_NE(system(("unzip -p '" + archive + "' | grep -qF -- '" + token + "'").c_str()), 0);
}

TEST_F(BroadcastingTest, ChatReachesTheScriptInOrderAndStillDoesAfterForget)
{
    Boot();
    EnableAndLogIn();
    ASSERT_EQ(FramesUntil(8).back(), 8u);
    ConnectChat();
    // The first line is short and the second has 600 characters, more than one message may carry.
    AppendChat("ann\thello\nbob\t" + std::string(600, 'x') + "\n");
    Frame();
    std::vector<std::string> messages = Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], "ann|hello");
    // A text is cut to 511 characters; the other 89 are dropped and do not come as a second
    // message.
    EXPECT_EQ(messages[1], "bob|" + std::string(511, 'x'));

    // Forget removes the token and the channel but keeps the service running, so the login below
    // works without enabling again.
    ASSERT_EQ(Run("b:Forget()"), "");
    EXPECT_EQ(StateText(), "Stream Logged Out");
    EXPECT_EQ(String("b:GetChannelName()"), "");
    EXPECT_EQ(StoredToken(), "");
    // The old connection is closed first, so that chat is joined again with the new token.
    mStream->DisconnectChat();
    ASSERT_EQ(Run("b:Login('machine', '')"), "");
    ASSERT_EQ(FramesUntil(8).back(), 8u);
    ConnectChat();
    AppendChat("cy\tback again\n");
    Frame();
    EXPECT_EQ(Messages().back(), "cy|back again");
}

// Two logins are started before any frame runs, so the answer to the first arrives when it no
// longer counts.
TEST_F(BroadcastingTest, OnlyTheLatestLoginChangesTheState)
{
    WriteIni("[account]\nuser = machine\npassword = " + MakeVerifierWithPython("right", "0f0f", 100) +
             "\n[ingest]\naddress = broadcasts\n");
    Boot();
    ASSERT_EQ(Run("b:SetBroadcastingEnabled(true) b:Login('machine', 'wrong') b:Login('machine', 'right')"), "");
    // Had the answer to the wrong password been taken, the state would have gone to 1 instead of
    // on to 8.
    EXPECT_EQ(FramesUntil(8), (std::vector<uint32_t>{4, 6, 8}));
    // The outdated failure must not be reported to the script either.
    EXPECT_TRUE(Messages().empty());
}

TEST_F(BroadcastingTest, UnfitNamesAndPasswordsAreRefusedWhole)
{
    Boot();
    ASSERT_EQ(Run("b:SetBroadcastingEnabled(true)"), "");
    // Covers a name and a password that are too long, at 64 and 256 characters, control characters
    // in both, and an empty name. The doubled backslashes leave the escapes for Lua to read.
    const std::string cases[] = {
        "b:Login(string.rep('n', 64), '')",         "b:Login('mach\\nine', '')",         "b:Login('', '')",
        "b:Login('machine', string.rep('p', 256))", "b:Login('machine', 'pass\\1word')",
    };
    for (const std::string& code : cases)
    {
        // A refusal is not a Lua error. It shows in the state and the log, and none of the name is
        // kept, not even a shortened form.
        ASSERT_EQ(Run(code), "");
        EXPECT_EQ(State(), 1u) << code;
        EXPECT_EQ(String("b:GetUserName()"), "") << code;
    }
    // One line in the log for each refused login.
    EXPECT_EQ(LogCount("cBroadcastManager::Login - the"), std::size(cases));
    // Broadcasting not enabled: nothing to log in to.
    ASSERT_EQ(Run("b:SetBroadcastingEnabled(false)"), "");
    // The disabled setting stays in mSettings, so the next game starts with broadcasting off.
    mGame.reset();
    NewService();
    Boot();
    ASSERT_EQ(Run("b:Login('machine', '')"), "");
    EXPECT_EQ(State(), 0u);
}

// Any thread may post a status, but the script must run on the game's own thread, so lines wait in
// the manager until the next update.
TEST_F(BroadcastingTest, StatusPostedFromAnotherThreadReachesTheScriptInTheNextUpdate)
{
    Boot();
    std::thread worker([this] { Manager().PostStatus("from the worker"); });
    // Joining first makes sure that the line has been posted, so the empty list below proves that
    // it waits and is not merely late.
    worker.join();
    EXPECT_TRUE(Messages().empty());
    Frame();
    EXPECT_EQ(Messages(), (std::vector<std::string>{"SYSTEM|from the worker"}));
}

TEST_F(BroadcastingTest, WithoutAServiceTheFailureIsShownAndLoggedOnce)
{
    NullStreamService none;
    mServices.Slots().stream = &none;
    // Enabled before Boot, so the start itself tries the service and fails.
    mSettings.SetValue("broadcasting", "enabled", "true", SETTINGS_FILE_USER);
    Boot();
    EXPECT_EQ(State(), 1u);
    // The shown text lacks the "SVC_EC_" prefix that the log line below keeps.
    EXPECT_EQ(StateText(), "NO_STREAM_SERVICE");
    EXPECT_EQ(LogCount("Stream Error: SVC_EC_NO_STREAM_SERVICE"), 1u);
    // The service is a local variable, so the game pointing to it has to go before the test
    // returns, earlier than TearDown would do it.
    mGame.reset();
}
} // namespace

namespace
{
TEST(BroadcastManager, BooleanSettingsReadTheirFirstFourCharacters)
{
    // Only the first four characters are compared, and their case counts: "trueish" is on, while
    // "True" and the too short "tru" are off.
    const std::pair<const char*, bool> cases[] = {{"true", true},  {"trueish", true}, {"True", false},
                                                  {"TRUE", false}, {"tru", false},    {"1", false}};
    NullStreamService none;
    for (const auto& [value, enabled] : cases)
    {
        Settings settings;
        settings.SetValue("broadcasting", "enabled", value, SETTINGS_FILE_USER);
        settings.SetValue("broadcasting", "visible_chat", value, SETTINGS_FILE_USER);
        cBroadcastManager manager(none, &settings);
        EXPECT_EQ(manager.GetBroadcastingEnabled(), enabled) << value;
        EXPECT_EQ(manager.GetVisibleChatEnabled(), enabled) << value;
        // Being initialized means that a start was tried, not that it worked: the null service
        // fails, yet the manager has left its first state.
        EXPECT_EQ(manager.IsInitialized(), enabled) << value;
    }
}

// "SVC_EC_X" has exactly eight characters and stays whole, while "SVC_EC_XY" has nine and loses
// its first seven. A longer text without the prefix is not touched.
TEST(BroadcastManager, TheCodePrefixIsCutOnlyFromTextsLongerThanEight)
{
    NullStreamService none;
    // The manager can be made without settings, so a null pointer has to be accepted here.
    cBroadcastManager manager(none, nullptr);
    const std::pair<const char*, const char*> cases[] = {
        {"SVC_EC_X", "SVC_EC_X"}, {"SVC_EC_XY", "XY"}, {"SVC_EC", "SVC_EC"}, {"Auth Failed", "Auth Failed"}};
    for (const auto& [text, shown] : cases)
    {
        manager.SetErrorText(text);
        EXPECT_EQ(manager.GetStreamingStateString(), shown) << text;
    }
    // Clearing the error text brings back the name of the state itself, which never changed while
    // the errors were shown.
    manager.SetErrorText("");
    EXPECT_EQ(manager.GetStreamingStateString(), "Uninitialized");
}
} // namespace
