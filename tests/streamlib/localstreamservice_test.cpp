// The local streaming service over real files: passwords checked against a
// verifier Python's hashlib made, tokens kept only as hashes across runs,
// broadcast.ini's bad lines, and chat appended to the chat file.

#include "streamlib/local/localstreamservice.h"
#include "streamtestutil.h"
#include "support/logcapture.h"
#include "support/tempfolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>

namespace
{
// Sixteen bytes written as 32 hex digits; fixed, so that the verifiers come out the same on each
// run.
constexpr const char* kSalt = "00112233445566778899aabbccddeeff";

// Each test gets its own folder, and services made one after another share it, which is how a
// restart is played out. A changed broadcast.ini is tested through a new service or another
// Initialize.
class LocalStreamServiceTest : public ::testing::Test
{
protected:
    std::string Dir() const { return mFolder / "platform"; }
    void WriteIni(const std::string& text) const { TempFolder::Write(Dir() + "/broadcast.ini", text); }
    // The second argument is the account that applies when broadcast.ini is absent or names no
    // user. Both calls must succeed even over a malformed or unreadable file; such trouble shows
    // up later, at log-in.
    std::unique_ptr<LocalStreamService> Make() const
    {
        auto service = std::make_unique<LocalStreamService>(Dir(), "machine");
        EXPECT_EQ(service->Initialize(""), STREAM_OK);
        EXPECT_EQ(service->InitializeChat(), STREAM_OK);
        return service;
    }
    // A log-in answered by the next pump, never inside the call.
    static int32_t LogIn(LocalStreamService& service, const std::string& user, const std::string& password,
                         std::string& token)
    {
        // Stands for "not answered yet"; finding it unchanged before the pump proves that the
        // callback did not run inside the request.
        int32_t answer = -1;
        token.clear();
        EXPECT_EQ(service.RequestAuthToken({user, password, ""},
                                           [&](int32_t code, const std::string& t) {
                                               answer = code;
                                               token = t;
                                           }),
                  STREAM_OK);
        EXPECT_EQ(answer, -1);
        // The callback writes to this function's locals by reference, so it has to run before the
        // return.
        service.PumpRequests();
        return answer;
    }
    // Follows the same pattern as LogIn. The channel is overwritten on a refusal too, so look at
    // it after STREAM_OK.
    static int32_t Channel(LocalStreamService& service, const std::string& token, StreamChannelInfo& channel)
    {
        int32_t answer = -1;
        service.Login(token, [&](int32_t code, const StreamChannelInfo& info) {
            answer = code;
            channel = info;
        });
        EXPECT_EQ(answer, -1);
        service.PumpRequests();
        return answer;
    }
    // Drops the result code, so an empty list can mean a refused token as well as no ingests.
    static std::vector<StreamIngest> Ingests(LocalStreamService& service, const std::string& token)
    {
        std::vector<StreamIngest> out;
        service.RequestIngestList(token, [&](int32_t, const std::vector<StreamIngest>& list) { out = list; });
        service.PumpRequests();
        return out;
    }

    LogCapture mLog;
    TempFolder mFolder;
};

TEST_F(LocalStreamServiceTest, PasswordsAreCheckedAgainstTheVerifierPythonMade)
{
    const std::string verifier = MakeVerifierWithPython("correct horse", kSalt, 1000);
    // Stops here if Python gave no verifier; the refusals below would otherwise pass for the wrong
    // reason.
    ASSERT_EQ(verifier.rfind("pbkdf2_sha256$1000$", 0), 0u) << verifier;
    WriteIni("[account]\nuser = alice\npassword = " + verifier +
             "\n[channel]\nname = alicechan\ndisplay_name = Alice\nurl = rtmp://example.invalid/alice\n");
    auto service = Make();
    struct Case
    {
        const char* user;
        const char* password;
        int32_t code;
    };
    // The refused rows are a password one letter off, an empty one, the machine's name once the
    // file names another user, and the right name in the wrong case.
    const Case cases[] = {
        {"alice", "correct horse", STREAM_OK},
        {"alice", "correct horsf", STREAM_ERROR_AUTH_FAILED},
        {"alice", "", STREAM_ERROR_AUTH_FAILED},
        {"machine", "correct horse", STREAM_ERROR_AUTH_FAILED},
        {"Alice", "correct horse", STREAM_ERROR_AUTH_FAILED},
    };
    for (const Case& c : cases)
    {
        std::string token;
        EXPECT_EQ(LogIn(*service, c.user, c.password, token), c.code) << c.user << " / " << c.password;
        // A token comes with success and with nothing else.
        EXPECT_EQ(token.empty(), c.code != STREAM_OK);
    }
}

TEST_F(LocalStreamServiceTest, AnIssuedTokenIsHonouredAfterARestartAndKeptOnlyAsAHash)
{
    // There is no password line, so the empty password below is accepted, and no display name, so
    // the user name takes its place.
    WriteIni("[account]\nuser = alice\n[channel]\nname = alicechan\nurl = rtmp://example.invalid/alice\n");
    std::string token;
    {
        // The inner scope destroys the first service, so what the second one knows must come from
        // disk.
        auto service = Make();
        ASSERT_EQ(LogIn(*service, "alice", "", token), STREAM_OK);
    }
    EXPECT_GE(token.size(), 32u);
    EXPECT_LE(token.size(), 127u);
    // Searched after the service is gone, so this covers what it left behind in the folder.
    EXPECT_FALSE(FolderContains(mFolder.Path(), token));
    struct stat status;
    ASSERT_EQ(stat((Dir() + "/broadcast_tokens.txt").c_str(), &status), 0);
    // Read and write for the owner, nothing for group or others.
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    auto restarted = Make();
    StreamChannelInfo channel;
    EXPECT_EQ(Channel(*restarted, token, channel), STREAM_OK);
    EXPECT_EQ(channel.mName, "alicechan");
    EXPECT_EQ(channel.mDisplayName, "alice");
    EXPECT_EQ(channel.mUrl, "rtmp://example.invalid/alice");
    std::string wrong = token;
    // Swaps the first character for one that surely differs, keeping the length, so the refusal
    // cannot come from a length check.
    wrong[0] = wrong[0] == 'a' ? 'b' : 'a';
    for (const std::string& refused : {wrong, std::string(), token.substr(1)})
        EXPECT_EQ(Channel(*restarted, refused, channel), STREAM_ERROR_INVALID_TOKEN);
    EXPECT_TRUE(Ingests(*restarted, wrong).empty());
    // A token of another account does not open this one.
    WriteIni("[account]\nuser = bob\n");
    // The token file is still the same one; what changed is the account in broadcast.ini.
    auto otherAccount = Make();
    EXPECT_EQ(Channel(*otherAccount, token, channel), STREAM_ERROR_INVALID_TOKEN);
}

TEST_F(LocalStreamServiceTest, AMalformedPasswordLineLocksTheAccount)
{
    const std::string good = MakeVerifierWithPython("pw", kSalt, 10);
    // The key is the part after the last dollar sign. It is reused so that each line below is
    // wrong in one place.
    const std::string key = good.substr(good.rfind('$') + 1);
    // In order: no iterations, far too many, a salt that is not hex, an empty salt, a key one byte
    // short, another scheme, and a bare password.
    const std::string lines[] = {
        "pbkdf2_sha256$0$" + std::string(kSalt) + "$" + key,
        "pbkdf2_sha256$99999999$" + std::string(kSalt) + "$" + key,
        "pbkdf2_sha256$10$zz$" + key,
        "pbkdf2_sha256$10$$" + key,
        "pbkdf2_sha256$10$" + std::string(kSalt) + "$" + key.substr(2),
        "sha1$10$" + std::string(kSalt) + "$" + key,
        "pw",
    };
    for (const std::string& line : lines)
    {
        WriteIni("[account]\nuser = alice\npassword = " + line + "\n");
        auto service = Make();
        std::string token;
        // The empty password matters most: an account without a password line accepts it, and a
        // bad line must not be treated like a missing one. For the last line "pw" is the very text
        // in the file, and it is refused too.
        for (const char* password : {"", "pw"})
            EXPECT_EQ(LogIn(*service, "alice", password, token), STREAM_ERROR_AUTH_FAILED) << line;
    }
    // At least one message for each of the seven lines.
    EXPECT_GE(mLog.Count("has an unknown key or a bad value"), std::size(lines));
    // The log may say that a line is bad but must not quote the key from it.
    EXPECT_EQ(mLog.Count(key), 0u);
}

TEST_F(LocalStreamServiceTest, WithoutTheFileTheMachinesOwnAccountStreamsToTheUserFolder)
{
    auto service = Make();
    std::string token;
    // With no verifier to check against, whatever password is given passes.
    ASSERT_EQ(LogIn(*service, "machine", "anything", token), STREAM_OK);
    StreamChannelInfo channel;
    EXPECT_EQ(Channel(*service, token, channel), STREAM_OK);
    EXPECT_EQ(channel.mName, "machine");
    const std::vector<StreamIngest> ingests = Ingests(*service, token);
    ASSERT_EQ(ingests.size(), 1u);
    EXPECT_EQ(ingests[0].mAddress, "broadcasts");
    EXPECT_TRUE(ingests[0].mDefault);
}

TEST_F(LocalStreamServiceTest, IngestsWithBadAddressesOrLinesAreSkipped)
{
    // Eight ingests, five with bad addresses. "a/../../b" starts inside the folder but climbs out,
    // as it comes to "../b". The line without an equals sign and the unknown key "colour" must not
    // cost the entries around them.
    WriteIni("[account]\n"
             "this line has no equals sign\n"
             "[ingest]\nname = up\naddress = ../outside\n"
             "[ingest]\nname = absolute\naddress = /etc\n"
             "[ingest]\nname = other scheme\naddress = ftp://host/x\n"
             "[ingest]\nname = empty host\naddress = rtmp://\n"
             "[ingest]\nname = nested\naddress = a/../../b\n"
             "[ingest]\nname = folder\naddress = clips/today\n"
             "[ingest]\nname = remote\naddress = rtmp://127.0.0.1/live\ndefault = true\ncolour = blue\n"
             "[ingest]\naddress = plain\ndefault = yes\n");
    auto service = Make();
    std::string token;
    ASSERT_EQ(LogIn(*service, "machine", "", token), STREAM_OK);
    const std::vector<StreamIngest> ingests = Ingests(*service, token);
    ASSERT_EQ(ingests.size(), 3u);
    EXPECT_EQ(ingests[0].mName, "folder");
    EXPECT_EQ(ingests[0].mAddress, "clips/today");
    EXPECT_EQ(ingests[1].mAddress, "rtmp://127.0.0.1/live");
    EXPECT_TRUE(ingests[1].mDefault);
    // An ingest without a name takes its address as its name.
    EXPECT_EQ(ingests[2].mName, "plain");
    // The value "yes" does not count; the remote ingest above shows that "true" does.
    EXPECT_FALSE(ingests[2].mDefault);
    EXPECT_EQ(mLog.Count("no address; left out"), 5u);

    // A file that lists no ingests gives an empty list. The "broadcasts" folder is offered when
    // there is no file at all.
    WriteIni("[account]\nuser = machine\n");
    auto noIngest = Make();
    ASSERT_EQ(LogIn(*noIngest, "machine", "", token), STREAM_OK);
    EXPECT_TRUE(Ingests(*noIngest, token).empty());
}

TEST_F(LocalStreamServiceTest, ChatAppendedWhileConnectedArrivesInOrderAndCut)
{
    auto service = Make();
    std::string token;
    ASSERT_EQ(LogIn(*service, "machine", "", token), STREAM_OK);
    const std::string chat = Dir() + "/broadcast_chat.txt";
    // Written before connecting, so the first pump must pass over it.
    TempFolder::Write(chat, "old\tfrom before the connection\n");
    std::vector<StreamChatMessage> got;
    StreamChatCallbacks callbacks;
    callbacks.mOnMessages = [&](const std::vector<StreamChatMessage>& messages) {
        got.insert(got.end(), messages.begin(), messages.end());
    };
    EXPECT_EQ(service->ConnectChat("machine", "not the token", callbacks), STREAM_ERROR_INVALID_TOKEN);
    ASSERT_EQ(service->ConnectChat("machine", token, callbacks), STREAM_OK);
    service->PumpChat();
    EXPECT_TRUE(got.empty());

    // A sender of 62 ASCII bytes and a two-byte character crossing byte 63;
    // a text of 510 bytes and a three-byte character crossing byte 511.
    const std::string longSender = std::string(62, 's') + "\xC3\xA9";
    // The same rule with a three-byte character: it would end at byte 513, past the limit of 511,
    // so 510 bytes stay.
    const std::string longText = std::string(510, 't') + "\xE2\x82\xAC" + "tail";
    {
        std::ofstream out(chat, std::ios::app | std::ios::binary);
        // The second sender and text carry control characters and a carriage return, which are
        // dropped, leaving "bob" and "bells". The last line has no newline yet.
        out << "ann\thello\n"
            << "no tab on this line\n"
            << "\tno sender\n"
            << "b\x01ob\tbe\x07ll\x7F"
            << "s\r\n"
            << longSender << "\t" << longText << "\n"
            << "cut\tin the mid";
    }
    service->PumpChat();
    // Out of six lines two lack a sender and one is unfinished, which leaves three.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].mSender, "ann");
    EXPECT_EQ(got[0].mText, "hello");
    EXPECT_EQ(got[1].mSender, "bob");
    EXPECT_EQ(got[1].mText, "bells");
    EXPECT_EQ(got[2].mSender, std::string(62, 's'));
    EXPECT_EQ(got[2].mText, std::string(510, 't'));
    EXPECT_EQ(mLog.Count("a chat line without a sender skipped"), 2u);
    // The half-written line waits for its end.
    {
        std::ofstream out(chat, std::ios::app | std::ios::binary);
        out << "dle\n";
    }
    service->PumpChat();
    ASSERT_EQ(got.size(), 4u);
    // The first half was kept or read again, not lost or delivered early: "in the mid" and "dle"
    // arrive as one message.
    EXPECT_EQ(got[3].mText, "in the middle");
    // Disconnected, nothing more arrives.
    EXPECT_EQ(service->DisconnectChat(), STREAM_OK);
    {
        std::ofstream out(chat, std::ios::app | std::ios::binary);
        out << "late\tline\n";
    }
    service->PumpChat();
    EXPECT_EQ(got.size(), 4u);
}

TEST_F(LocalStreamServiceTest, PipesInPlaceOfItsFilesNeverStallIt)
{
    std::filesystem::create_directories(Dir());
    // Opening a pipe for reading normally blocks until someone opens it for writing, and nobody
    // does here. A service that opened it the plain way would hang this test.
    ASSERT_EQ(mkfifo((Dir() + "/broadcast.ini").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((Dir() + "/broadcast_chat.txt").c_str(), 0600), 0);
    auto service = Make();
    std::string token;
    // A file that is there but cannot be read refuses the log-in; it does not fall back to the
    // open account used when there is no file.
    EXPECT_EQ(LogIn(*service, "machine", "", token), STREAM_ERROR_AUTH_FAILED);
    EXPECT_EQ(mLog.Count("broadcast.ini cannot be read"), 1u);
    std::filesystem::remove(Dir() + "/broadcast.ini");
    // Initialize may be called again on a running service and looks at the file afresh; with the
    // pipe gone the machine's account works.
    service->Initialize("");
    ASSERT_EQ(LogIn(*service, "machine", "", token), STREAM_OK);
    bool called = false;
    StreamChatCallbacks callbacks;
    callbacks.mOnMessages = [&](const std::vector<StreamChatMessage>&) { called = true; };
    ASSERT_EQ(service->ConnectChat("machine", token, callbacks), STREAM_OK);
    service->PumpChat();
    EXPECT_FALSE(called);
}

TEST_F(LocalStreamServiceTest, StreamsOfNoSizeOrToNoIngestAreRefused)
{
    auto service = Make();
    // Left without a size, and paired with a good ingest, so the resolution is what gets refused.
    StreamVideoParams video;
    EXPECT_EQ(service->StartStream(video, StreamAudioParams(), {"files", "broadcasts", true}),
              STREAM_ERROR_INVALID_RESOLUTION);
    video.mWidth = 320;
    video.mHeight = 240;
    EXPECT_EQ(service->StartStream(video, StreamAudioParams(), StreamIngest()), STREAM_ERROR_NO_INGEST);
    // The size is valid by now, so the refusal comes from an address that leaves the folder.
    EXPECT_EQ(service->StartStream(video, StreamAudioParams(), {"up", "../../elsewhere", true}),
              STREAM_ERROR_NO_INGEST);
    EXPECT_EQ(service->SubmitFrame(nullptr, 0, nullptr), STREAM_ERROR_NOT_STREAMING);
    // Initialize is left out on purpose. The request is turned down at once, so the null callback
    // does no harm.
    LocalStreamService notStarted(Dir(), "machine");
    EXPECT_EQ(notStarted.RequestAuthToken({"machine", "", ""}, nullptr), STREAM_ERROR_NOT_INITIALIZED);
}

// The size rule, computed again by Python for a table of bandwidths, frame
// rates and aspects (the bits per pixel and aspect as the engine's floats).
TEST(StreamMaxResolution, MatchesTheRuleComputedInPython)
{
    struct Case
    {
        uint32_t kbps, rate;
        float aspect;
    };
    // The first row allows 500000 pixels, about 942.8 by 530.3, which rounds down to 928x528. A
    // rate of 0 starts from 1920x1080 and gives 1920x1072, as heights are multiples of 16. With
    // aspect 0.01 the width shrinks to about 10.8, below one step of 32, so the answer is 0x0. The
    // UINT32_MAX rows would show up arithmetic done in 32 bits.
    const Case cases[] = {
        {500, 10, 16.0f / 9.0f},
        {3500, 30, 16.0f / 9.0f},
        {1000, 30, 4.0f / 3.0f},
        {8000, 60, 21.0f / 9.0f},
        {500, 10, 1366.0f / 768.0f},
        {500, 0, 16.0f / 9.0f},
        {0, 10, 16.0f / 9.0f},
        {1, 1, 1.0f},
        {UINT32_MAX, 1, 16.0f / 9.0f},
        {200, UINT32_MAX, 16.0f / 9.0f},
        {500, 10, 0.01f},
        {500, 10, 100.0f},
        {100000, 1, 1.0f / 3.0f},
    };
    const float bpp = 0.1f;
    std::string args;
    for (const Case& c : cases)
    {
        char line[128];
        // Seventeen significant digits carry a double through text unchanged, so Python starts
        // from the same values as the C++ code.
        snprintf(line, sizeof(line), " %u,%u,%.17g,%.17g", c.kbps, c.rate, static_cast<double>(bpp),
                 static_cast<double>(c.aspect));
        args += line;
    }
    const std::string script = R"PY(
import math, sys
for arg in sys.argv[1:]:
    kbps, rate, bpp, aspect = arg.split(',')
    kbps, rate, bpp, aspect = int(kbps), int(rate), float(bpp), float(aspect)
    if rate == 0:
        w, h = 1920.0, 1080.0
    else:
        h = math.sqrt(kbps * 1000.0 / (rate * bpp) / aspect)
        w = h * aspect
    if w == 0 or h == 0:
        print('0x0'); continue
    fit = min(1.0, 1920.0 / w, 1080.0 / h)
    W, H = int(w * fit / 32) * 32, int(h * fit / 16) * 16
    print('%dx%d' % (W, H) if W and H else '0x0')
)PY";
    TempFolder folder(false);
    TempFolder::Write(folder.Path() + "/rule.py", script);
    std::string expected;
    // If Python fails to run, the expected text stays empty and the comparison at the end fails.
    if (FILE* pipe = popen(("python3 '" + folder.Path() + "/rule.py'" + args).c_str(), "r"))
    {
        char buffer[256];
        while (fgets(buffer, sizeof(buffer), pipe))
            expected += buffer;
        pclose(pipe);
    }
    std::string got;
    for (const Case& c : cases)
    {
        // Both start at 1, so a 0x0 answer has to be written by the call.
        uint32_t w = 1, h = 1;
        LocalStreamService::ComputeMaxResolution(c.kbps, c.rate, bpp, c.aspect, w, h);
        got += std::to_string(w) + "x" + std::to_string(h) + "\n";
        // No size is reported as two zeros, never as one zero beside a real length.
        EXPECT_TRUE((w == 0) == (h == 0));
        EXPECT_LE(w, 1920u);
        EXPECT_LE(h, 1080u);
    }
    EXPECT_EQ(got, expected);
}
} // namespace
