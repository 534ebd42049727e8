#pragma once

// The streaming service the broadcasting manager talks to: one method per
// operation it needs, each answering a signed code (above 0 a failure, 0 and
// below success; GetErrorText names it). Requests answer through their
// completion, which the service queues and runs only inside the pumps, on
// the main thread, never inside the call that asked. The application makes
// one service per process: null/ when there is none, local/ over files of
// the local platform's folder. Main thread only.

#include "systemlib/polymorphicbase.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The service's codes. Their texts begin with kStreamErrorPrefix.
enum StreamCode : int32_t
{
    STREAM_OK = 0,
    STREAM_ERROR_UNKNOWN = 1,
    STREAM_ERROR_NOT_INITIALIZED = 2,
    STREAM_ERROR_NO_SERVICE = 3,
    STREAM_ERROR_BAD_ARGUMENT = 4,
    STREAM_ERROR_AUTH_FAILED = 5,
    STREAM_ERROR_INVALID_TOKEN = 6,
    STREAM_ERROR_NO_INGEST = 7,
    STREAM_ERROR_NOT_STREAMING = 8,
    STREAM_ERROR_CHAT_NOT_CONNECTED = 9,
    STREAM_ERROR_NOT_SUPPORTED = 10,
    STREAM_ERROR_INGEST_FAILED = 11,
    STREAM_ERROR_ALREADY_STREAMING = 12,
    STREAM_ERROR_INVALID_RESOLUTION = 19,
    STREAM_ERROR_STREAM_INFO_PENDING = 37,
};

// Every code's text starts with these seven characters; the status shown
// to the player drops them.
constexpr const char* kStreamErrorPrefix = "SVC_EC_";

// The text naming a code ("SVC_EC_UNKNOWN" for one the table lacks).
const char* GetStreamErrorText(int32_t code);

struct StreamChannelInfo
{
    std::string mName;        // at most 63 bytes
    std::string mDisplayName; // at most 63 bytes
    std::string mUrl;         // at most 255 bytes
};

// A place the stream can go: a folder of the user folder or an rtmp:// address.
struct StreamIngest
{
    std::string mName;
    std::string mAddress;
    bool mDefault = false;
};

struct StreamChatMessage
{
    std::string mSender; // at most 63 bytes
    std::string mText;   // at most 511 bytes
};

// The handlers a chat connection delivers to; an empty one is not called.
struct StreamChatCallbacks
{
    std::function<void(const std::vector<StreamChatMessage>&)> mOnMessages;
};

struct StreamAuthParams
{
    std::string mUserName;
    std::string mPassword;
    std::string mClientSecret;
};

enum StreamPixelFormat : uint32_t
{
    STREAM_PIXELS_BGRA = 0x00010203,
    STREAM_PIXELS_RGBA = 0x02010003,
};

// What a stream is opened with.
struct StreamVideoParams
{
    uint32_t mWidth = 0;
    uint32_t mHeight = 0;
    uint32_t mMaxKbps = 0;
    uint32_t mFrameRate = 0;
    bool mBottomUp = true; // rows arrive from the bottom of the picture up
    // The byte order of a frame's pixels: blue, green, red, alpha
    // (STREAM_PIXELS_BGRA), or red first (STREAM_PIXELS_RGBA), the order
    // the window's pixels are read in fastest.
    uint32_t mPixelFormat = STREAM_PIXELS_BGRA;
};

struct StreamAudioParams
{
    bool mAudio = true;
    bool mMicrophone = false;
};

// The picture formats a webcam delivers: 9 and 7 four bytes a pixel (blue,
// green, red, alpha), 6 three (blue, green, red: red and blue exchanged
// against an RGB texture).
enum StreamWebcamFormat : uint32_t
{
    WEBCAM_FORMAT_BGR24 = 6,
    WEBCAM_FORMAT_BGRX = 7,
    WEBCAM_FORMAT_BGRA = 9,
};

// One way a device can deliver its pictures.
struct StreamWebcamCapability
{
    uint32_t mIndex = 0;
    uint32_t mWidth = 0;
    uint32_t mHeight = 0;
    uint32_t mFormat = 0;
    bool mTopToBottom = true; // the first row is the picture's top
};

// A webcam device the service found.
struct StreamWebcamDevice
{
    std::string mName;
    uint32_t mIndex = 0;
    std::vector<StreamWebcamCapability> mCapabilities;
};

// A device's status: started or stopped.
enum StreamWebcamStatus : uint32_t
{
    WEBCAM_STATUS_STARTED = 1,
    WEBCAM_STATUS_STOPPED = 2,
};

class StreamService : public PolymorphicBase
{
public:
    using Done = std::function<void(int32_t code)>;
    using TokenDone = std::function<void(int32_t code, const std::string& token)>;
    using LoginDone = std::function<void(int32_t code, const StreamChannelInfo& channel)>;
    using IngestDone = std::function<void(int32_t code, const std::vector<StreamIngest>& ingests)>;
    using WebcamChange = std::function<void(bool added, const StreamWebcamDevice& device)>;
    using WebcamStatus = std::function<void(const StreamWebcamDevice& device, const StreamWebcamCapability& capability,
                                            int32_t code, uint32_t status)>;
    using FrameReleased = std::function<void(uint8_t* buffer)>;

    // Start-up and shut-down of the service, its chat and its webcams.
    virtual int32_t Initialize(const std::string& clientId) = 0;
    virtual int32_t InitializeChat() = 0;
    virtual int32_t InitializeWebcam(WebcamChange onChange) = 0;
    virtual int32_t ShutdownChat() = 0;
    virtual int32_t ShutdownWebcam() = 0;
    virtual int32_t Shutdown() = 0;

    // The three pumps, called in this order every frame: the requests'
    // completions, the chat's messages, the webcams' changes.
    virtual void PumpRequests() = 0;
    virtual void PumpChat() = 0;
    virtual void PumpWebcam() = 0;

    // A token for the account; the completion carries it on success.
    virtual int32_t RequestAuthToken(const StreamAuthParams& params, TokenDone done) = 0;
    // The channel of the token's account.
    virtual int32_t Login(const std::string& token, LoginDone done) = 0;
    virtual int32_t RequestIngestList(const std::string& token, IngestDone done) = 0;
    virtual int32_t RequestUserInfo(const std::string& token, Done done) = 0;
    virtual int32_t RequestStreamInfo(const std::string& token, const std::string& userName, Done done) = 0;
    virtual int32_t SetStreamGame(const std::string& token, const std::string& channel, const std::string& game) = 0;

    // The stream: the largest size the bandwidth allows, start, stop, one
    // frame (captured at captureTime, ReadPerformanceCounter's nanoseconds;
    // given back through released once the service is done with it, from a
    // thread of its choosing), pausing the video. SubmitFrame may be called
    // from one other thread between StartStream and StopStream.
    virtual int32_t QueryMaxResolution(uint32_t kbps, uint32_t frameRate, float bitsPerPixel, float aspect,
                                       uint32_t& width, uint32_t& height) = 0;
    virtual int32_t StartStream(const StreamVideoParams& video, const StreamAudioParams& audio,
                                const StreamIngest& ingest) = 0;
    virtual int32_t StopStream() = 0;
    virtual int32_t SubmitFrame(uint8_t* buffer, uint64_t captureTime, FrameReleased released) = 0;
    virtual int32_t PauseVideo() = 0;

    // The channel's chat, delivered from PumpChat while connected.
    virtual int32_t ConnectChat(const std::string& userName, const std::string& token,
                                const StreamChatCallbacks& callbacks) = 0;
    virtual int32_t DisconnectChat() = 0;

    // Webcam devices by index: added and removed devices and their statuses
    // are delivered from PumpWebcam. A started device's newest picture, once
    // available, is fetched into width x height pixels of its capability's
    // format (3 or 4 bytes each) rows top first.
    virtual int32_t StartWebcamDevice(uint32_t index, uint32_t capability, WebcamStatus status) = 0;
    virtual int32_t StopWebcamDevice(uint32_t index, WebcamStatus status) = 0;
    virtual bool IsWebcamFrameAvailable(uint32_t index) = 0;
    virtual int32_t GetWebcamFrame(uint32_t index, uint8_t* pixels, uint32_t width, uint32_t height) = 0;
};

// Cuts the text to at most maxBytes without splitting a UTF-8 character and
// drops its control bytes (below 0x20 and 0x7F).
std::string CleanStreamText(const std::string& text, size_t maxBytes);

// Whether a code is a failure.
inline bool IsStreamFailure(int32_t code)
{
    return code > 0;
}
