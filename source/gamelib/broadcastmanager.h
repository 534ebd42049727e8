#pragma once

// The broadcasting manager: keeps the broadcasting settings ([broadcasting]
// of the user settings; the token is a credential, kept out of settings.ini),
// brings the streaming service up and down, walks from log-in to "Ready To
// Stream" one step per answered request, and reports what happens as chat
// events (display event 5) from "SYSTEM". The game object owns one and
// updates it after the sound. While streaming, the game object hands it each
// frame before the swap (CaptureStreamFrame): a due frame is read back and
// scaled into one of three buffers on the main thread, and the worker
// "BroadcastManager" submits it to the service, which gives it back through
// ReleaseFrameBuffer from a thread of its choosing. Main thread only, but for
// PostStatus, which may be called from any thread, and the worker's own
// calls.

#include "streamlib/streamservice.h"
#include "systemlib/eventdispatcher.h"
#include "systemlib/mutex.h"
#include "systemlib/thread.h"
#include "systemlib/timer.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class GameRenderer;
class HWTexture;
class Settings;
class WindowManager;
class cBroadcastManager;

// The frame-submission worker: hands captured frames to the service, polling
// every millisecond until asked to stop.
class SubmitVideoThread : public Thread
{
public:
    explicit SubmitVideoThread(cBroadcastManager& manager) : Thread("BroadcastManager", 0, 1), mManager(manager) {}
    void RequestStop() { mKeepRunning.store(false); }

protected:
    void Main() override;
    void OnStart() override { mKeepRunning.store(true); }

private:
    cBroadcastManager& mManager;
    std::atomic<bool> mKeepRunning{false};
};

// A line of the stream's chat or of the manager's status: display event 5.
class ChatMessageEvent : public GameEvent
{
public:
    ChatMessageEvent(std::string sender, std::string text)
        : GameEvent(DISPLAY_EVENT_CHAT), mSender(std::move(sender)), mText(std::move(text))
    {
    }
    std::string mSender;
    std::string mText;
};

class cBroadcastManager
{
public:
    enum State : uint32_t
    {
        STATE_UNINITIALIZED = 0,
        STATE_LOGGED_OUT = 1,
        STATE_AUTHENTICATING = 2,
        STATE_AUTHENTICATED = 3,
        STATE_LOGGING_IN = 4,
        STATE_LOGGED_IN = 5,
        STATE_FINDING_INGEST = 6,
        STATE_FOUND_INGEST = 7,
        STATE_READY = 8,
        STATE_STREAMING = 9,
        STATE_PAUSED = 10,
    };

    // What one manager holds of its stream: the token, the channel, the
    // chosen ingest and the chat's handlers.
    struct StreamContext
    {
        std::string mAuthToken; // at most 127 characters
        StreamIngest mIngest;
        StreamChannelInfo mChannel;
        StreamChatCallbacks mChat;
        std::unique_ptr<SubmitVideoThread> mWorker;
    };

    // Reads the settings (a null settings object: the defaults, nothing
    // stored); when enabled, Initialize. The service and settings outlive it.
    // The user name is the platform user's until a log-in stores one, so a
    // script can log in to the machine's own account.
    cBroadcastManager(StreamService& service, Settings* settings, std::string clientId = std::string(),
                      std::string clientSecret = std::string(), std::string platformUser = std::string());
    ~cBroadcastManager();
    cBroadcastManager(const cBroadcastManager&) = delete;
    cBroadcastManager& operator=(const cBroadcastManager&) = delete;

    void SetEventDispatcher(EventDispatcher* dispatcher) { mEvents = dispatcher; }
    void SetGameRenderer(GameRenderer* renderer) { mRenderer = renderer; }

    // Starts the service (once: only from state 0), then state 1, or 3 with
    // a stored token.
    void Initialize();
    // Pumps the service and takes one step while enabled; posts the lines
    // queued by other threads.
    void Update();
    // Asks for a token (state 2). Names and passwords too long or holding
    // control bytes are refused with a log line, nothing changed.
    void Login(const std::string& user, const std::string& password);
    // Back to state 1 with no token and no channel; the token is saved empty.
    void Forget();
    bool SaveSettings();
    bool SaveAuthToken();

    // The stream: from "Ready To Stream" only; false when refused.
    bool Start();
    void Stop();
    void Pause();
    // The texture of webcam 1's picture for the scripts; -1 while the webcam
    // is off or before the device's first picture since it started.
    int32_t GetWebcamTextureHandle() const;

    // One webcam the service reported, in the order of the reports.
    struct WebcamEntry
    {
        StreamWebcamDevice mDevice;
        int32_t mCapabilityIndex = -1; // -1: no usable format
        bool mTopToBottom = false;
        bool mStarted = false;
        HWTexture* mTexture = nullptr;
        int32_t mTextureHandle = -1;
        std::vector<uint8_t> mRgb;   // pixels x 3, made at the first picture
        std::vector<uint8_t> mFetch; // pixels x 4, made at the first picture
    };
    const std::vector<WebcamEntry>& GetWebcams() const { return mWebcams; }
    // The service's reports, on the main thread (its pump).
    void OnWebcamDeviceChange(bool added, const StreamWebcamDevice& device);
    void OnWebcamDeviceStatus(const StreamWebcamDevice& device, const StreamWebcamCapability& capability, int32_t code,
                              uint32_t status);
    void StartWebcamDevice(uint32_t index);
    void StopWebcamDevice(uint32_t index);
    // Uploads the newest picture of the first started device that has one.
    void UpdateWebcam();
    // The first capability of format 9, else 6, else 7; -1 when none.
    static int32_t ChooseWebcamCapability(const StreamWebcamDevice& device);
    static void SwapRedAndBlue(size_t count, const uint8_t* source, uint8_t* destination);

    // At the end of a frame, before the swap, on the main thread: when a
    // frame is due and a buffer is free, reads the window back under its
    // mutex into the buffer for the worker; a window not shown pauses the
    // video instead.
    void CaptureStreamFrame(WindowManager& window);
    // The worker's pass: submits one captured frame, if any.
    void SubmitCapturedFrame();
    // The service's release callback: the buffer is free again (or freed,
    // when its stream has ended).
    void ReleaseFrameBuffer(uint8_t* buffer);
    uint32_t GetStreamWidth() const { return mStreamWidth; }
    uint32_t GetStreamHeight() const { return mStreamHeight; }

    static constexpr size_t kFrameBuffers = 3;

    bool IsStreaming() const { return GetStreamingState() == STATE_STREAMING || GetStreamingState() == STATE_PAUSED; }
    bool IsInitialized() const { return GetStreamingState() != STATE_UNINITIALIZED; }
    bool IsPastInitializedState() const { return GetStreamingState() > STATE_LOGGED_OUT; }
    uint32_t GetStreamingState() const { return mState.load(std::memory_order_relaxed); }
    // The error text when there is one, else the state's text.
    std::string GetStreamingStateString() const;
    static const char* GetStateText(uint32_t state);
    const std::string& GetUserName() const { return mUserName; }
    const std::string& GetChannelName() const { return mContext.mChannel.mName; }
    const std::string& GetChannelURL() const { return mContext.mChannel.mUrl; }
    const std::string& GetErrorText() const { return mErrorText; }
    // The handlers a stream hands to the chat connection.
    const StreamChatCallbacks& GetChatCallbacks() const { return mContext.mChat; }
    const StreamIngest& GetSelectedIngest() const { return mContext.mIngest; }

    bool GetBroadcastingEnabled() const { return mEnabled; }
    uint32_t GetTargetFrameRate() const { return mTargetFrameRate; }
    uint32_t GetTargetBandwidth() const { return mTargetBandwidth; }
    bool GetAudioEnabled() const { return mAudioEnabled; }
    bool GetMicrophoneEnabled() const { return mMicrophoneEnabled; }
    bool GetSmoothScaling() const { return mSmoothScaling; }
    bool GetWebcamEnabled() const { return mWebcamEnabled; }
    float GetWebcamAlpha() const { return mWebcamAlpha; }
    bool GetVisibleChatEnabled() const { return mVisibleChat; }

    void SetBroadcastingEnabled(bool enabled);
    void SetTargetFrameRate(uint32_t rate);
    void SetTargetBandwidth(uint32_t kbps);
    void SetAudioEnabled(bool on);
    void SetMicrophoneEnabled(bool on);
    void SetSmoothScaling(bool on);
    void SetWebcamEnabled(bool on);
    // A value that is not finite is refused with a log line.
    void SetWebcamAlpha(float alpha);
    void SetVisibleChatEnabled(bool on);

    // Logs the line and dispatches it from "SYSTEM"; off the main thread it
    // is queued for the next Update.
    void PostStatus(const std::string& text);
    void PostStatus(const std::string& prefix, const std::string& text);
    // The status shown in place of the state's text; the service's code
    // prefix is cut from a text longer than eight characters.
    void SetErrorText(const std::string& text);
    // Logs a failure code's text and shows it as the error text.
    void ReportStreamError(int32_t code);

    static constexpr size_t kMaxTokenChars = 127;
    static constexpr size_t kMaxUserBytes = 63;
    static constexpr size_t kMaxPasswordBytes = 255;

private:
    void LoadSettings();
    void SetSetting(const char* key, const char* value);
    void SetFlag(const char* key, bool& field, bool value);
    void DispatchChat(const std::string& sender, const std::string& text);
    void PostQueuedLines();
    bool IsMainThread() const { return std::this_thread::get_id() == mMainThread; }
    void SetState(uint32_t state) { mState.store(state, std::memory_order_relaxed); }

    uint8_t* GetNextFreeBuffer();
    void TakeFreeBuffer(uint8_t* buffer);
    bool CaptureFrame(uint8_t* buffer, WindowManager& window);
    void SubmitFrame(uint8_t* buffer, uint64_t captureTime);
    // Frees the buffers the service does not hold; those it holds are freed
    // when they come back.
    void FreeFrameBuffers();
    void HandleDeviceStarted(uint32_t index, const StreamWebcamCapability& capability);
    void HandleDeviceStopped(uint32_t index);
    HWTexture* CreateWebcamTexture(uint32_t format, uint32_t width, uint32_t height);
    void ReleaseWebcamTexture(WebcamEntry& entry);
    WebcamEntry* FindWebcam(uint32_t index);
    StreamService::WebcamStatus MakeWebcamStatus();

    void OnAuthDone(uint64_t generation, int32_t code, const std::string& token);
    void OnLoginDone(uint64_t generation, int32_t code, const StreamChannelInfo& channel);
    void OnIngestList(uint64_t generation, int32_t code, const std::vector<StreamIngest>& ingests);
    void OnUserInfoDone(uint64_t generation, int32_t code);
    void OnStreamInfoDone(uint64_t generation, int32_t code);
    void OnChatMessages(const std::vector<StreamChatMessage>& messages);
    StreamChatCallbacks MakeChatCallbacks();

    StreamService& mService;
    Settings* mSettings;
    std::string mClientId;
    std::string mClientSecret;
    StreamContext mContext;
    std::atomic<uint32_t> mState{STATE_UNINITIALIZED};
    // Answers to requests made before the latest Login or Forget change nothing.
    uint64_t mGeneration = 0;
    std::thread::id mMainThread;
    // Held by every completion handed to the service, which may outlive the
    // manager: a completion that finds it gone does nothing.
    std::shared_ptr<int> mAlive = std::make_shared<int>(0);

    bool mEnabled = false;
    uint32_t mTargetFrameRate = 10;
    uint32_t mStreamWidth = 0;
    uint32_t mStreamHeight = 0;
    uint32_t mTargetBandwidth = 500;
    float mBitsPerPixel = 0.1f;
    bool mAudioEnabled = true;
    bool mMicrophoneEnabled = false;
    bool mWebcamEnabled = false;
    bool mSmoothScaling = false;
    bool mFrameBlueFirst = true; // the byte order of this stream's frames
    std::string mUserName;
    float mWebcamAlpha = 0.8f;
    bool mVisibleChat = true;
    GameRenderer* mRenderer = nullptr;
    EventDispatcher* mEvents = nullptr;
    std::string mErrorText;

    Mutex mQueuedLock;
    std::vector<std::string> mQueuedLines;
    std::atomic<bool> mHasQueuedLines{false};
    // Set by the worker when a submission failed: Update stops the stream.
    std::atomic<bool> mStopRequested{false};

    // The frame buffers: all of this stream's, the free ones, those captured
    // for the worker, and those of an ended stream still with the service.
    Mutex mBufferLock;
    std::vector<uint8_t*> mAllBuffers;
    std::vector<uint8_t*> mFreeBuffers;
    std::vector<std::pair<uint8_t*, uint64_t>> mCapturedBuffers; // with the capture time
    std::vector<uint8_t*> mOrphanBuffers;
    Timer mFrameTimer;
    bool mFirstFrameDue = false;
    uint64_t mFrameTime = 0; // when the frame timer last restarted
    bool mOutOfBuffersLogged = false;
    std::vector<uint8_t> mWindowPixels;

    std::vector<WebcamEntry> mWebcams;
};
