#pragma once

// Encodes a stream on a thread of its own: bottom-up BGRA frames become
// H.264 (libx264, the target bit rate, a key frame every 2 s) or, when asked,
// lossless FFV1 over BGR; the game's mixed sound (SoundTap) or silence,
// with the microphone added when asked and present (microphone.h), becomes
// AAC; both go into FLV for an rtmp:// ingest or Matroska for a
// file. The output is opened on the thread, so an ingest that is slow to
// answer never stalls the caller; a failure to open or to write ends the
// encoding, and the next Submit answers false. Each frame goes back through
// its release callback from the encoder's thread once it has been read.
// Time stamps are milliseconds since Start, from each frame's capture time.
// Submit, Stop and the queries may be called from any one thread at a time.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

struct StreamEncoderConfig
{
    std::string mUrl; // a file path or an rtmp:// address
    bool mRtmp = false;
    uint32_t mWidth = 0;
    uint32_t mHeight = 0;
    uint32_t mFrameRate = 0; // 0: no frame is expected
    uint32_t mKbps = 0;
    bool mAudio = true;       // false: the sound track is silence
    bool mMicrophone = false; // true: the microphone is added to the sound track
    bool mLossless = false;
    bool mBlueFirst = true; // the frames' bytes: blue, green, red, alpha; else red first
    std::string mGame;      // written into the stream's metadata
};

class Microphone;

class StreamEncoder
{
public:
    using Released = std::function<void(uint8_t*)>;

    explicit StreamEncoder(StreamEncoderConfig config);
    ~StreamEncoder();
    StreamEncoder(const StreamEncoder&) = delete;
    StreamEncoder& operator=(const StreamEncoder&) = delete;

    void Start();
    // Queues a frame of width x height x 4 bytes. False (the buffer not
    // taken) once the encoding has failed or when the queue is full.
    bool Submit(uint8_t* frame, uint64_t captureTime, const Released& released);
    // Frames submitted from now until Resume are the last ones before a gap.
    void Pause() { mPaused.store(true); }
    // Encodes what is queued, closes the output (within about 2 s even when
    // an ingest stalls), gives back every buffer and joins the thread.
    void Stop();

    bool HasFailed() const { return mFailed.load(std::memory_order_acquire); }
    // The encoder's seconds per video frame so far (for the figures).
    double GetSecondsPerFrame() const;
    uint64_t GetFramesEncoded() const { return mFramesEncoded.load(); }

    static constexpr size_t kQueueSize = 8;

private:
    struct Entry
    {
        uint8_t* mFrame = nullptr;
        Released mReleased;
        int64_t mMilliseconds = 0;
    };
    struct Output;
    void Main();
    bool PopFrame(Entry& out);
    void ReleaseQueued();
    static int Interrupt(void* self);

    StreamEncoderConfig mConfig;
    std::unique_ptr<Microphone> mMicrophone; // opened by Start, closed by Stop
    std::thread mThread;
    std::mutex mLock;
    std::condition_variable mWake;
    Entry mQueue[kQueueSize];
    size_t mHead = 0;
    size_t mCount = 0;
    bool mStopping = false;
    std::atomic<bool> mFailed{false};
    std::atomic<bool> mOpened{false};
    std::atomic<bool> mPaused{false};
    std::atomic<int64_t> mDeadline{INT64_MAX}; // steady-clock ns after which I/O gives up
    int64_t mStartNs = 0;
    std::atomic<uint64_t> mFramesEncoded{0};
    std::atomic<uint64_t> mEncodeNs{0};
};
