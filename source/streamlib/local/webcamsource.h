#pragma once

// A webcam's pictures on a thread of their own: a V4L2 camera through
// libavdevice, or a clip (a video file) decoded as a camera at its own pace
// and started again at its end. Each picture is scaled to the capability's
// size and format (BGRA for 7 and 9, BGR for 6), rows top first; the newest
// one waits for Fetch. A source that cannot be opened or decoded, or whose
// pictures change size, fails: it delivers nothing more.

#include "streamlib/streamservice.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class WebcamSource
{
public:
    WebcamSource(std::string input, bool camera, const StreamWebcamCapability& capability);
    ~WebcamSource();
    WebcamSource(const WebcamSource&) = delete;
    WebcamSource& operator=(const WebcamSource&) = delete;

    void Start();
    void Stop();
    bool HasFailed() const { return mFailed.load(std::memory_order_acquire); }
    bool IsFrameAvailable() const { return mAvailable.load(std::memory_order_acquire); }
    // The newest picture into width x height pixels (the capability's size
    // and format); false when there is none or the size differs.
    bool Fetch(uint8_t* pixels, uint32_t width, uint32_t height);

    static uint32_t BytesPerPixel(uint32_t format) { return format == WEBCAM_FORMAT_BGR24 ? 3 : 4; }

private:
    void Main();

    std::string mInput;
    bool mCamera;
    StreamWebcamCapability mCapability;
    std::thread mThread;
    std::atomic<bool> mRunning{false};
    std::atomic<bool> mFailed{false};
    std::atomic<bool> mAvailable{false};
    std::mutex mLock;
    std::vector<uint8_t> mLatest;
};
