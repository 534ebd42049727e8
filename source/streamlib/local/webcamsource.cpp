/*
 * Runs one capture thread that opens a camera or clip with libavformat, decodes its video stream
 * and scales each picture into a private buffer. That buffer is swapped with mLatest under mLock
 * and mAvailable is raised; Fetch copies mLatest out and lowers the flag. mRunning is the stop
 * signal for the read loop, the clip's pacing wait and blocking I/O alike, so Stop need only clear
 * it and join.
 */
#include "streamlib/local/webcamsource.h"

#include "streamlib/local/medialibraries.h"
#include "systemlib/logger.h"
#include "systemlib/thread.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <chrono>
#include <cstring>

namespace
{
// libavformat calls this during blocking I/O with the address of mRunning; a nonzero answer aborts
// the operation, so Stop need not wait for a stalled device.
int Interrupt(void* running)
{
    return static_cast<std::atomic<bool>*>(running)->load() ? 0 : 1;
}
} // namespace

WebcamSource::WebcamSource(std::string input, bool camera, const StreamWebcamCapability& capability)
    : mInput(std::move(input)), mCamera(camera), mCapability(capability)
{
    // Sized once, before the thread exists: 640 x 480 in BGR24 is 921600 bytes, in a four-byte
    // format 1228800.
    mLatest.resize(static_cast<size_t>(capability.mWidth) * capability.mHeight * BytesPerPixel(capability.mFormat));
}

WebcamSource::~WebcamSource()
{
    Stop();
}

void WebcamSource::Start()
{
    // A thread whose Main has returned by itself is still joinable, so Start does nothing until
    // Stop has joined it.
    if (mThread.joinable())
        return;
    // Set before the thread starts, since a false value would make Interrupt abort the opening.
    mRunning.store(true);
    PrepareMediaLibraries();
    mThread = std::thread([this] {
        SetThreadName("Webcam");
        Main();
    });
}

void WebcamSource::Stop()
{
    mRunning.store(false);
    if (mThread.joinable())
        mThread.join();
}

bool WebcamSource::Fetch(uint8_t* pixels, uint32_t width, uint32_t height)
{
    // The copy below takes the whole of mLatest, so the size must match exactly and pixels must
    // hold width x height x BytesPerPixel bytes.
    if (width != mCapability.mWidth || height != mCapability.mHeight || !mAvailable.load())
        return false;
    std::lock_guard<std::mutex> lock(mLock);
    memcpy(pixels, mLatest.data(), mLatest.size());
    mAvailable.store(false);
    return true;
}

void WebcamSource::Main()
{
    AVFormatContext* format = avformat_alloc_context();
    AVCodecContext* codec = nullptr;
    SwsContext* scale = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::vector<uint8_t> picture(mLatest.size());
    const AVInputFormat* input = nullptr;
    AVDictionary* options = nullptr;
    bool ok = format && packet && frame;
    if (ok)
    {
        // Installed before the input is opened, so that Stop can break off the opening too.
        format->interrupt_callback = {&Interrupt, &mRunning};
        // A clip is a file and nothing else; a camera is its device node.
        format->protocol_whitelist = av_strdup("file");
        if (mCamera)
        {
            input = av_find_input_format("video4linux2");
            const std::string size = std::to_string(mCapability.mWidth) + "x" + std::to_string(mCapability.mHeight);
            av_dict_set(&options, "video_size", size.c_str(), 0);
            ok = input != nullptr;
        }
    }
    // avformat_open_input frees the context (and clears it) when it fails.
    if (ok)
        ok = avformat_open_input(&format, mInput.c_str(), input, &options) >= 0;
    else
    {
        avformat_free_context(format);
        format = nullptr;
    }
    // avformat_open_input leaves the options it did not use in the dictionary, so it is freed on
    // success and failure alike.
    av_dict_free(&options);
    int stream = -1;
    if (ok)
        ok = avformat_find_stream_info(format, nullptr) >= 0 &&
             (stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0)) >= 0;
    if (ok)
    {
        const AVCodec* decoder = avcodec_find_decoder(format->streams[stream]->codecpar->codec_id);
        codec = decoder ? avcodec_alloc_context3(decoder) : nullptr;
        ok = codec && avcodec_parameters_to_context(codec, format->streams[stream]->codecpar) >= 0 &&
             avcodec_open2(codec, decoder, nullptr) >= 0;
    }
    if (!ok)
        LogMessage(LOG_WARNING, LOG_NETWORK, "WebcamSource: %s cannot be opened as a camera", mInput.c_str());
    const AVPixelFormat wanted = mCapability.mFormat == WEBCAM_FORMAT_BGR24 ? AV_PIX_FMT_BGR24 : AV_PIX_FMT_BGRA;
    const int stride = static_cast<int>(mCapability.mWidth * BytesPerPixel(mCapability.mFormat));
    int firstWidth = 0, firstHeight = 0;
    // Without an opened input, stream may still be -1 and format null, so the time base is read
    // only when ok.
    const AVRational timeBase = ok ? format->streams[stream]->time_base : AVRational{1, 1};
    auto clipStart = std::chrono::steady_clock::now();
    int64_t firstPts = AV_NOPTS_VALUE;
    while (ok && mRunning.load())
    {
        int read = av_read_frame(format, packet);
        // Only a clip may end; the end of a camera's input falls through to the failure below.
        if (read == AVERROR_EOF && !mCamera)
        {
            // The clip starts again, its clock with it.
            ok = av_seek_frame(format, stream, 0, AVSEEK_FLAG_BACKWARD) >= 0;
            // The decoder still holds state from the clip's end, which must not mix with packets
            // from its beginning.
            avcodec_flush_buffers(codec);
            clipStart = std::chrono::steady_clock::now();
            firstPts = AV_NOPTS_VALUE;
            continue;
        }
        if (read < 0)
        {
            ok = false;
            break;
        }
        if (packet->stream_index != stream)
        {
            av_packet_unref(packet);
            continue;
        }
        // A packet the decoder refuses ends the source. A negative answer from
        // avcodec_receive_frame only ends the inner loop, as the decoder then usually wants
        // another packet.
        ok = avcodec_send_packet(codec, packet) >= 0;
        av_packet_unref(packet);
        while (ok && avcodec_receive_frame(codec, frame) >= 0)
        {
            // The scaler is made from the first decoded picture, whose real size and pixel format
            // are known by then, and serves all later ones.
            if (firstWidth == 0)
            {
                firstWidth = frame->width;
                firstHeight = frame->height;
                scale = sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                       static_cast<int>(mCapability.mWidth), static_cast<int>(mCapability.mHeight),
                                       wanted, SWS_BILINEAR, nullptr, nullptr, nullptr);
                ok = scale != nullptr;
            }
            else if (frame->width != firstWidth || frame->height != firstHeight)
            {
                LogMessage(LOG_WARNING, LOG_NETWORK, "WebcamSource: the pictures of %s changed size; stopped",
                           mInput.c_str());
                ok = false;
            }
            if (!ok)
                break;
            if (!mCamera && frame->best_effort_timestamp != AV_NOPTS_VALUE)
            {
                // A clip plays at its own pace.
                if (firstPts == AV_NOPTS_VALUE)
                    firstPts = frame->best_effort_timestamp;
                // Stamps count from the first picture since the clip (re)started: with a time base
                // of 1/1000, a picture 500 units after the first is due 0.5 s after clipStart.
                const double at = static_cast<double>(frame->best_effort_timestamp - firstPts) * av_q2d(timeBase);
                const auto due = clipStart + std::chrono::microseconds(static_cast<int64_t>(at * 1e6));
                // Short sleeps instead of one long one, so that Stop is noticed within a few
                // milliseconds.
                while (mRunning.load() && std::chrono::steady_clock::now() < due)
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            uint8_t* planes[1] = {picture.data()};
            const int strides[1] = {stride};
            sws_scale(scale, frame->data, frame->linesize, 0, frame->height, planes, strides);
            {
                // The slow scaling is done outside the lock, which covers just the swap. Both
                // vectors have the same size, so the old picture's buffer serves for the next one;
                // a picture nobody fetched is overwritten.
                std::lock_guard<std::mutex> lock(mLock);
                mLatest.swap(picture);
            }
            mAvailable.store(true, std::memory_order_release);
        }
    }
    // Stop makes a pending read fail through Interrupt; with mRunning already false, that does not
    // count as a failure of the source.
    if (!ok && mRunning.load())
        mFailed.store(true, std::memory_order_release);
    sws_freeContext(scale);
    avcodec_free_context(&codec);
    if (format)
        avformat_close_input(&format);
    av_frame_free(&frame);
    av_packet_free(&packet);
}
