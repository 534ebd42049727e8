/*
 * Encodes submitted pictures and captured sound into one Matroska file or RTMP stream, on a thread
 * of its own. Start fixes the zero of the clock, attaches the sound sources and launches Main;
 * Submit queues a borrowed buffer, and Main converts it, hands it back through its callback and
 * writes the packets. The queue and mStopping are guarded by mLock, while the deadline, the
 * failure flag and the counters are atomics. After a failure the thread keeps running, only to
 * return buffers, until Stop joins it. The sound sources may be let go only after that join, since
 * Main reads them to the end.
 */
#include "streamlib/local/streamencoder.h"

#include "streamlib/local/medialibraries.h"
#include "streamlib/local/microphone.h"
#include "systemlib/logger.h"
#include "systemlib/soundtap.h"
#include "systemlib/thread.h"
#include "systemlib/timer.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

namespace
{
constexpr int kAudioRate = 48000;
constexpr int kAudioKbps = 128;
// The sound track runs this far behind the clock, so the mix has arrived.
constexpr int64_t kAudioLagSamples = kAudioRate / 5;
// Two seconds: how long blocking output may still go on once Stop has been called.
constexpr int64_t kStopGraceNs = 2000000000;
// Five seconds, in the microseconds rw_timeout takes; it bounds a network stall while the stream
// runs, before Stop sets its deadline.
constexpr int64_t kIoTimeoutUs = 5000000;
constexpr uint32_t kMaxRateControlFps = 240;
constexpr uint32_t kMinKbps = 16;
constexpr uint32_t kMaxKbps = 200000;

// The counter is taken as nanoseconds. Submit subtracts mStartNs from the caller's capture time,
// so that time must come from the same counter.
int64_t SteadyNs()
{
    return static_cast<int64_t>(ReadPerformanceCounter());
}

// What may be logged of an address: a file path whole, an ingest's scheme
// and host only, since its path carries the stream key.
std::string Printable(const StreamEncoderConfig& config)
{
    if (!config.mRtmp)
        return config.mUrl;
    const size_t slash = config.mUrl.find('/', 7);
    return config.mUrl.substr(0, slash) + "/...";
}

// A row into the lossless picture, whose pixels are blue first; red and
// blue exchanged here, on the encoder's thread, when they came red first.
void CopyBlueFirst(uint8_t* out, const uint8_t* in, int width, bool blueFirst)
{
    if (blueFirst)
    {
        memcpy(out, in, static_cast<size_t>(width) * 4);
        return;
    }
    for (int x = 0; x < width; ++x, in += 4, out += 4)
    {
        // Bytes 10, 20, 30, 255 become 30, 20, 10, 255: only the first and third change places.
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
        out[3] = in[3];
    }
}

std::string AvError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof(text));
    return text;
}

// One source of the sound track: a ring of 16-bit stereo at the source's
// rate, drained into planes at the track's rate.
struct SoundInput
{
    SoundTap* mTap = nullptr; // null: this source is off
    SwrContext* mResample = nullptr;
    uint32_t mRate = 0;
    AVAudioFifo* mFifo = nullptr;
    // Set once samples have really been converted; Main logs from it whether the game's mix ever
    // arrived.
    bool mSeen = false;

    ~SoundInput()
    {
        swr_free(&mResample);
        if (mFifo)
            av_audio_fifo_free(mFifo);
    }

    // What the ring holds, resampled into the FIFO, of which at most a
    // second is kept (the oldest dropped). False when memory ran out.
    bool Pull(std::vector<int16_t>& block, std::vector<float>& left, std::vector<float>& right)
    {
        const uint32_t rate = mTap ? mTap->GetRate() : 0;
        // A source's rate can be unknown at first or change later, so the resampler is made when a
        // new non-zero rate appears. Whatever the old one still held is dropped.
        if (rate && rate != mRate)
        {
            swr_free(&mResample);
            AVChannelLayout stereo;
            av_channel_layout_default(&stereo, 2);
            if (swr_alloc_set_opts2(&mResample, &stereo, AV_SAMPLE_FMT_FLTP, kAudioRate, &stereo, AV_SAMPLE_FMT_S16,
                                    static_cast<int>(rate), 0, nullptr) < 0 ||
                swr_init(mResample) < 0)
                swr_free(&mResample);
            // Stored even when the resampler could not be made, so a refused rate is not tried
            // again on each pass; the source then adds nothing until its rate changes.
            mRate = rate;
        }
        if (mResample && mTap->GetAvailableFrames() > 0)
        {
            block.resize(SoundTap::kCapacityFrames * 2);
            const size_t got = mTap->Read(block.data(), SoundTap::kCapacityFrames);
            const uint8_t* input[1] = {reinterpret_cast<const uint8_t*>(block.data())};
            // An upper bound that counts samples the resampler still holds from earlier calls, so
            // both the planes and the FIFO are sized for the worst case before converting.
            const int room = swr_get_out_samples(mResample, static_cast<int>(got));
            if (room > 0 && av_audio_fifo_space(mFifo) < room &&
                av_audio_fifo_realloc(mFifo, av_audio_fifo_size(mFifo) + room) < 0)
                return false;
            if (left.size() < static_cast<size_t>(std::max(room, 1)))
            {
                left.resize(static_cast<size_t>(std::max(room, 1)));
                right.resize(left.size());
            }
            uint8_t* output[2] = {reinterpret_cast<uint8_t*>(left.data()), reinterpret_cast<uint8_t*>(right.data())};
            const int converted = swr_convert(mResample, output, room, input, static_cast<int>(got));
            if (converted > 0)
            {
                void* planes[2] = {left.data(), right.data()};
                av_audio_fifo_write(mFifo, planes, converted);
                mSeen = true;
            }
        }
        // At 48000 samples a second this caps the backlog at one second: 50000 waiting samples
        // lose their oldest 2000. Without it, a source running faster than the track would fall
        // ever further behind the picture.
        if (av_audio_fifo_size(mFifo) > kAudioRate)
            av_audio_fifo_drain(mFifo, av_audio_fifo_size(mFifo) - kAudioRate);
        return true;
    }

    // Up to `frames` samples a side into the planes; answers how many.
    int Take(float* planes[2], int frames)
    {
        // A short FIFO is normal; the caller must deal with the samples from the returned count up
        // to `frames`, which are left untouched here.
        const int have = std::min(av_audio_fifo_size(mFifo), frames);
        void* data[2] = {planes[0], planes[1]};
        if (have > 0)
            av_audio_fifo_read(mFifo, data, have);
        return std::max(have, 0);
    }
};
} // namespace

// Everything FFmpeg holds for one output; lives on the encoder's thread.
struct StreamEncoder::Output
{
    // Each pointer starts null and the calls that free them accept null, so Main can give up at
    // any point of the setup and still leave cleanup to the destructor.
    AVFormatContext* mFormat = nullptr;
    AVCodecContext* mVideo = nullptr;
    AVCodecContext* mAudio = nullptr;
    AVStream* mVideoStream = nullptr;
    AVStream* mAudioStream = nullptr;
    SwsContext* mScale = nullptr;
    AVFrame* mPicture = nullptr;
    AVFrame* mSound = nullptr;
    AVPacket* mPacket = nullptr;
    int64_t mLastVideoPts = -1;
    int64_t mAudioSamples = 0;
    bool mHeaderWritten = false;
    bool mSourceLogged = false;
    SoundInput mGame;  // the game's mix
    SoundInput mVoice; // the microphone, added to it
    std::vector<int16_t> mTapBlock;
    std::vector<float> mLeft;
    std::vector<float> mRight;

    ~Output()
    {
        // avformat_free_context does not close the output, so it is closed first, while mFormat
        // still holds the pointer; closing also flushes what is buffered.
        if (mFormat && mFormat->pb && !(mFormat->oformat->flags & AVFMT_NOFILE))
            avio_closep(&mFormat->pb);
        avformat_free_context(mFormat);
        avcodec_free_context(&mVideo);
        avcodec_free_context(&mAudio);
        sws_freeContext(mScale);
        av_frame_free(&mPicture);
        av_frame_free(&mSound);
        av_packet_free(&mPacket);
    }

    // Sends a frame (null: flush) and writes every packet it gives.
    bool Encode(AVCodecContext* codec, AVStream* stream, AVFrame* frame)
    {
        // A null frame puts the codec into draining, after which it takes no more frames, so each
        // codec is flushed once, at the end of Main.
        if (avcodec_send_frame(codec, frame) < 0)
            return false;
        for (;;)
        {
            const int got = avcodec_receive_packet(codec, mPacket);
            // EAGAIN means the codec wants another frame, EOF that a flush is complete; both are
            // the normal way out. One frame may give no packet or several.
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
                return true;
            if (got < 0)
                return false;
            // The muxer may replace the stream's time base when the header is written, so it is
            // read here for each packet. With a base of 1/1000, a sound packet at sample 1024 of
            // 48000 lands at 21.
            av_packet_rescale_ts(mPacket, codec->time_base, stream->time_base);
            mPacket->stream_index = stream->index;
            // Takes over the packet's data and leaves mPacket blank for the next round. It may
            // hold packets back to order the two streams by time, so a write error can belong to
            // an earlier packet.
            const int written = av_interleaved_write_frame(mFormat, mPacket);
            if (written < 0)
            {
                LogMessage(LOG_WARNING, LOG_NETWORK, "StreamEncoder: writing failed: %s", AvError(written).c_str());
                return false;
            }
        }
    }
};

StreamEncoder::StreamEncoder(StreamEncoderConfig config) : mConfig(std::move(config)) {}

StreamEncoder::~StreamEncoder()
{
    Stop();
}

void StreamEncoder::Start()
{
    if (mThread.joinable())
        return;
    // Set before the thread exists: picture times and the sound's due position are both measured
    // from it, which keeps the two tracks together.
    mStartNs = SteadyNs();
    PrepareMediaLibraries();
    // Attached before the thread starts and detached in Stop under the same condition, so the
    // calls stay paired.
    if (mConfig.mAudio)
        SoundTap::Get().Attach();
    if (mConfig.mMicrophone)
    {
        mMicrophone = std::make_unique<Microphone>();
        // A microphone that does not open is dropped and the stream goes on without it.
        if (!mMicrophone->Open())
            mMicrophone.reset();
    }
    mThread = std::thread([this] {
        SetThreadName("StreamEncoder");
        Main();
    });
}

bool StreamEncoder::Submit(uint8_t* frame, uint64_t captureTime, const Released& released)
{
    // On false the frame was not taken: its callback will not be called and the buffer stays with
    // the caller. A full queue refuses the new frame instead of waiting, so the caller is not held
    // up by a slow encoder.
    if (HasFailed() || !mThread.joinable())
        return false;
    std::lock_guard<std::mutex> lock(mLock);
    if (mStopping || mCount == kQueueSize)
        return false;
    Entry& entry = mQueue[(mHead + mCount) % kQueueSize];
    entry.mFrame = frame;
    entry.mReleased = released;
    // Milliseconds since Start, rounded down: a start at 5000000000 and a capture at 5033400000
    // give 33. A frame captured before Start counts as 0.
    entry.mMilliseconds = std::max<int64_t>(0, static_cast<int64_t>(captureTime) - mStartNs) / 1000000;
    ++mCount;
    mWake.notify_one();
    return true;
}

bool StreamEncoder::PopFrame(Entry& out)
{
    std::lock_guard<std::mutex> lock(mLock);
    if (mCount == 0)
        return false;
    out = mQueue[mHead];
    // Clears the slot so that whatever the callback holds on to is not kept alive until the slot
    // is used again.
    mQueue[mHead] = Entry();
    mHead = (mHead + 1) % kQueueSize;
    --mCount;
    return true;
}

void StreamEncoder::ReleaseQueued()
{
    // PopFrame drops the lock before the callback runs, so a callback that calls back into the
    // encoder does not block on mLock.
    Entry entry;
    while (PopFrame(entry))
        if (entry.mReleased)
            entry.mReleased(entry.mFrame);
}

void StreamEncoder::Stop()
{
    if (!mThread.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(mLock);
        // Set under the lock, so a Submit either queued its frame before this or refuses it, and
        // the thread cannot miss the change between its test and its wait. The deadline starts at
        // the same moment.
        mStopping = true;
        mDeadline.store(SteadyNs() + kStopGraceNs);
    }
    mWake.notify_one();
    mThread.join();
    ReleaseQueued();
    // Only after the join, since Main reads the shared tap until its last pass.
    if (mConfig.mAudio)
        SoundTap::Get().Detach();
    // Main's voice input points into this object, so it too has to outlive the thread.
    mMicrophone.reset();
}

double StreamEncoder::GetSecondsPerFrame() const
{
    // Zero before the first frame, avoiding a division by zero. The time covers conversion, the
    // release callback and writing as well as the codec's work.
    const uint64_t frames = mFramesEncoded.load();
    return frames ? static_cast<double>(mEncodeNs.load()) / 1e9 / static_cast<double>(frames) : 0.0;
}

int StreamEncoder::Interrupt(void* self)
{
    // FFmpeg polls this during blocking input and output; 1 makes the call give up, so a dead
    // connection does not hold Stop's join for long.
    return SteadyNs() > static_cast<StreamEncoder*>(self)->mDeadline.load() ? 1 : 0;
}

void StreamEncoder::Main()
{
    // Local to this function, so everything in it is freed on this thread before Stop's join
    // returns.
    Output out;
    const StreamEncoderConfig& c = mConfig;
    const char* container = c.mRtmp ? "flv" : "matroska";
    // From here `ok` carries the setup along: each stage runs only if those before it succeeded,
    // and one failure falls through to the loop that returns frames.
    bool ok = avformat_alloc_output_context2(&out.mFormat, nullptr, container, c.mUrl.c_str()) >= 0;
    const AVCodec* videoCodec = ok ? avcodec_find_encoder_by_name(c.mLossless ? "ffv1" : "libx264") : nullptr;
    const AVCodec* audioCodec = ok ? avcodec_find_encoder(AV_CODEC_ID_AAC) : nullptr;
    ok = ok && videoCodec && audioCodec;
    // Rate control is given values it takes: any rate or bandwidth the
    // player set still gives a stream.
    const uint32_t rate = std::clamp<uint32_t>(c.mFrameRate, 1, kMaxRateControlFps);
    const int64_t bitRate = static_cast<int64_t>(std::clamp<uint32_t>(c.mKbps, kMinKbps, kMaxKbps)) * 1000;
    if (ok)
    {
        // Has to be in place before the output is opened, as the connection attempt itself can
        // block.
        out.mFormat->interrupt_callback = {&StreamEncoder::Interrupt, this};
        // Only what the address's scheme needs: a file, or RTMP over TCP.
        out.mFormat->protocol_whitelist = av_strdup(c.mRtmp ? "rtmp,tcp" : "file");
        if (!c.mGame.empty())
            av_dict_set(&out.mFormat->metadata, "game", c.mGame.c_str(), 0);
        out.mPacket = av_packet_alloc();
        out.mVideo = avcodec_alloc_context3(videoCodec);
        out.mAudio = avcodec_alloc_context3(audioCodec);
        ok = out.mPacket && out.mVideo && out.mAudio;
    }
    if (ok)
    {
        AVCodecContext* v = out.mVideo;
        v->width = static_cast<int>(c.mWidth);
        v->height = static_cast<int>(c.mHeight);
        // Picture times are the real capture milliseconds, so frames may come unevenly; the frame
        // rate below only guides rate control.
        v->time_base = {1, 1000};
        v->framerate = {static_cast<int>(rate), 1};
        v->pix_fmt = c.mLossless ? AV_PIX_FMT_BGR0 : AV_PIX_FMT_YUV420P;
        if (!c.mLossless)
        {
            // The peak equals the average, over a buffer of two seconds: 2500 kbit/s gives 2500000
            // bit/s and 5000000 bits. At kMaxKbps the buffer is 400000000, still under INT32_MAX.
            v->bit_rate = bitRate;
            v->rc_max_rate = v->bit_rate;
            v->rc_buffer_size = static_cast<int>(std::min<int64_t>(v->bit_rate * 2, INT32_MAX));
            // Counted in frames, not time: a setting of 30 asks for a keyframe at least every 60
            // frames, which is two seconds at full rate but four if only 15 a second arrive.
            v->gop_size = static_cast<int>(rate * 2);
            v->keyint_min = v->gop_size;
            // Without B-frames, packets leave in the order the pictures came and none waits for a
            // later picture.
            v->max_b_frames = 0;
            av_opt_set(v->priv_data, "preset", "veryfast", 0);
            av_opt_set(v->priv_data, "tune", "zerolatency", 0);
        }
        AVCodecContext* a = out.mAudio;
        a->sample_rate = kAudioRate;
        a->sample_fmt = AV_SAMPLE_FMT_FLTP;
        a->bit_rate = kAudioKbps * 1000;
        av_channel_layout_default(&a->ch_layout, 2);
        a->time_base = {1, kAudioRate};
        // Such containers keep the codec headers once at the front, not in the packets. The flags
        // only work if set before avcodec_open2.
        if (out.mFormat->oformat->flags & AVFMT_GLOBALHEADER)
        {
            v->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
            a->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        }
        ok = avcodec_open2(v, videoCodec, nullptr) >= 0 && avcodec_open2(a, audioCodec, nullptr) >= 0;
    }
    if (ok)
    {
        out.mVideoStream = avformat_new_stream(out.mFormat, nullptr);
        out.mAudioStream = avformat_new_stream(out.mFormat, nullptr);
        // Copied after the codecs are open, because opening them produces the header data the
        // container needs.
        ok = out.mVideoStream && out.mAudioStream &&
             avcodec_parameters_from_context(out.mVideoStream->codecpar, out.mVideo) >= 0 &&
             avcodec_parameters_from_context(out.mAudioStream->codecpar, out.mAudio) >= 0;
        if (ok)
        {
            out.mVideoStream->time_base = out.mVideo->time_base;
            out.mAudioStream->time_base = out.mAudio->time_base;
        }
    }
    if (ok)
    {
        out.mPicture = av_frame_alloc();
        out.mSound = av_frame_alloc();
        ok = out.mPicture && out.mSound;
        if (ok)
        {
            out.mPicture->format = out.mVideo->pix_fmt;
            out.mPicture->width = out.mVideo->width;
            out.mPicture->height = out.mVideo->height;
            out.mSound->format = AV_SAMPLE_FMT_FLTP;
            // The encoder fixes its frame size when opened, so this cannot be filled in earlier;
            // av_frame_get_buffer below sizes its planes from it.
            out.mSound->nb_samples = out.mAudio->frame_size;
            out.mSound->sample_rate = kAudioRate;
            av_channel_layout_copy(&out.mSound->ch_layout, &out.mAudio->ch_layout);
            ok = av_frame_get_buffer(out.mPicture, 0) >= 0 && av_frame_get_buffer(out.mSound, 0) >= 0;
        }
        out.mGame.mTap = c.mAudio ? &SoundTap::Get() : nullptr;
        out.mVoice.mTap = mMicrophone && mMicrophone->IsOpen() ? &mMicrophone->GetSamples() : nullptr;
        // Both FIFOs are made even for a source that is off, since Pull asks for their size
        // whether or not there is a tap. One second is the starting room; Pull enlarges it when
        // needed.
        out.mGame.mFifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, 2, kAudioRate);
        out.mVoice.mFifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, 2, kAudioRate);
        ok = ok && out.mGame.mFifo && out.mVoice.mFifo;
        if (ok && !c.mLossless)
        {
            // Source and target sizes are equal, so this only converts colour.
            out.mScale = sws_getContext(
                out.mVideo->width, out.mVideo->height, c.mBlueFirst ? AV_PIX_FMT_BGRA : AV_PIX_FMT_RGBA,
                out.mVideo->width, out.mVideo->height, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
            ok = out.mScale != nullptr;
        }
    }
    if (!ok)
        LogMessage(LOG_WARNING, LOG_NETWORK, "StreamEncoder: the %s encoders could not be made for %ux%u",
                   c.mLossless ? "lossless" : "H.264", c.mWidth, c.mHeight);
    if (ok)
    {
        AVDictionary* options = nullptr;
        if (c.mRtmp)
            av_dict_set_int(&options, "rw_timeout", kIoTimeoutUs, 0);
        const int opened =
            avio_open2(&out.mFormat->pb, c.mUrl.c_str(), AVIO_FLAG_WRITE, &out.mFormat->interrupt_callback, &options);
        // Options the protocol did not use are left in the dictionary, so it is freed whether or
        // not the opening worked.
        av_dict_free(&options);
        ok = opened >= 0 && avformat_write_header(out.mFormat, nullptr) >= 0;
        out.mHeaderWritten = ok;
        if (!ok)
            LogMessage(LOG_WARNING, LOG_NETWORK, "StreamEncoder: %s could not be opened: %s", Printable(c).c_str(),
                       AvError(opened).c_str());
        else
            LogMessage(LOG_INFO, LOG_NETWORK, "StreamEncoder: %s, %ux%u, %u fps, %u kbit/s, %s", Printable(c).c_str(),
                       c.mWidth, c.mHeight, c.mFrameRate, c.mKbps, c.mLossless ? "FFV1 over BGR" : "H.264 and AAC");
    }
    // From now on Submit refuses frames, but some may have been queued while the output was
    // opening; the loop below still hands those back.
    if (!ok)
        mFailed.store(true, std::memory_order_release);
    mOpened.store(ok, std::memory_order_release);

    const int frameSize = ok ? out.mAudio->frame_size : 1024;
    // Room for a frame of the microphone, so the loop below never allocates.
    out.mLeft.resize(static_cast<size_t>(frameSize));
    out.mRight.resize(static_cast<size_t>(frameSize));
    for (;;)
    {
        bool stopping;
        {
            std::unique_lock<std::mutex> lock(mLock);
            // The 10 ms limit keeps the sound track moving when no pictures arrive.
            mWake.wait_for(lock, std::chrono::milliseconds(10), [this] { return mStopping || mCount > 0; });
            // Read before the queue is drained and acted on only at the end of the pass, so frames
            // queued before Stop are still encoded and the sound catches up once more.
            stopping = mStopping;
        }
        Entry entry;
        while (PopFrame(entry))
        {
            if (ok)
            {
                const int64_t started = SteadyNs();
                // The codec may still refer to the last picture's buffer; this gives a fresh one
                // in that case, so the new rows do not overwrite it.
                ok = av_frame_make_writable(out.mPicture) >= 0;
                const int width = static_cast<int>(c.mWidth);
                const int height = static_cast<int>(c.mHeight);
                // Rows arrive from the bottom up: read from the last row back.
                const uint8_t* last = entry.mFrame + static_cast<size_t>(height - 1) * width * 4;
                if (ok && c.mLossless)
                    for (int y = 0; y < height; ++y)
                        CopyBlueFirst(out.mPicture->data[0] + static_cast<ptrdiff_t>(y) * out.mPicture->linesize[0],
                                      last - static_cast<ptrdiff_t>(y) * width * 4, width, c.mBlueFirst);
                else if (ok)
                {
                    // A negative stride walks the rows upwards: at 4 x 3 pixels a row is 16 bytes,
                    // `last` is at byte 32, and the rows read start at 32, 16 and 0.
                    const uint8_t* source[1] = {last};
                    const int stride[1] = {-width * 4};
                    sws_scale(out.mScale, source, stride, 0, height, out.mPicture->data, out.mPicture->linesize);
                }
                // The pixels have been copied by now, so the buffer goes back before the slower
                // encoding; it goes back on a failure too.
                if (entry.mReleased)
                    entry.mReleased(entry.mFrame);
                // Times must strictly rise: two frames both captured at 33 ms become 33 and 34.
                // Starting from -1 lets the first be 0.
                out.mPicture->pts = std::max(entry.mMilliseconds, out.mLastVideoPts + 1);
                out.mLastVideoPts = out.mPicture->pts;
                ok = ok && out.Encode(out.mVideo, out.mVideoStream, out.mPicture);
                mEncodeNs.fetch_add(static_cast<uint64_t>(SteadyNs() - started));
                // One second's worth of frames, said once: how long a stream
                // took to fill depends on the game's own frame rate.
                if (mFramesEncoded.fetch_add(1) + 1 == std::max<uint32_t>(c.mFrameRate, 1))
                    LogMessage(LOG_INFO, LOG_NETWORK, "StreamEncoder: %u frames of video encoded",
                               std::max<uint32_t>(c.mFrameRate, 1));
            }
            else if (entry.mReleased)
                entry.mReleased(entry.mFrame);
        }
        if (ok)
        {
            // The sound: the game's mix when it comes, else silence, with the
            // microphone added, kept to the clock.
            ok = out.mGame.Pull(out.mTapBlock, out.mLeft, out.mRight) &&
                 out.mVoice.Pull(out.mTapBlock, out.mLeft, out.mRight);
            // How many samples should exist by now, less the lag. After one second that is 48000 -
            // 9600 = 38400, so with frames of 1024 the loop writes 37 (37888 samples) and leaves
            // the rest for a later pass. During the first 200 ms it is negative and nothing is
            // written.
            const int64_t due = (SteadyNs() - mStartNs) * kAudioRate / 1000000000 - kAudioLagSamples;
            while (ok && out.mAudioSamples + frameSize <= due)
            {
                ok = av_frame_make_writable(out.mSound) >= 0;
                if (!ok)
                    break;
                float* track[2] = {reinterpret_cast<float*>(out.mSound->data[0]),
                                   reinterpret_cast<float*>(out.mSound->data[1])};
                // Where the mix falls short, the remainder is filled with silence, so the track
                // keeps its length and its pace.
                const int have = out.mGame.Take(track, frameSize);
                for (float* side : track)
                    std::fill(side + have, side + frameSize, 0.0f);
                if (out.mVoice.mTap)
                {
                    float* voice[2] = {out.mLeft.data(), out.mRight.data()};
                    const int spoken = out.mVoice.Take(voice, frameSize);
                    // Only the samples the microphone really gave are added; the sum is clamped
                    // because two loud sources can pass full scale, as 0.8 + 0.5 does.
                    for (int side = 0; side < 2; ++side)
                        for (int i = 0; i < spoken; ++i)
                            track[side][i] = std::clamp(track[side][i] + voice[side][i], -1.0f, 1.0f);
                }
                // Times are plain sample counts in the 1/48000 time base, without gaps, since
                // silence is encoded too.
                out.mSound->pts = out.mAudioSamples;
                out.mAudioSamples += frameSize;
                ok = out.Encode(out.mAudio, out.mAudioStream, out.mSound);
            }
            // Waits for the first mixed sound, or for one second of track without any, before
            // saying which it is.
            if (!out.mSourceLogged && (out.mGame.mSeen || out.mAudioSamples >= kAudioRate))
            {
                out.mSourceLogged = true;
                LogMessage(LOG_INFO, LOG_NETWORK, "StreamEncoder: the sound track is %s%s",
                           out.mGame.mSeen
                               ? "the game's mix"
                               : (c.mAudio ? "silence: no mixed sound reaches it" : "silence: sound is off"),
                           out.mVoice.mTap ? ", with the microphone" : "");
            }
        }
        // A picture or a sound that could not be written ends the encoding,
        // whichever failed first.
        if (!ok && !HasFailed())
        {
            // Logged once, and not for a failed opening, which has set the flag already. Later
            // passes skip encoding and only return frames.
            LogMessage(LOG_WARNING, LOG_NETWORK, "StreamEncoder: the stream to %s ended on an error",
                       Printable(c).c_str());
            mFailed.store(true, std::memory_order_release);
        }
        if (stopping)
            break;
    }
    if (ok)
    {
        // Packets still inside the codecs have to come out before the trailer closes the
        // container. The trailer is tried even if a flush failed, but a stream that failed earlier
        // gets none.
        ok = out.Encode(out.mVideo, out.mVideoStream, nullptr) && out.Encode(out.mAudio, out.mAudioStream, nullptr);
        if (av_write_trailer(out.mFormat) < 0 || !ok)
            LogMessage(LOG_WARNING, LOG_NETWORK, "StreamEncoder: the end of the stream to %s was not written",
                       Printable(c).c_str());
    }
    ReleaseQueued();
}
