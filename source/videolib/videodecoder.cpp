/*
 * Runs a clip's decoding on a worker thread and passes the results to the caller through two
 * bounded queues. The worker alternates between filling the queues and reading pages, and sleeps
 * on mWake when a full queue holds it up; each frame or packet taken wakes it. mLock guards the
 * queues, their counts and the flags that say whether a clip is being decoded or a next one waits.
 * A decoder lives from THEORAPLAY_startDecode to THEORAPLAY_stopDecode and can be given one input
 * after another in between.
 */
#include "videolib/videodecoder.h"

#include "systemlib/thread.h"
#include "videolib/oggvideoreader.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>

namespace
{
// Sound is decoded at most this many seconds beyond what the queued frames
// cover, so a clip whose sound runs far ahead of its pictures (or has no
// pictures) is not decoded whole into memory.
constexpr double kAudioAheadSeconds = 4.0;

// Links items through their own next pointers, so an item can be in one queue at a time. It has no
// lock of its own.
template <typename T>
struct Queue
{
    T* head = nullptr;
    T* tail = nullptr;

    void Push(T* item)
    {
        item->next = nullptr;
        (tail ? tail->next : head) = item;
        tail = item;
    }
    T* Pop()
    {
        T* item = head;
        if (item)
        {
            head = item->next;
            if (!head)
                tail = nullptr;
            item->next = nullptr;
        }
        return item;
    }
};
} // namespace

struct THEORAPLAY_Decoder : public Thread
{
    THEORAPLAY_Decoder(THEORAPLAY_Io* io, uint32_t maxFrames)
        : Thread("VideoDecoder", 0, 1), mIo(io), mMaxFrames(maxFrames)
    {
    }

    // Expects the thread to have been joined, since it empties the queues without mLock. The input
    // is still open here when a stop overtook a restart before the worker picked it up.
    ~THEORAPLAY_Decoder() override
    {
        while (THEORAPLAY_VideoFrame* frame = mVideo.Pop())
            THEORAPLAY_freeVideo(frame);
        while (THEORAPLAY_AudioPacket* packet = mAudio.Pop())
            THEORAPLAY_freeAudio(packet);
        CloseInput();
    }

    void CloseInput()
    {
        if (mIo)
            mIo->close(mIo);
        mIo = nullptr;
    }

    // The answer still holds when the worker pushes afterwards: it alone adds to the queues, while
    // others can only make more room.
    bool VideoRoom()
    {
        std::lock_guard<std::mutex> lock(mLock);
        return mVideoCount < mMaxFrames;
    }
    bool AudioRoom()
    {
        std::lock_guard<std::mutex> lock(mLock);
        return mAudioFrames < mAudioLimit;
    }

    void Main() override
    {
        // One clip after another on this thread: once a clip has ended the
        // thread waits for the next input (THEORAPLAY_restartDecode) or
        // its stop, so a looping clip never starts a thread again.
        for (;;)
        {
            DecodeInput();
            std::unique_lock<std::mutex> lock(mLock);
            mWake.wait(lock, [&] { return !IsRunning() || mRestart; });
            if (!IsRunning())
                break;
            mRestart = false;
        }
        // The loop's lock is gone by now, as it must be: OnStop takes mLock again.
        Stop();
    }

    void DecodeInput()
    {
        {
            // Lives in its own block so that it is destroyed before the input it reads from is
            // closed.
            OggVideoReader reader(mIo);
            if (reader.ReadHeaders() && IsRunning())
            {
                mHasVideo = reader.HasVideo();
                mHasAudio = reader.HasAudio();
                if (reader.HasAudio())
                {
                    const double fps = reader.HasVideo() ? reader.GetFramesPerSecond() : 0.0;
                    // With 24 queued frames at 24 fps and sound at 48000 Hz the limit is 4 + 1
                    // seconds, or 240000 sample frames.
                    const double seconds = kAudioAheadSeconds + (fps > 0.0 ? mMaxFrames / fps : 0.0);
                    mAudioLimit = static_cast<uint64_t>(std::ceil(seconds * reader.GetRate()));
                }
                // Set after the two stream flags, so whoever sees it true also sees the final
                // answers.
                mInitialized = true;
                Decode(reader);
            }
        }
        // The input is released as soon as nothing more is read from it, on
        // every way out: the end of the clip, a failure, or a stop.
        CloseInput();
        // Cleared only after CloseInput: from here on Restart may put a new input into mIo.
        std::lock_guard<std::mutex> lock(mLock);
        mDecoding = false;
    }

    // Main thread: the next clip, once the last one has ended.
    bool Restart(THEORAPLAY_Io* io)
    {
        std::lock_guard<std::mutex> lock(mLock);
        // A refused input is not closed and stays the caller's.
        if (mDecoding || mRestart || !IsRunning())
            return false;
        while (THEORAPLAY_VideoFrame* frame = mVideo.Pop())
            THEORAPLAY_freeVideo(frame);
        while (THEORAPLAY_AudioPacket* packet = mAudio.Pop())
            THEORAPLAY_freeAudio(packet);
        mVideoCount = 0;
        mAudioFrames = 0;
        mAudioLimit = 0;
        mInitialized = false;
        mHasVideo = false;
        mHasAudio = false;
        mIo = io;
        mDecoding = true;
        mRestart = true;
        mWake.notify_all();
        return true;
    }

    void Decode(OggVideoReader& reader)
    {
        const bool video = reader.HasVideo(), audio = reader.HasAudio();
        bool inputEnded = false;
        while (IsRunning())
        {
            bool produced = false;
            if (video && VideoRoom())
            {
                // Decoding runs without the lock, so the caller can take from the queues
                // meanwhile.
                if (THEORAPLAY_VideoFrame* frame = reader.DecodeVideo())
                {
                    std::lock_guard<std::mutex> lock(mLock);
                    mVideo.Push(frame);
                    ++mVideoCount;
                    produced = true;
                }
            }
            if (audio && AudioRoom())
            {
                if (THEORAPLAY_AudioPacket* packet = reader.DecodeAudio())
                {
                    std::lock_guard<std::mutex> lock(mLock);
                    mAudio.Push(packet);
                    mAudioFrames += static_cast<uint64_t>(packet->frames);
                    produced = true;
                }
            }
            if (produced)
                continue;
            // Nothing decodable from what was read. With a queue full, more
            // input would only pile up in its stream: wait for the taker.
            if ((video && !VideoRoom()) || (audio && !AudioRoom()))
            {
                WaitForRoom(video, audio);
                continue;
            }
            // Reached with room in the queues and nothing decoded, so after the last page the
            // streams are drained before the loop ends.
            if (inputEnded)
                return;
            inputEnded = !reader.ReadPage();
        }
    }

    void WaitForRoom(bool video, bool audio)
    {
        std::unique_lock<std::mutex> lock(mLock);
        mWake.wait(lock, [&] {
            return !IsRunning() || ((!video || mVideoCount < mMaxFrames) && (!audio || mAudioFrames < mAudioLimit));
        });
    }

    // Called by Stop from either thread: wakes a worker waiting for room.
    void OnStop() override
    {
        // The lock closes the gap between a worker's test of IsRunning and its sleep; a notify
        // falling in between would be lost.
        std::lock_guard<std::mutex> lock(mLock);
        mWake.notify_all();
    }

    THEORAPLAY_Io* mIo; // the worker's until it has ended
    const uint32_t mMaxFrames;

    std::mutex mLock;
    std::condition_variable mWake;
    Queue<THEORAPLAY_VideoFrame> mVideo;
    Queue<THEORAPLAY_AudioPacket> mAudio;
    uint32_t mVideoCount = 0;
    uint64_t mAudioFrames = 0;
    uint64_t mAudioLimit = 0;
    bool mDecoding = true;
    bool mRestart = false; // a next input waits for the thread

    std::atomic<bool> mInitialized{false};
    std::atomic<bool> mHasVideo{false};
    std::atomic<bool> mHasAudio{false};
};

// Takes over io from the call on: refused arguments close it too when it has a close function,
// unlike in THEORAPLAY_restartDecode.
THEORAPLAY_Decoder* THEORAPLAY_startDecode(THEORAPLAY_Io* io, uint32_t maxframes, THEORAPLAY_VideoFormat format)
{
    if (!io)
        return nullptr;
    if (!io->read || !io->close || maxframes == 0 || format != THEORAPLAY_VIDFMT_IYUV)
    {
        if (io->close)
            io->close(io);
        return nullptr;
    }
    auto* decoder = new THEORAPLAY_Decoder(io, maxframes);
    decoder->Start();
    return decoder;
}

bool THEORAPLAY_restartDecode(THEORAPLAY_Decoder* decoder, THEORAPLAY_Io* io)
{
    return decoder && io && io->read && io->close && decoder->Restart(io);
}

void THEORAPLAY_stopDecode(THEORAPLAY_Decoder* decoder)
{
    if (!decoder)
        return;
    // The join has to come before the delete, because the worker uses the decoder's members until
    // it ends. Frames and packets already taken are the caller's and stay valid.
    decoder->StopAndJoin();
    delete decoder;
}

// Stays true after the clip has ended, until a restart. Once decoding has ended, a false here
// tells that the headers were not accepted.
int THEORAPLAY_isInitialized(THEORAPLAY_Decoder* decoder)
{
    return decoder && decoder->mInitialized;
}

int THEORAPLAY_isDecoding(THEORAPLAY_Decoder* decoder)
{
    if (!decoder)
        return 0;
    std::lock_guard<std::mutex> lock(decoder->mLock);
    return decoder->mDecoding;
}

int THEORAPLAY_hasVideoStream(THEORAPLAY_Decoder* decoder)
{
    return decoder && decoder->mInitialized && decoder->mHasVideo;
}

int THEORAPLAY_hasAudioStream(THEORAPLAY_Decoder* decoder)
{
    return decoder && decoder->mInitialized && decoder->mHasAudio;
}

uint32_t THEORAPLAY_availableVideo(THEORAPLAY_Decoder* decoder)
{
    if (!decoder)
        return 0;
    std::lock_guard<std::mutex> lock(decoder->mLock);
    return decoder->mVideoCount;
}

uint32_t THEORAPLAY_availableAudio(THEORAPLAY_Decoder* decoder)
{
    if (!decoder)
        return 0;
    std::lock_guard<std::mutex> lock(decoder->mLock);
    return static_cast<uint32_t>(std::min<uint64_t>(decoder->mAudioFrames, 0xFFFFFFFFu));
}

THEORAPLAY_VideoFrame* THEORAPLAY_getVideo(THEORAPLAY_Decoder* decoder)
{
    if (!decoder)
        return nullptr;
    std::lock_guard<std::mutex> lock(decoder->mLock);
    THEORAPLAY_VideoFrame* frame = decoder->mVideo.Pop();
    if (frame)
    {
        --decoder->mVideoCount;
        decoder->mWake.notify_all();
    }
    return frame;
}

THEORAPLAY_AudioPacket* THEORAPLAY_getAudio(THEORAPLAY_Decoder* decoder)
{
    if (!decoder)
        return nullptr;
    std::lock_guard<std::mutex> lock(decoder->mLock);
    THEORAPLAY_AudioPacket* packet = decoder->mAudio.Pop();
    if (packet)
    {
        // This takes off exactly what Decode added, so a packet's frames must not change while it
        // is queued.
        decoder->mAudioFrames -= static_cast<uint64_t>(packet->frames);
        decoder->mWake.notify_all();
    }
    return packet;
}

// The reader makes frames with new and their pixels with new[], so they have to be released here
// and not with free().
void THEORAPLAY_freeVideo(THEORAPLAY_VideoFrame* frame)
{
    if (!frame)
        return;
    delete[] frame->pixels;
    delete frame;
}

void THEORAPLAY_freeAudio(THEORAPLAY_AudioPacket* packet)
{
    if (!packet)
        return;
    delete[] packet->samples;
    delete packet;
}
