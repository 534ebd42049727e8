/*
 * Broadcasts the game's window through a stream service, from login to submitted frames and chat.
 * Update, on the main thread, drives a state machine: a state triggers a request, and its answer
 * sets the state the next Update acts on, until the manager is ready and Start may run.
 * CaptureStreamFrame then fills frame buffers that a worker thread submits, and the service gives
 * them back through ReleaseFrameBuffer. The buffer lists are shared under mBufferLock. Failures on
 * the worker reach the main thread through a stop flag and a queue of status lines.
 */
#include "gamelib/broadcastmanager.h"

#include "gamelib/framescaling.h"
#include "renderlib/framereadback.h"
#include "renderlib/passes/gamerenderer.h"
#include "renderlib/platformwindow.h"
#include "renderlib/windowmanager.h"

#include "systemlib/eventdispatcher.h"
#include "systemlib/logger.h"
#include "systemlib/profiler.h"
#include "systemlib/settings.h"
#include "systemlib/userfolders.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
constexpr const char* kSection = "broadcasting";
// The product name the stream's game is set to.
constexpr const char* kGameName = "Wildlorn";

bool ReadFlag(const char* value)
{
    // "true" and whatever follows it; "True" is false.
    return strncmp(value, "true", 4) == 0;
}

// Accepts plain decimal digits that fit 32 bits; on failure out keeps its value.
bool ReadUnsigned(const char* value, uint32_t& out)
{
    // strtoull would skip leading spaces and accept a sign, turning "-1" into a huge number. An
    // empty string ends here too.
    if (*value < '0' || *value > '9')
        return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long parsed = strtoull(value, &end, 10);
    // "30fps" fails because parsing stops at the f, and "4294967296" because it is one above the
    // 32-bit maximum.
    if (errno != 0 || *end != '\0' || parsed > UINT32_MAX)
        return false;
    out = static_cast<uint32_t>(parsed);
    return true;
}

bool HasControlByte(const std::string& text)
{
    // Read as unsigned char so that bytes from 0x80 up, as in UTF-8 names, do not turn negative
    // and count as control bytes.
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F)
            return true;
    return false;
}

} // namespace

// Must run on the main thread, because the constructing thread is remembered as the one that may
// dispatch events.
cBroadcastManager::cBroadcastManager(StreamService& service, Settings* settings, std::string clientId,
                                     std::string clientSecret, std::string platformUser)
    : mService(service), mSettings(settings), mClientId(std::move(clientId)), mClientSecret(std::move(clientSecret)),
      mMainThread(std::this_thread::get_id())
{
    // The platform's name is the default, set before LoadSettings so that a saved user name
    // replaces it.
    mUserName = CleanStreamText(platformUser, kMaxUserBytes);
    mContext.mChat = MakeChatCallbacks();
    LoadSettings();
    // Comes after LoadSettings, because Initialize picks its first state by whether a token was
    // loaded.
    if (mEnabled)
        Initialize();
}

cBroadcastManager::~cBroadcastManager()
{
    Stop();
    // A worker whose stream already ended is asked to stop before the join.
    if (mContext.mWorker)
    {
        mContext.mWorker->RequestStop();
        mContext.mWorker->StopAndJoin();
    }
    if (GetStreamingState() != STATE_UNINITIALIZED)
    {
        // A braced list is evaluated from left to right, so chat and webcam shut down before the
        // service, and the three calls have run before the first result is reported.
        for (int32_t code : {mService.ShutdownChat(), mService.ShutdownWebcam(), mService.Shutdown()})
            ReportStreamError(code);
    }
    for (WebcamEntry& entry : mWebcams)
        ReleaseWebcamTexture(entry);
    // From here on, handlers holding a weak reference find it expired and do nothing.
    mAlive.reset();
    ScopedMutex lock(mBufferLock);
    // Orphans are buffers the service still held when their stream ended; they are freed after the
    // shutdown above.
    for (uint8_t* buffer : mOrphanBuffers)
        delete[] buffer;
    mOrphanBuffers.clear();
}

StreamChatCallbacks cBroadcastManager::MakeChatCallbacks()
{
    StreamChatCallbacks callbacks;
    // The weak reference lets the service keep this handler longer than the manager lives without
    // calling into a destroyed object.
    callbacks.mOnMessages = [this, alive = std::weak_ptr<int>(mAlive)](const std::vector<StreamChatMessage>& messages) {
        if (alive.lock())
            OnChatMessages(messages);
    };
    return callbacks;
}

void cBroadcastManager::LoadSettings()
{
    if (!mSettings)
        return;
    // A null result means the key is not set, and the field then keeps its default.
    auto value = [this](const char* key) { return mSettings->GetValue(kSection, key, SETTINGS_FILE_USER); };
    if (const char* v = value("enabled"))
        mEnabled = ReadFlag(v);
    for (auto [key, field] : {std::pair<const char*, uint32_t*>{"bit_rate", &mTargetBandwidth},
                              std::pair<const char*, uint32_t*>{"frame_rate", &mTargetFrameRate}})
        if (const char* v = value(key); v && !ReadUnsigned(v, *field))
            LogMessage(LOG_WARNING, LOG_GENERAL, "cBroadcastManager: [%s] %s is no 32-bit number; the default kept",
                       kSection, key);
    if (const char* v = value("audio_enabled"))
        mAudioEnabled = ReadFlag(v);
    if (const char* v = value("microphone_enabled"))
        mMicrophoneEnabled = ReadFlag(v);
    if (const char* v = value("smooth_scaling"))
        mSmoothScaling = ReadFlag(v);
    if (const char* v = value("webcam_enabled"))
        mWebcamEnabled = ReadFlag(v);
    if (const char* v = value("webcam_alpha"))
    {
        char* end = nullptr;
        const float alpha = strtof(v, &end);
        // An end equal to the start means no number was read; strtof also accepts "nan" and "inf",
        // which the finite test drops.
        if (end != v && std::isfinite(alpha))
            mWebcamAlpha = alpha;
    }
    if (const char* v = value("visible_chat"))
        mVisibleChat = ReadFlag(v);
    if (const char* v = value("username"))
        mUserName = CleanStreamText(v, kMaxUserBytes);
    if (const char* v = value("auth_token"))
        mContext.mAuthToken.assign(v, strnlen(v, kMaxTokenChars));
}

void cBroadcastManager::SetSetting(const char* key, const char* value)
{
    if (mSettings)
        mSettings->SetValue(kSection, key, value, SETTINGS_FILE_USER);
}

// Writes exactly the lower-case text that ReadFlag accepts, so a saved flag reads back the same.
void cBroadcastManager::SetFlag(const char* key, bool& field, bool value)
{
    field = value;
    SetSetting(key, value ? "true" : "false");
}

// The setters only hand values to the settings; this is the step that asks for the file to be
// written. False without settings.
bool cBroadcastManager::SaveSettings()
{
    if (!mSettings)
        return false;
    return mSettings->Save(GetSettingsFilePath().c_str(), SETTINGS_FILE_USER);
}

bool cBroadcastManager::SaveAuthToken()
{
    // A credential: the settings keep it in the user's own credentials file.
    SetSetting("auth_token", mContext.mAuthToken.c_str());
    return SaveSettings();
}

// Does nothing once a first call has left the uninitialized state, so enabling broadcasting again
// later keeps the login.
void cBroadcastManager::Initialize()
{
    if (GetStreamingState() != STATE_UNINITIALIZED)
        return;
    // Each step runs even when the one before failed.
    ReportStreamError(mService.Initialize(mClientId));
    ReportStreamError(mService.InitializeChat());
    ReportStreamError(mService.InitializeWebcam(
        [this, alive = std::weak_ptr<int>(mAlive)](bool added, const StreamWebcamDevice& device) {
            if (alive.lock())
                OnWebcamDeviceChange(added, device);
        }));
    SetState(STATE_LOGGED_OUT);
    // A token saved by an earlier run skips the password: the next Update logs in with it.
    if (!mContext.mAuthToken.empty())
        SetState(STATE_AUTHENTICATED);
}

void cBroadcastManager::Update()
{
    PROFILE_SCOPE("BroadcastManager::Update");
    // A failed submission ends the stream here, on the main thread, before
    // its line is posted.
    if (mStopRequested.exchange(false))
        Stop();
    // The atomic flag spares the common frame the queue's lock; acquire here pairs with the
    // release in PostStatus.
    if (mHasQueuedLines.load(std::memory_order_acquire))
        PostQueuedLines();
    if (GetStreamingState() == STATE_UNINITIALIZED)
        return;
    // Pumped even while broadcasting is disabled, so requests already under way can still be
    // answered. An answer may change the state, which is why the switch reads it afterwards.
    mService.PumpRequests();
    mService.PumpChat();
    mService.PumpWebcam();
    if (!mEnabled)
        return;
    // Captured by the requests below. Login and Forget raise mGeneration, so an answer to an older
    // request no longer matches and is dropped.
    const uint64_t generation = mGeneration;
    const std::weak_ptr<int> alive = mAlive;
    switch (GetStreamingState())
    {
    case STATE_AUTHENTICATED:
    {
        // Set before the request, so that an answer arriving inside the call is not overwritten
        // and the next Update does not send the request again.
        SetState(STATE_LOGGING_IN);
        const int32_t code =
            mService.Login(mContext.mAuthToken, [this, alive, generation](int32_t c, const StreamChannelInfo& info) {
                if (alive.lock())
                    OnLoginDone(generation, c, info);
            });
        // A request refused at once ends as a refused answer would.
        if (IsStreamFailure(code))
            OnLoginDone(generation, code, StreamChannelInfo());
        break;
    }
    case STATE_LOGGED_IN:
    {
        SetState(STATE_FINDING_INGEST);
        const int32_t code = mService.RequestIngestList(
            mContext.mAuthToken, [this, alive, generation](int32_t c, const std::vector<StreamIngest>& ingests) {
                if (alive.lock())
                    OnIngestList(generation, c, ingests);
            });
        if (IsStreamFailure(code))
            OnIngestList(generation, code, {});
        break;
    }
    case STATE_FOUND_INGEST:
    {
        // Ready already, because neither of the two answers below decides whether a stream can
        // start.
        SetState(STATE_READY);
        int32_t code = mService.RequestUserInfo(mContext.mAuthToken, [this, alive, generation](int32_t c) {
            if (alive.lock())
                OnUserInfoDone(generation, c);
        });
        if (IsStreamFailure(code))
            OnUserInfoDone(generation, code);
        code = mService.RequestStreamInfo(mContext.mAuthToken, mUserName, [this, alive, generation](int32_t c) {
            if (alive.lock())
                OnStreamInfoDone(generation, c);
        });
        if (IsStreamFailure(code))
            OnStreamInfoDone(generation, code);
        break;
    }
    case STATE_STREAMING:
    case STATE_PAUSED:
        UpdateWebcam();
        break;
    default:
        break;
    }
}

void cBroadcastManager::Login(const std::string& user, const std::string& password)
{
    // The checks come before Stop, so a refused login leaves a running stream and the saved user
    // name alone.
    if (user.empty() || user.size() > kMaxUserBytes || HasControlByte(user))
    {
        LogMessage(LOG_WARNING, LOG_GENERAL,
                   "cBroadcastManager::Login - the user name is empty, longer than %zu bytes or holds control "
                   "bytes; refused",
                   kMaxUserBytes);
        return;
    }
    if (password.size() > kMaxPasswordBytes || HasControlByte(password))
    {
        LogMessage(LOG_WARNING, LOG_GENERAL,
                   "cBroadcastManager::Login - the password is longer than %zu bytes or holds control bytes; refused",
                   kMaxPasswordBytes);
        return;
    }
    if (GetStreamingState() == STATE_UNINITIALIZED)
    {
        LogMessage(LOG_WARNING, LOG_GENERAL, "cBroadcastManager::Login - broadcasting is not enabled; refused");
        return;
    }
    // A running stream ends first: its worker must not outlive the state it runs in.
    Stop();
    mUserName = user;
    SetSetting("username", user.c_str());
    StreamAuthParams params{user, password, mClientSecret};
    SetErrorText("");
    SetState(STATE_AUTHENTICATING);
    // Answers still pending from an earlier login or token carry a smaller number and will be
    // ignored.
    const uint64_t generation = ++mGeneration;
    const int32_t code = mService.RequestAuthToken(
        params, [this, alive = std::weak_ptr<int>(mAlive), generation](int32_t c, const std::string& token) {
            if (alive.lock())
                OnAuthDone(generation, c, token);
        });
    // Overwrites the local copy of the password, which the request call above still needed.
    params.mPassword.assign(params.mPassword.size(), '\0');
    ReportStreamError(code);
}

// Logs out and drops the account's token, channel and ingest, ending a running stream first.
void cBroadcastManager::Forget()
{
    Stop();
    // Without this, an answer still under way could log the forgotten account in again.
    ++mGeneration;
    if (GetStreamingState() != STATE_UNINITIALIZED)
        SetState(STATE_LOGGED_OUT);
    mContext.mAuthToken.clear();
    mContext.mChannel = StreamChannelInfo();
    mContext.mIngest = StreamIngest();
    // The chat's handlers stay the ones made at construction, so a later
    // stream still delivers its chat.
    mContext.mChat = MakeChatCallbacks();
    // Writes the cleared token out, so the next run starts logged out too.
    SaveAuthToken();
}

// Starts a stream if the manager is ready and enabled. On failure the state stays ready and no
// buffers or worker have been set up.
bool cBroadcastManager::Start()
{
    if (GetStreamingState() != STATE_READY || !mEnabled)
        return false;
    const uint32_t windowWidth = mRenderer ? mRenderer->GetBackBufferWidth() : 0;
    const uint32_t windowHeight = mRenderer ? mRenderer->GetBackBufferHeight() : 0;
    const float aspect = windowHeight ? static_cast<float>(windowWidth) / static_cast<float>(windowHeight) : 0.0f;
    uint32_t width = 0, height = 0;
    int32_t code =
        mService.QueryMaxResolution(mTargetBandwidth, mTargetFrameRate, mBitsPerPixel, aspect, width, height);
    // A success with an empty size is treated as an error, so it takes the same path as a refused
    // query.
    if (!IsStreamFailure(code) && (width == 0 || height == 0))
        code = STREAM_ERROR_INVALID_RESOLUTION;
    // A window smaller than the maximum streams at its own size, rounded
    // down to what the encoder takes; one under 640 x 480 keeps the maximum.
    if ((width > windowWidth || height > windowHeight) && windowWidth >= 640 && windowHeight >= 480)
    {
        // A 1366 x 768 window under a 1920 x 1080 maximum streams at 1344 x 768: 1366 / 32 is 42
        // whole blocks, and 768 is already a multiple of 16.
        width = windowWidth / 32 * 32;
        height = windowHeight / 16 * 16;
    }
    StreamVideoParams video;
    video.mWidth = width;
    video.mHeight = height;
    video.mMaxKbps = mTargetBandwidth;
    video.mFrameRate = mTargetFrameRate;
    video.mBottomUp = true;
    // Frames go in the order the window is read in without conversion.
    const bool blueFirst = IsBackBufferReadBlueFirst();
    video.mPixelFormat = blueFirst ? STREAM_PIXELS_BGRA : STREAM_PIXELS_RGBA;
    StreamAudioParams audio{mAudioEnabled, mMicrophoneEnabled};
    // A failed query skips the start and keeps its code for the report below.
    if (!IsStreamFailure(code))
        code = mService.StartStream(video, audio, mContext.mIngest);
    if (IsStreamFailure(code))
    {
        PostStatus("Error while starting to stream: ", GetStreamErrorText(code));
        if (code == STREAM_ERROR_INVALID_RESOLUTION)
        {
            PostStatus("cBroadcastManager::Start() Invalid Resolution provided.");
            SetErrorText("Invalid Resolution");
        }
        else
            ReportStreamError(code);
        return false;
    }
    mStreamWidth = width;
    mFrameBlueFirst = blueFirst;
    mStreamHeight = height;
    mService.ConnectChat(mUserName, mContext.mAuthToken, mContext.mChat);
    SetState(STATE_STREAMING);
    PostStatus("Started Streaming");
    LogMessage(LOG_INFO, LOG_GENERAL, "cBroadcastManager::Start - Streaming Resolution: %ux%u\n", mStreamWidth,
               mStreamHeight);
    {
        ScopedMutex lock(mBufferLock);
        // Four bytes per pixel: 1344 x 768 needs 4128768 bytes per buffer. The cast makes the
        // product a size_t.
        const size_t bytes = static_cast<size_t>(width) * height * 4;
        for (size_t i = 0; i < kFrameBuffers; ++i)
        {
            uint8_t* buffer = new uint8_t[bytes]();
            // mAllBuffers records what belongs to this stream, while mFreeBuffers lists what may
            // be filled; a buffer starts out in both.
            mAllBuffers.push_back(buffer);
            mFreeBuffers.push_back(buffer);
        }
        mCapturedBuffers.reserve(kFrameBuffers);
        mOutOfBuffersLogged = false;
    }
    // The first frame is due at once.
    mFirstFrameDue = true;
    if (mWebcamEnabled)
        StartWebcamDevice(1);
    // An old worker that ended on its own is joined before the new one runs.
    if (!mContext.mWorker)
        mContext.mWorker = std::make_unique<SubmitVideoThread>(*this);
    mContext.mWorker->StopAndJoin();
    // Cleared after the old worker is joined, so it cannot set the flag again, and before the new
    // one starts, so its first failure is not lost.
    mStopRequested.store(false);
    mContext.mWorker->Start();
    SetErrorText("");
    return true;
}

// Ends the stream but keeps the login, so Start can run again from the ready state. The worker is
// joined first, so it is not submitting while the service's stream is stopped and the buffers are
// freed.
void cBroadcastManager::Stop()
{
    if (!IsStreaming())
        return;
    if (mContext.mWorker)
    {
        mContext.mWorker->RequestStop();
        mContext.mWorker->StopAndJoin();
    }
    // Set before the calls and status lines below, so a Stop reached from one of them finds
    // nothing left to do.
    SetState(STATE_READY);
    if (const int32_t code = mService.StopStream(); IsStreamFailure(code))
        PostStatus("Error while stopping the stream: ", GetStreamErrorText(code));
    if (const int32_t code = mService.DisconnectChat(); IsStreamFailure(code))
        PostStatus("Error while stopping the chat: ", GetStreamErrorText(code));
    StopWebcamDevice(1);
    FreeFrameBuffers();
    PostStatus("Stopped Streaming");
}

void cBroadcastManager::FreeFrameBuffers()
{
    ScopedMutex lock(mBufferLock);
    for (uint8_t* buffer : mAllBuffers)
    {
        // A buffer in neither list is still with the service and may be in use. With two free, one
        // captured and one submitted, three are deleted and the last is kept as an orphan until it
        // is released.
        const bool free = std::find(mFreeBuffers.begin(), mFreeBuffers.end(), buffer) != mFreeBuffers.end() ||
                          std::any_of(mCapturedBuffers.begin(), mCapturedBuffers.end(),
                                      [buffer](const auto& captured) { return captured.first == buffer; });
        if (free)
            delete[] buffer;
        else
            mOrphanBuffers.push_back(buffer);
    }
    mAllBuffers.clear();
    mFreeBuffers.clear();
    mCapturedBuffers.clear();
}

// Entered when a capture fails. SubmitCapturedFrame puts the state back to streaming when the
// worker takes its next captured frame.
void cBroadcastManager::Pause()
{
    mService.PauseVideo();
    SetState(STATE_PAUSED);
}

// Returns a buffer when a frame is due, or null. The buffer stays on the free list until
// TakeFreeBuffer, so a failed capture has nothing to undo.
uint8_t* cBroadcastManager::GetNextFreeBuffer()
{
    if (!IsStreaming() || mTargetFrameRate == 0)
        return nullptr;
    // At 30 frames a second a frame is due about every 0.033 seconds. The flag lets the first one
    // through without a wait.
    if (!mFirstFrameDue && mFrameTimer.GetElapsedSeconds() < 1.0 / mTargetFrameRate)
        return nullptr;
    ScopedMutex lock(mBufferLock);
    if (mFreeBuffers.empty())
    {
        // Once per stall: the frame stays due and is tried every frame.
        if (!mOutOfBuffersLogged)
            LogMessage(LOG_ERROR, LOG_GENERAL, "BroadcastManager::GetNextFreeBuffer() Out of free buffers");
        mOutOfBuffersLogged = true;
        return nullptr;
    }
    mOutOfBuffersLogged = false;
    mFirstFrameDue = false;
    mFrameTimer.Reset();
    // Kept for TakeFreeBuffer, so the frame carries the time its capture began and not the time it
    // was queued.
    mFrameTime = ReadPerformanceCounter();
    return mFreeBuffers.back();
}

void cBroadcastManager::TakeFreeBuffer(uint8_t* buffer)
{
    ScopedMutex lock(mBufferLock);
    // Searched for by address, because a buffer released during the capture may have been added
    // behind it.
    auto found = std::find(mFreeBuffers.begin(), mFreeBuffers.end(), buffer);
    if (found == mFreeBuffers.end())
        return;
    mFreeBuffers.erase(found);
    mCapturedBuffers.emplace_back(buffer, mFrameTime);
}

// Fills the buffer with the window's picture at stream size. False, which makes the caller pause,
// when the window is not shown, has no size or cannot be read.
bool cBroadcastManager::CaptureFrame(uint8_t* buffer, WindowManager& window)
{
    const PlatformWindow* platform = window.GetWindowHandle();
    if (!platform || !platform->IsShown())
        return false;
    if (!mRenderer)
    {
        PostStatus("Capturing the framebuffer failed");
        return false;
    }
    const uint32_t width = mRenderer->GetBackBufferWidth();
    const uint32_t height = mRenderer->GetBackBufferHeight();
    if (width == 0 || height == 0)
    {
        PostStatus("Failed to GetClientRect");
        return false;
    }
    // A copied block is read straight into the frame; a stretch reads the
    // whole window first.
    const bool copy =
        ChooseFrameScaling(width, height, mStreamWidth, mStreamHeight, mSmoothScaling) == FrameScaling::Copy;
    uint32_t x = 0, y = 0;
    if (copy)
        GetCopyOrigin(width, height, mStreamWidth, mStreamHeight, x, y);
    else
        mWindowPixels.resize(static_cast<size_t>(width) * height * 4); // only when the window's size changed
    bool read;
    {
        // The window's lock covers only the reading; the scaling below works on the private copy.
        ScopedMutex lock(window.GetWindowMutex());
        read = copy ? ReadBackBufferPixels(x, y, mStreamWidth, mStreamHeight, mFrameBlueFirst, buffer)
                    : ReadBackBufferPixels(0, 0, width, height, mFrameBlueFirst, mWindowPixels.data());
    }
    if (!read)
    {
        PostStatus("Capturing the framebuffer failed");
        return false;
    }
    if (!copy)
        ScaleFrame(mWindowPixels.data(), width, height, buffer, mStreamWidth, mStreamHeight, mSmoothScaling);
    return true;
}

void cBroadcastManager::CaptureStreamFrame(WindowManager& window)
{
    PROFILE_SCOPE("cBroadcastManager::CaptureStreamFrame");
    uint8_t* buffer = GetNextFreeBuffer();
    // Null means not streaming, not due yet or no buffer free; the frame is skipped without
    // pausing.
    if (!buffer)
        return;
    if (CaptureFrame(buffer, window))
        TakeFreeBuffer(buffer);
    else
        Pause();
}

void SubmitVideoThread::Main()
{
    while (mKeepRunning.load())
    {
        mManager.SubmitCapturedFrame();
        // Gives up the processor between polls, so an empty queue does not keep the thread
        // spinning.
        Thread::Sleep(1);
    }
    Stop();
}

void cBroadcastManager::SubmitCapturedFrame()
{
    uint8_t* buffer = nullptr;
    uint64_t captureTime = 0;
    {
        // Takes the oldest frame and lets go of the lock before submitting, since
        // ReleaseFrameBuffer takes the same lock and may run during the submission.
        ScopedMutex lock(mBufferLock);
        if (mCapturedBuffers.empty())
            return;
        buffer = mCapturedBuffers.front().first;
        captureTime = mCapturedBuffers.front().second;
        mCapturedBuffers.erase(mCapturedBuffers.begin());
    }
    PROFILE_SCOPE("SubmitVideoThread::Main");
    uint32_t paused = STATE_PAUSED;
    // Changes paused to streaming and nothing else, so a state the main thread has set in the
    // meantime is not overwritten.
    mState.compare_exchange_strong(paused, STATE_STREAMING);
    SubmitFrame(buffer, captureTime);
}

void cBroadcastManager::SubmitFrame(uint8_t* buffer, uint64_t captureTime)
{
    // Outside a stream the frame gets an error code, so its buffer goes back through the same path
    // as a refused one.
    const int32_t code = IsStreaming()
                             ? mService.SubmitFrame(buffer, captureTime, [this](uint8_t* b) { ReleaseFrameBuffer(b); })
                             : STREAM_ERROR_NOT_STREAMING;
    if (!IsStreamFailure(code))
        return;
    // The service did not take it.
    ReleaseFrameBuffer(buffer);
    // The first failure alone passes; later ones before the next Update stay silent instead of
    // repeating the line.
    if (!IsStreaming() || mStopRequested.exchange(true))
        return;
    // Update stops the stream and then posts the line, on the main thread.
    if (mContext.mWorker)
        mContext.mWorker->RequestStop();
    PostStatus("Error while submitting frame to stream: ", GetStreamErrorText(code));
}

// Takes back a buffer after a submission, whether the service is done with it or refused it. An
// address on neither list is ignored.
void cBroadcastManager::ReleaseFrameBuffer(uint8_t* buffer)
{
    ScopedMutex lock(mBufferLock);
    if (std::find(mAllBuffers.begin(), mAllBuffers.end(), buffer) != mAllBuffers.end())
    {
        // A buffer listed twice could be handed out for two frames at once.
        if (std::find(mFreeBuffers.begin(), mFreeBuffers.end(), buffer) == mFreeBuffers.end())
            mFreeBuffers.push_back(buffer);
        return;
    }
    // A buffer of a stream that has ended: freed, never listed again.
    auto orphan = std::find(mOrphanBuffers.begin(), mOrphanBuffers.end(), buffer);
    if (orphan != mOrphanBuffers.end())
    {
        delete[] * orphan;
        mOrphanBuffers.erase(orphan);
    }
}

const char* cBroadcastManager::GetStateText(uint32_t state)
{
    // Indexed by the STATE_ values, so the order must follow theirs; a number past the last entry
    // gives the fallback text.
    static const char* const texts[] = {
        "Uninitialized", "Stream Logged Out",     "Authenticating",      "Streaming Authenticated", "Logging In",
        "Logged In",     "Finding Ingest Server", "Found Ingest Server", "Ready To Stream",         "Streaming",
        "Paused",
    };
    return state < sizeof(texts) / sizeof(texts[0]) ? texts[state] : "Invalid State";
}

// An error text hides the state until it is cleared, as Login and a successful Start do.
std::string cBroadcastManager::GetStreamingStateString() const
{
    return mErrorText.empty() ? std::string(GetStateText(GetStreamingState())) : mErrorText;
}

// Turning it off stops the stream but leaves the service initialized and the account's state in
// place.
void cBroadcastManager::SetBroadcastingEnabled(bool enabled)
{
    if (enabled && enabled != mEnabled)
        Initialize();
    SetFlag("enabled", mEnabled, enabled);
    if (!enabled)
        Stop();
}

// The capture interval follows the new rate at once, while the service is told the rate in Start.
void cBroadcastManager::SetTargetFrameRate(uint32_t rate)
{
    mTargetFrameRate = rate;
    SetSetting("frame_rate", std::to_string(rate).c_str());
}

// Start reads this value, so a running stream keeps the bandwidth it began with.
void cBroadcastManager::SetTargetBandwidth(uint32_t kbps)
{
    mTargetBandwidth = kbps;
    SetSetting("bit_rate", std::to_string(kbps).c_str());
}

void cBroadcastManager::SetAudioEnabled(bool on)
{
    SetFlag("audio_enabled", mAudioEnabled, on);
}

void cBroadcastManager::SetMicrophoneEnabled(bool on)
{
    SetFlag("microphone_enabled", mMicrophoneEnabled, on);
}

// Read again at each capture, so the change shows from the next captured frame.
void cBroadcastManager::SetSmoothScaling(bool on)
{
    SetFlag("smooth_scaling", mSmoothScaling, on);
}

void cBroadcastManager::SetWebcamEnabled(bool on)
{
    SetFlag("webcam_enabled", mWebcamEnabled, on);
}

void cBroadcastManager::SetWebcamAlpha(float alpha)
{
    if (!std::isfinite(alpha))
    {
        LogMessage(LOG_WARNING, LOG_GENERAL, "cBroadcastManager::SetWebcamAlpha - not a finite number; refused");
        return;
    }
    mWebcamAlpha = alpha;
    // Large enough for any finite float: the largest has 39 digits before the point, and with
    // sign, point, six decimals and terminator needs 48 bytes.
    char text[64];
    snprintf(text, sizeof(text), "%f", alpha);
    SetSetting("webcam_alpha", text);
}

void cBroadcastManager::SetVisibleChatEnabled(bool on)
{
    SetFlag("visible_chat", mVisibleChat, on);
}

// Logs a line and shows it to the player as chat from SYSTEM. It may be called from the worker, in
// which case the line waits for the next Update.
void cBroadcastManager::PostStatus(const std::string& text)
{
    if (!IsMainThread())
    {
        // Scripts and the dispatcher belong to the main thread: Update posts it.
        ScopedMutex lock(mQueuedLock);
        mQueuedLines.push_back(text);
        mHasQueuedLines.store(true, std::memory_order_release);
        return;
    }
    LogMessage(LOG_INFO, LOG_RENDER, "cBroadcastManager - %s", text.c_str());
    DispatchChat("SYSTEM", text);
}

void cBroadcastManager::PostStatus(const std::string& prefix, const std::string& text)
{
    PostStatus(prefix + text);
}

void cBroadcastManager::PostQueuedLines()
{
    std::vector<std::string> lines;
    {
        ScopedMutex lock(mQueuedLock);
        // The lines are taken and the flag cleared under one lock, so a line added afterwards
        // raises the flag again. Posting happens outside the lock and does not hold up the worker.
        lines.swap(mQueuedLines);
        mHasQueuedLines.store(false, std::memory_order_release);
    }
    for (const std::string& line : lines)
        PostStatus(line);
}

void cBroadcastManager::DispatchChat(const std::string& sender, const std::string& text)
{
    // Without a dispatcher the line is dropped here; status lines have already been logged by
    // then.
    if (mEvents)
        mEvents->Dispatch(ChatMessageEvent(sender, text));
}

// Drops the common prefix from the service's error names, so the status shows the part that tells
// them apart.
void cBroadcastManager::SetErrorText(const std::string& text)
{
    const size_t prefix = strlen(kStreamErrorPrefix);
    if (text.size() > 8 && text.compare(0, prefix, kStreamErrorPrefix) == 0)
        mErrorText = text.substr(prefix);
    else
        mErrorText = text;
}

// A success leaves an earlier error text standing, so after several steps the last failure is the
// one shown.
void cBroadcastManager::ReportStreamError(int32_t code)
{
    if (!IsStreamFailure(code))
        return;
    const char* text = GetStreamErrorText(code);
    LogMessage(LOG_ERROR, LOG_GENERAL, "Stream Error: %s\n", text);
    SetErrorText(text);
}

void cBroadcastManager::OnAuthDone(uint64_t generation, int32_t code, const std::string& token)
{
    if (generation != mGeneration)
        return;
    // A token the context cannot hold whole would fail later as a stranger's.
    if (IsStreamFailure(code) || token.empty() || token.size() > kMaxTokenChars)
    {
        PostStatus("AuthDoneCallback - Invalid Token provided");
        SetErrorText("Auth Failed");
        SetState(STATE_LOGGED_OUT);
        return;
    }
    mContext.mAuthToken = token;
    // Saved as soon as it arrives, so a later run can log in without the password.
    SaveAuthToken();
    SetState(STATE_AUTHENTICATED);
}

void cBroadcastManager::OnLoginDone(uint64_t generation, int32_t code, const StreamChannelInfo& channel)
{
    if (generation != mGeneration)
        return;
    if (IsStreamFailure(code))
    {
        PostStatus("Login failed: ", GetStreamErrorText(code));
        SetErrorText("Login Failed");
        // The token is kept, so the next run tries it again; in this run a new login is needed.
        SetState(STATE_LOGGED_OUT);
        return;
    }
    mContext.mChannel = channel;
    SetState(STATE_LOGGED_IN);
}

void cBroadcastManager::OnIngestList(uint64_t generation, int32_t code, const std::vector<StreamIngest>& ingests)
{
    if (generation != mGeneration)
        return;
    // No ingest to choose from is a failure too: nothing to stream to.
    if (IsStreamFailure(code) || ingests.empty())
    {
        PostStatus("IngestListCallback failure");
        SetErrorText("Ingest Failed");
        return;
    }
    // The first entry is the fallback; the first one marked as default replaces it.
    const StreamIngest* chosen = &ingests.front();
    for (const StreamIngest& ingest : ingests)
        if (ingest.mDefault)
        {
            chosen = &ingest;
            break;
        }
    mContext.mIngest = *chosen;
    SetState(STATE_FOUND_INGEST);
}

// A failure is only reported: the state does not depend on this answer.
void cBroadcastManager::OnUserInfoDone(uint64_t generation, int32_t code)
{
    if (generation == mGeneration && IsStreamFailure(code))
        PostStatus("UserInfoDoneCallback failure: ", GetStreamErrorText(code));
}

void cBroadcastManager::OnStreamInfoDone(uint64_t generation, int32_t code)
{
    if (generation != mGeneration)
        return;
    // A pending answer is not treated as a failure, and the stream's game is still set below.
    if (IsStreamFailure(code) && code != STREAM_ERROR_STREAM_INFO_PENDING)
    {
        PostStatus("StreamInfoDoneCallback failure: ", GetStreamErrorText(code));
        return;
    }
    if (const int32_t set = mService.SetStreamGame(mContext.mAuthToken, mContext.mChannel.mName, kGameName);
        IsStreamFailure(set))
        PostStatus("Error while setting stream game: ", GetStreamErrorText(set));
}

// Passes viewers' messages on by the same event as status lines, with sender and text first run
// through CleanStreamText under separate limits.
void cBroadcastManager::OnChatMessages(const std::vector<StreamChatMessage>& messages)
{
    for (const StreamChatMessage& message : messages)
        DispatchChat(CleanStreamText(message.mSender, 63), CleanStreamText(message.mText, 511));
}
