#pragma once

// The streaming service of the local platform. No remote service exists on
// this machine: the account, the channel and the ingests come from a file of
// the local platform's folder, chat from another, and a stream cannot start
// The stream itself is real: StartStream encodes (streamencoder.h) into a
// new Matroska file in the ingest's folder of the user folder
// ("broadcast_<date>_<time>.mkv") or onto its rtmp:// address. The folder
// lies outside every folder scripts reach.
//
// broadcast.ini, written by the player, never by the engine; read at
// Initialize. Missing: the defaults below. Each bad line is logged (its
// number, not its text) and skipped.
//   [account]
//   user = <name>            the account's name; default the platform user's
//   password = pbkdf2_sha256$<iterations>$<salt hex>$<key hex>
//                            PBKDF2-HMAC-SHA256 of the password (a 32-byte
//                            key, 1 to 10000000 iterations); empty or absent
//                            for the machine's own account, which needs none
//   [channel]
//   name = <text>            default the user's name (at most 63 bytes)
//   display_name = <text>    default the user's name (at most 63 bytes)
//   url = <text>             default empty (at most 255 bytes)
//   [ingest]                 one section per ingest, in order
//   name = <text>
//   address = <folder>       a relative folder of the user folder (no "..")
//          or rtmp://<host>/<path>
//   default = true           the ingest a stream goes to first
//   [webcam]                 one section per webcam, numbered from 1 in order
//   name = <text>
//   clip = <file>            a video file of this folder played as a camera
//          (no ".."), or
//   device = /dev/video<n>   a V4L2 camera
//   capability = <w>x<h> <format>   one line per way it delivers pictures:
//                            format 9 or 7 (BGRA) or 6 (BGR)
//   [encoding]
//   lossless = true          FFV1 over BGR in place of H.264 (default false;
//                            for checking the frames byte for byte)
// Without the file the account is the machine's own and there is one
// ingest, "Local", to the user folder's "broadcasts" folder; a file that
// lists no [ingest] has none.
//
// broadcast_tokens.txt, written by the engine (mode 0600): one line per
// token issued, "<SHA-256 of the token, hex> <user>", the newest 8 kept. The
// token itself is never stored here, nor logged.
//
// broadcast_chat.txt: the channel's chat. While chat is connected, each line
// appended to it ("<sender>\t<text>\n") is delivered from PumpChat; lines
// that were there before the connection are not. The sender is cut to 63
// bytes and the text to 511, each at a character boundary, control bytes
// dropped; a line without a tab or an empty sender is logged and skipped.

#include "streamlib/streamservice.h"

#include <memory>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class StreamEncoder;
class WebcamSource;

class LocalStreamService : public StreamService
{
public:
    // The folder ("/" ended or not); the platform user's name, the account
    // name by default.
    LocalStreamService(const std::string& folder, const std::string& platformUserName);
    ~LocalStreamService() override;

    int32_t Initialize(const std::string& clientId) override;
    int32_t InitializeChat() override;
    int32_t InitializeWebcam(WebcamChange onChange) override;
    int32_t ShutdownChat() override;
    int32_t ShutdownWebcam() override;
    int32_t Shutdown() override;
    void PumpRequests() override;
    void PumpChat() override;
    void PumpWebcam() override;
    int32_t RequestAuthToken(const StreamAuthParams& params, TokenDone done) override;
    int32_t Login(const std::string& token, LoginDone done) override;
    int32_t RequestIngestList(const std::string& token, IngestDone done) override;
    int32_t RequestUserInfo(const std::string& token, Done done) override;
    int32_t RequestStreamInfo(const std::string& token, const std::string& userName, Done done) override;
    int32_t SetStreamGame(const std::string& token, const std::string& channel, const std::string& game) override;
    int32_t QueryMaxResolution(uint32_t kbps, uint32_t frameRate, float bitsPerPixel, float aspect, uint32_t& width,
                               uint32_t& height) override;
    int32_t StartStream(const StreamVideoParams& video, const StreamAudioParams& audio,
                        const StreamIngest& ingest) override;
    int32_t StopStream() override;
    int32_t SubmitFrame(uint8_t* buffer, uint64_t captureTime, FrameReleased released) override;
    int32_t PauseVideo() override;
    int32_t ConnectChat(const std::string& userName, const std::string& token,
                        const StreamChatCallbacks& callbacks) override;
    int32_t DisconnectChat() override;
    int32_t StartWebcamDevice(uint32_t index, uint32_t capability, WebcamStatus status) override;
    int32_t StopWebcamDevice(uint32_t index, WebcamStatus status) override;
    bool IsWebcamFrameAvailable(uint32_t index) override;
    int32_t GetWebcamFrame(uint32_t index, uint8_t* pixels, uint32_t width, uint32_t height) override;

    const std::string& GetFolder() const { return mFolder; }
    // The account and channel as read by the last Initialize.
    const std::string& GetAccountUser() const { return mUser; }
    const StreamChannelInfo& GetChannel() const { return mChannel; }
    const std::vector<StreamIngest>& GetIngests() const { return mIngests; }
    // The file or address of the latest stream started.
    const std::string& GetStreamTarget() const { return mStreamTarget; }
    // The encoder of the running stream, null when none runs.
    const StreamEncoder* GetEncoder() const { return mEncoder.get(); }

    // The largest stream size at that aspect whose pixels x frame rate x bits
    // per pixel fit the bandwidth (kbit/s), width a multiple of 32, height
    // of 16, at most 1920 x 1080; 0 x 0 when none fits. A frame rate of 0
    // asks nothing of the bandwidth.
    static void ComputeMaxResolution(uint32_t kbps, uint32_t frameRate, float bitsPerPixel, float aspect,
                                     uint32_t& width, uint32_t& height);

    static constexpr size_t kMaxUserBytes = 63;
    static constexpr size_t kMaxPasswordBytes = 255;
    static constexpr size_t kMaxTokens = 8;
    static constexpr uint32_t kMaxIterations = 10000000;

private:
    struct TokenRecord
    {
        std::string mHashHex;
        std::string mUser;
    };
    void ReadConfig();
    struct Webcam;
    bool ReadWebcamLine(Webcam& webcam, const std::string& key, const std::string& value);
    void ReadTokens();
    bool StoreTokens() const;
    bool IsKnownToken(const std::string& token) const;
    bool CheckPassword(const std::string& password) const;
    void Queue(std::function<void()> completion) { mCompletions.push_back(std::move(completion)); }

    std::string mFolder;
    std::string mPlatformUser;
    bool mInitialized = false;
    bool mChatInitialized = false;

    std::string mUser;
    std::string mVerifier; // the password line's value; empty: no password
    StreamChannelInfo mChannel;
    std::vector<StreamIngest> mIngests;
    std::vector<TokenRecord> mTokens;
    bool mLossless = false;
    std::string mGame;
    std::string mStreamTarget;
    std::unique_ptr<StreamEncoder> mEncoder;

    struct Webcam
    {
        StreamWebcamDevice mDevice;
        std::string mInput;
        bool mCamera = false;
        uint32_t mCapability = 0;
        std::unique_ptr<WebcamSource> mSource;
        WebcamStatus mStatus;
    };
    Webcam* FindWebcam(uint32_t index);
    void StopWebcam(Webcam& webcam);
    std::vector<Webcam> mWebcams;
    WebcamChange mWebcamChange;
    bool mWebcamsReported = false;
    std::vector<std::function<void()>> mWebcamEvents;

    std::vector<std::function<void()>> mCompletions;

    std::string mChatPath; // made once: the pump runs every frame
    bool mChatConnected = false;
    StreamChatCallbacks mChat;
    uint64_t mChatOffset = 0;
    std::vector<StreamChatMessage> mChatBatch;
};
