// The broadcast's stream over the local service and the GL renderer on the
// headless window: the frame read back before the swap and encoded
// losslessly decodes to what was drawn, byte for byte; frames come no closer
// than the target period and not at all at rate 0; the stream size follows
// the window and the bandwidth; an ingest that refuses, drops or stalls ends
// the stream on the main thread; starts, stops, log-ins and the manager's
// end while frames and releases are in flight.

#include "gamelib/broadcastmanager.h"
#include "gamelib/framescaling.h"
#include "renderlib/OpenGL/glapi.h"
#include "renderlib/OpenGL/glrenderservices.h"
#include "renderlib/OpenGL/hwtexture.h"
#include "renderlib/headless/headlesswindow.h"
#include "renderlib/passes/gamerenderer.h"
#include "renderlib/windowmanager.h"
#include "streamlib/local/localstreamservice.h"
#include "support/logcapture.h"
#include "support/tempfolder.h"
#include "streamlib/local/streamencoder.h"
#include "systemlib/filesystem/localfilesystem.h"
#include "systemlib/memorymanager.h"
#include "systemlib/settings.h"
#include "systemlib/timer.h"
#include "systemlib/userfolders.h"
#include "systemlib/vornfile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Runs a shell command and returns what it writes to standard output. The exit status is dropped
// and a command that can't be started gives an empty string, so callers check the output itself.
std::string RunCommand(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r"))
    {
        char buffer[65536];
        size_t n;
        // The block is appended with its length, not as a C string, because the decoded raw video
        // holds zero bytes that would cut it short.
        while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
            out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

// The local service with a fixed maximum resolution, for the size rule.
class FixedMaximumService : public LocalStreamService
{
public:
    using LocalStreamService::LocalStreamService;
    // The override works only while mWidth is set, and then ignores bandwidth, rate and aspect.
    // Ready makes a new service with mWidth 0, so a test sets the size after Ready and before
    // Start.
    int32_t QueryMaxResolution(uint32_t kbps, uint32_t rate, float bpp, float aspect, uint32_t& width,
                               uint32_t& height) override
    {
        if (mWidth == 0)
            return LocalStreamService::QueryMaxResolution(kbps, rate, bpp, aspect, width, height);
        width = mWidth;
        height = mHeight;
        return STREAM_OK;
    }
    // Holding: frames are kept, not given back, until Return.
    int32_t SubmitFrame(uint8_t* buffer, uint64_t time, FrameReleased released) override
    {
        if (!mHold)
            return LocalStreamService::SubmitFrame(buffer, time, released);
        // The lock lets frames be submitted on one thread while the test counts or returns them on
        // another.
        std::lock_guard<std::mutex> lock(mHeldLock);
        mHeld.emplace_back(buffer, released);
        return STREAM_OK;
    }
    // Gives back each held frame through the callback it was submitted with, then forgets them, so
    // that a second call can't release a buffer twice. The callbacks run with mHeldLock taken, and
    // the mutex isn't recursive: a callback must not come back into Held, Return or a holding
    // SubmitFrame.
    void Return()
    {
        std::lock_guard<std::mutex> lock(mHeldLock);
        for (auto& [buffer, released] : mHeld)
            released(buffer);
        mHeld.clear();
    }
    size_t Held()
    {
        std::lock_guard<std::mutex> lock(mHeldLock);
        return mHeld.size();
    }
    uint32_t mWidth = 0;
    uint32_t mHeight = 0;
    // Set after Ready, which replaces the service, and before Start, so that the first frame
    // submitted is already held.
    bool mHold = false;
    std::mutex mHeldLock;
    std::vector<std::pair<uint8_t*, FrameReleased>> mHeld;
};

// Keeps the text of the chat events in the order they came, so that a test can check which line
// follows which.
class Lines : public EventListener
{
public:
    bool OnEvent(const GameEvent& event) override
    {
        // The cast is unchecked. It holds because SetUp registers the listener for
        // DISPLAY_EVENT_CHAT alone.
        mLines.push_back(static_cast<const ChatMessageEvent&>(event).mText);
        return true;
    }
    std::vector<std::string> mLines;
};

// Runs a real manager, service and GL renderer on a window without a screen. A test writes the ini
// file, calls Ready, then Start, and drives the frames itself from its own thread, which plays the
// game's main thread.
class BroadcastStreamTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Mesa reads these variables when the GL driver is loaded, so they are set before the
        // renderer is made. Software rendering lets the tests run on a machine without a graphics
        // card.
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
        // The global points at a member of the fixture, so TearDown has to clear it before the
        // member goes.
        sSettings = &mSettings;
        InitializeTimerFrequency();
        std::filesystem::create_directories(ExpandPath(GetUserDataPath()));
        mRender = std::make_unique<GLRenderServices>(std::make_unique<HeadlessWindow>(), &mSettings);
        ASSERT_TRUE(mRender->InitializeOnMainThread(&mEvents));
        mEvents.AddListener(&mLines, DISPLAY_EVENT_CHAT);
    }
    // Takes things down in the reverse order of their use: the manager holds references to the
    // service and the renderer, so it goes first, while both still exist. The global settings
    // pointer is cleared last, once nothing made here is left to read it.
    void TearDown() override
    {
        mManager.reset();
        mService.reset();
        mRender.reset();
        // Only WebcamFrame sets up a file system, so the other tests have none to shut down.
        if (mFileSystem)
            ShutdownFileSystem();
        sSettings = nullptr;
    }
    // Called before Ready, which makes the service on the same platform folder.
    void WriteIni(const std::string& text) { TempFolder::Write(mFolder.Path() + "/platform/broadcast.ini", text); }
    // A manager walked to "Ready To Stream" on the machine's own account.
    void Ready(uint32_t frameRate, uint32_t kbps = 100000)
    {
        mManager.reset(); // before the service it uses
        // Each call makes a fresh service, so settings put on the previous one, such as mWidth and
        // mHold, are gone afterwards.
        mService = std::make_unique<FixedMaximumService>(mFolder.Path() + "/platform", "machine");
        mManager = std::make_unique<cBroadcastManager>(*mService, &mSettings);
        mManager->SetEventDispatcher(&mEvents);
        mManager->SetGameRenderer(mRender->GetGameRenderer());
        mManager->SetTargetFrameRate(frameRate);
        mManager->SetTargetBandwidth(kbps);
        mManager->SetBroadcastingEnabled(true);
        mManager->Login("machine", "");
        // The log-in completes over several updates, not inside Login. Ten are allowed, so a
        // log-in that hangs fails the check below instead of looping for ever.
        for (int i = 0; i < 10 && mManager->GetStreamingState() != cBroadcastManager::STATE_READY; ++i)
            mManager->Update();
        ASSERT_EQ(mManager->GetStreamingState(), cBroadcastManager::STATE_READY);
    }
    WindowManager& Window() { return *mRender->GetWindowManager(); }
    // Paints the back buffer: four quadrants and a stripe whose colour moves with n.
    void Paint(int n)
    {
        const int w = static_cast<int>(mRender->GetGameRenderer()->GetBackBufferWidth());
        const int h = static_cast<int>(mRender->GetGameRenderer()->GetBackBufferHeight());
        // The capture reads the window's back buffer, so the painting must go there even if an
        // earlier step left another framebuffer bound.
        gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
        gl.Viewport(0, 0, w, h);
        gl.Enable(GL_SCISSOR_TEST);
        const float colours[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};
        for (int q = 0; q < 4; ++q)
        {
            // GL counts rows from the bottom, so q = 0 is red at the bottom left, 1 green at the
            // bottom right, 2 blue at the top left and 3 white at the top right. With four
            // different corners, a picture that is flipped, mirrored or has red and blue swapped
            // can't pass for the right one.
            gl.Scissor((q % 2) * w / 2, (q / 2) * h / 2, w / 2, h / 2);
            gl.ClearColor(colours[q][0], colours[q][1], colours[q][2], 1);
            gl.Clear(GL_COLOR_BUFFER_BIT);
        }
        // The stripe is 20 wide and its left edge is taken modulo w - 20, so it stays inside a
        // window wider than 20. Frames 0, 1 and 2 put it at x = 0, 37 and 74 in a wide window,
        // which tells a repeated or misplaced frame from the right one.
        gl.Scissor((n * 37) % (w - 20), 10, 20, h - 20);
        gl.ClearColor(static_cast<float>(n % 7) / 7.0f, 0.5f, 0.25f, 1);
        gl.Clear(GL_COLOR_BUFFER_BIT);
        // Left on, the scissor would clip whatever is cleared or drawn next to the stripe.
        gl.Disable(GL_SCISSOR_TEST);
    }
    // One frame: paint, capture, swap, and the manager's update.
    void Frame(int n)
    {
        Paint(n);
        // The capture comes before the swap, because the back buffer's content is undefined after
        // it. The update comes last and is where the main thread learns of a stream that has
        // failed.
        mManager->CaptureStreamFrame(Window());
        Window().Swap();
        mManager->Update();
    }
    std::string StreamFile() const { return mService->GetStreamTarget(); }
    // A frame as the game runs it for the webcam: the renderer's frame (which
    // applies the texture updates queued since), the capture, the update.
    void WebcamFrame(int n)
    {
        GameRenderer* renderer = mRender->GetGameRenderer();
        // Done once for each test, at the first webcam frame, because the tests that only paint
        // and capture don't need the renderer's effects.
        if (!mRendererReady)
        {
            // The renderer's own effects come from the sample data.
            InitializeFileSystem();
            RegisterFileSystem(new LocalFileSystem(), std::string("DEV=") + WL_DATA_DIR, true);
            mFileSystem = true;
            mRendererReady = renderer->InitializeOffMainThread();
        }
        ASSERT_TRUE(mRendererReady);
        renderer->BeginFrame(Window().GetWidth(), Window().GetHeight());
        // Painted between BeginFrame and EndFrame, so that what the renderer does at the start of
        // its frame can't cover the picture.
        Paint(n);
        renderer->EndFrame();
        mManager->CaptureStreamFrame(Window());
        Window().Swap();
        mManager->Update();
    }
    // Frames until the webcam's texture has a handle (at most about a minute).
    int32_t FramesUntilWebcamPicture()
    {
        // Returns the handle, or -1 if no picture came in time, which callers must check. The
        // short sleep in the loop gives the camera time to deliver while the frames go on.
        Timer run;
        for (int n = 0; mManager->GetWebcamTextureHandle() == -1 && run.GetElapsedSeconds() < 60; ++n)
        {
            WebcamFrame(n);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // One more frame, so the queued upload has been applied.
        WebcamFrame(0);
        return mManager->GetWebcamTextureHandle();
    }
    // The texture's pixels, read back through a framebuffer (RGBA, its first row first).
    static std::vector<uint8_t> ReadTexture(const HWTexture& texture, uint32_t width, uint32_t height)
    {
        GLuint framebuffer = 0;
        gl.GenFramebuffers(1, &framebuffer);
        gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture.GetGLId(), 0);
        std::vector<uint8_t> rgba(width * height * 4);
        // If the texture can't be attached, the pixels stay zero and the caller's comparison
        // fails, rather than reading from an incomplete framebuffer.
        if (gl.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE)
            gl.ReadPixels(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), GL_RGBA, GL_UNSIGNED_BYTE,
                          rgba.data());
        // The window's framebuffer is bound again before the temporary one is deleted, so later
        // painting and captures don't meet a stale binding.
        gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
        gl.DeleteFramebuffers(1, &framebuffer);
        return rgba;
    }

    TempFolder mFolder;
    bool mRendererReady = false;
    bool mFileSystem = false;
    // The settings, dispatcher and listener are declared before the renderer, service and manager
    // that are given pointers to them. Members are destroyed in reverse order, so this holds even
    // if TearDown's own resets are skipped.
    Settings mSettings;
    EventDispatcher mEvents;
    Lines mLines;
    std::unique_ptr<GLRenderServices> mRender;
    std::unique_ptr<FixedMaximumService> mService;
    std::unique_ptr<cBroadcastManager> mManager;
};

TEST_F(BroadcastStreamTest, ALosslessStreamAtTheWindowsSizeDecodesToTheDrawnFramesByteForByte)
{
    WriteIni("[ingest]\nname = files\naddress = broadcasts\n[encoding]\nlossless = true\n");
    // At 1000 frames per second the period is 1 ms, so the 2 ms sleep in the loop makes every
    // painted frame due. The default bandwidth is high enough for the stream to keep the window's
    // full size, which the two checks after the start confirm.
    Ready(1000);
    ASSERT_TRUE(mManager->Start());
    const uint32_t w = mManager->GetStreamWidth(), h = mManager->GetStreamHeight();
    ASSERT_EQ(w, mRender->GetGameRenderer()->GetBackBufferWidth());
    ASSERT_EQ(h, mRender->GetGameRenderer()->GetBackBufferHeight());
    // The window's own pixels, as the stream should hold them (top row first, BGRA).
    std::vector<std::vector<uint8_t>> drawn;
    for (int n = 0; n < 3; ++n)
    {
        Paint(n);
        std::vector<uint8_t> rgba(w * h * 4), expected(w * h * 4);
        gl.ReadPixels(0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h), GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
            {
                // ReadPixels gives the bottom row first and the stream holds the top row first, so
                // row y comes from row h - 1 - y: with h = 720, the stream's row 0 is GL's row
                // 719.
                const uint8_t* in = &rgba[((h - 1 - y) * w + x) * 4];
                uint8_t* out = &expected[(y * w + x) * 4];
                // Red and blue change places, and alpha is fixed at 255 because the decoded video
                // comes back opaque.
                out[0] = in[2], out[1] = in[1], out[2] = in[0], out[3] = 255;
            }
        drawn.push_back(std::move(expected));
        // Each frame is due (1000 fps); the next is drawn once this one is encoded.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        mManager->CaptureStreamFrame(Window());
        Window().Swap();
        Timer wait;
        // Waiting for the encoder keeps the painted and encoded frames one to one. Without it a
        // frame could be passed over when no buffer is free, and the later comparison would be
        // shifted.
        while (mService->GetEncoder()->GetFramesEncoded() < drawn.size() && wait.GetElapsedSeconds() < 60)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The stream is stopped before the file is read, so that the encoder has finished writing it.
    mManager->Stop();
    const std::string file = StreamFile();
    ASSERT_TRUE(std::filesystem::exists(file)) << file;
    // The codec is checked on its own, so that a lossy one shows as the cause and not just as
    // differing bytes.
    EXPECT_EQ(
        RunCommand("ffprobe -v error -select_streams v:0 -show_entries stream=codec_name -of csv=p=0 '" + file + "'"),
        "ffv1\n");
    // Passthrough keeps exactly the stored frames. With a constant output rate, ffmpeg could
    // repeat or drop some to even out the irregular times. The bgra layout matches the expected
    // pixels.
    const std::string decoded =
        RunCommand("ffmpeg -v error -i '" + file + "' -map 0:v -vsync passthrough -f rawvideo -pix_fmt bgra -");
    // A fatal check, because the comparisons below index the decoded bytes by frame and would read
    // past the end of a short result.
    ASSERT_EQ(decoded.size(), drawn.size() * w * h * 4);
    for (size_t n = 0; n < drawn.size(); ++n)
        EXPECT_EQ(0, memcmp(decoded.data() + n * w * h * 4, drawn[n].data(), drawn[n].size())) << "frame " << n;
}

TEST_F(BroadcastStreamTest, FramesComeNoCloserThanTheTargetPeriodAndNotAtAllAtRateZero)
{
    WriteIni("[ingest]\nname = files\naddress = broadcasts\n");
    for (uint32_t rate : {10u, 0u})
    {
        Ready(rate);
        ASSERT_TRUE(mManager->Start()) << rate;
        Timer run;
        // A frame is offered about every 5 ms, far more often than the 100 ms period of rate 10,
        // so the spacing found in the file is the manager's doing and not the loop's.
        for (int n = 0; run.GetElapsedSeconds() < 1.2; ++n)
        {
            Frame(n);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        mManager->Stop();
        // The times are sorted as numbers, because packets need not be listed in time order and
        // the gaps below are taken between neighbours.
        const std::string times = RunCommand("ffprobe -v error -select_streams v:0 -show_entries packet=pts_time "
                                             "-of csv=p=0 '" +
                                             StreamFile() + "' | sort -g");
        std::vector<double> stamps;
        for (size_t at = 0; at < times.size();)
        {
            const size_t end = times.find('\n', at);
            // When the last line has no newline, end is npos; the length is then cut to what is
            // left, and the next statement ends the loop.
            stamps.push_back(std::stod(times.substr(at, end - at)));
            at = end == std::string::npos ? times.size() : end + 1;
        }
        if (rate == 0)
        {
            EXPECT_TRUE(stamps.empty()) << times;
            continue;
        }
        ASSERT_GE(stamps.size(), 2u) << times;
        // 1.2 seconds hold 12 periods of 0.1 seconds, and the first frame comes at the start of
        // the first, which makes 13 at most.
        EXPECT_LE(stamps.size(), 13u) << times;
        // A gap down to 98.5 ms passes, a small allowance on the 100 ms period.
        for (size_t i = 1; i < stamps.size(); ++i)
            EXPECT_GE(stamps[i] - stamps[i - 1], 0.1 - 0.0015) << "frames " << i - 1 << " and " << i;
        mManager.reset();
    }
}

TEST_F(BroadcastStreamTest, TheStreamSizeFollowsTheWindowAndTheServicesMaximum)
{
    WriteIni("[ingest]\nname = files\naddress = broadcasts\n");
    struct Case
    {
        uint32_t windowW, windowH, maxW, maxH, streamW, streamH;
    };
    // Rounding 1366 down to a multiple of 16 would give 1360, so the expected 1344 shows a coarser
    // step for the width. The height 720 is a multiple of 16 but not of 32 and stays as it is.
    const Case cases[] = {
        {1366, 768, 1920, 1080, 1344, 768}, // larger maximum: the window rounded down
        {1280, 720, 1920, 1080, 1280, 720},
        {600, 400, 1024, 576, 1024, 576},  // a small window keeps the maximum, stretched up
        {1280, 720, 1024, 576, 1024, 576}, // a smaller maximum: stretched down
    };
    GameRenderer* renderer = mRender->GetGameRenderer();
    // The cases only tell the renderer another size; the window itself doesn't change. The real
    // size is kept here and put back before the next part.
    const uint32_t realW = renderer->GetBackBufferWidth(), realH = renderer->GetBackBufferHeight();
    for (const Case& c : cases)
    {
        Ready(10);
        mService->mWidth = c.maxW;
        mService->mHeight = c.maxH;
        renderer->SetBackBufferSize(c.windowW, c.windowH);
        ASSERT_TRUE(mManager->Start());
        EXPECT_EQ(mManager->GetStreamWidth(), c.streamW) << c.windowW << "x" << c.windowH;
        EXPECT_EQ(mManager->GetStreamHeight(), c.streamH) << c.windowW << "x" << c.windowH;
        EXPECT_FALSE(mManager->Start()); // twice: refused while streaming
        mManager->Stop();
        mManager.reset();
    }
    renderer->SetBackBufferSize(realW, realH);
    // A bandwidth nothing fits in is the invalid resolution.
    Ready(10, 0);
    // Ready has made a new service whose mWidth is 0, so the service's own rule decides here and
    // not a size from the table.
    EXPECT_FALSE(mManager->Start());
    EXPECT_EQ(mManager->GetStreamingStateString(), "Invalid Resolution");
    // A refused start leaves the manager ready for another try; only the state's text tells why it
    // was refused.
    EXPECT_EQ(mManager->GetStreamingState(), cBroadcastManager::STATE_READY);
}

TEST_F(BroadcastStreamTest, AnyRateAndBandwidthGiveAStreamOrTheInvalidResolution)
{
    WriteIni("[ingest]\nname = files\naddress = broadcasts\n");
    // The extremes of both numbers, where a period or bit rate worked out from them could overflow
    // or become zero. Either outcome is accepted, but a stream that starts must really encode.
    const std::pair<uint32_t, uint32_t> cases[] = {{UINT32_MAX, UINT32_MAX}, {1, 60}, {UINT32_MAX, 500}, {1, 1}};
    for (auto [rate, kbps] : cases)
    {
        Ready(rate, kbps);
        if (!mManager->Start())
        {
            EXPECT_EQ(mManager->GetStreamingStateString(), "Invalid Resolution") << rate << " " << kbps;
            continue;
        }
        // Two frames are asked for, so that the step from one frame to the next is tried as well.
        // At 1 frame per second this takes about a second; the limit of 60 seconds only ends a
        // stream that hangs.
        Timer run;
        for (int n = 0;
             mManager->IsStreaming() && mService->GetEncoder()->GetFramesEncoded() < 2 && run.GetElapsedSeconds() < 60;
             ++n)
        {
            Frame(n);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_TRUE(mManager->IsStreaming()) << rate << " " << kbps;
        EXPECT_FALSE(mService->GetEncoder()->HasFailed()) << rate << " " << kbps;
        mManager->Stop();
        mManager.reset();
    }
}

// A listener on 127.0.0.1 that takes one connection and then drops it at
// once ("drop") or holds it without reading a byte ("stall"), until ended.
class Listener
{
public:
    // Binding to port 0 lets the system pick a free port, which the script prints with its process
    // id. The flush is needed because Python buffers output to a pipe, and the read below would
    // otherwise wait. The final sleep keeps a stalled connection open and limits how long a
    // forgotten process lives.
    explicit Listener(const char* mode)
    {
        const std::string script = std::string("import socket, sys, time, os\n"
                                               "s = socket.socket(); s.bind(('127.0.0.1', 0)); s.listen(1)\n"
                                               "print(s.getsockname()[1], os.getpid(), flush=True)\n"
                                               "c, _ = s.accept()\n"
                                               "if '") +
                                   mode + "' == 'drop':\n    c.close()\ntime.sleep(120)\n";
        TempFolder::Write(mFolder / "listen.py", script);
        // With exec, Python takes the shell's place, so no shell stays between the test and the
        // script.
        mPipe = popen(("exec python3 '" + (mFolder / "listen.py") + "'").c_str(), "r");
        // This read blocks until the script has printed, which it does after listen, so a client
        // can connect as soon as the constructor returns. Anything but two numbers sets the port
        // to 0, which the test takes as a failure.
        if (mPipe && fscanf(mPipe, "%d %d", &mPort, &mPid) != 2)
            mPort = 0;
    }
    // The process is killed before the pipe is closed, because pclose waits for it to end, and it
    // could still be sleeping or waiting for a connection.
    ~Listener()
    {
        if (mPid > 0)
            kill(mPid, SIGTERM);
        if (mPipe)
            pclose(mPipe);
    }
    int mPort = 0;

private:
    TempFolder mFolder{false};
    FILE* mPipe = nullptr;
    int mPid = 0;
};

TEST_F(BroadcastStreamTest, ARefusedDroppedOrStalledIngestEndsTheStreamOnTheMainThreadWithItsLine)
{
    for (const char* mode : {"refuse", "drop", "stall"})
    {
        SCOPED_TRACE(mode);
        // The three modes share one listener for the chat lines, so the lines of the mode before
        // must not be found again.
        mLines.mLines.clear();
        std::unique_ptr<Listener> listener;
        std::string port;
        if (std::string(mode) == "refuse")
        {
            // A port nothing listens on: the connection is refused at once.
            port = RunCommand("python3 -c 'import socket; s=socket.socket(); s.bind((\"127.0.0.1\",0)); "
                              "print(s.getsockname()[1])'");
            // Takes off the newline that print adds, which would otherwise split the address in
            // the ini file.
            port.pop_back();
        }
        else
        {
            listener = std::make_unique<Listener>(mode);
            ASSERT_GT(listener->mPort, 0);
            port = std::to_string(listener->mPort);
        }
        WriteIni("[ingest]\nname = nobody\naddress = rtmp://127.0.0.1:" + port + "/live/key\n");
        Ready(100);
        ASSERT_TRUE(mManager->Start());
        Timer run;
        // Frames go on until an update on this thread has ended the stream. A stalled ingest needs
        // this most: it accepts the connection, and the failure shows only after data has been
        // sent without being taken.
        for (int n = 0; mManager->IsStreaming() && run.GetElapsedSeconds() < 60; ++n)
        {
            Frame(n);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_EQ(mManager->GetStreamingState(), cBroadcastManager::STATE_READY);
        mManager->Update();
        const auto& lines = mLines.mLines;
        auto stopped = std::find(lines.begin(), lines.end(), "Stopped Streaming");
        ASSERT_NE(stopped, lines.end());
        // Checked before the line is read, since the error must be the one directly after "Stopped
        // Streaming".
        ASSERT_NE(stopped + 1, lines.end());
        // Searching backwards from position 0 can match only at the start, so this is a test for
        // the prefix.
        EXPECT_EQ(stopped[1].rfind("Error while submitting frame to stream: ", 0), 0u) << stopped[1];
        // Only the refused connection has its exact error checked; for the other two modes the
        // prefix is enough.
        if (std::string(mode) == "refuse")
        {
            EXPECT_EQ(stopped[1], "Error while submitting frame to stream: SVC_EC_INGEST_CONNECTION_FAILED");
        }
    }
}

// Atomic, because the encoder and the manager's worker can allocate at the same time as the main
// thread.
std::atomic<size_t> sAllocations{0};
void* CountingAllocator(size_t size)
{
    sAllocations.fetch_add(1);
    return std::malloc(size);
}

TEST_F(BroadcastStreamTest, AStreamingFrameAllocatesNothing)
{
    WriteIni("[ingest]\nname = files\naddress = broadcasts\n");
    Ready(1000);
    ASSERT_TRUE(mManager->Start());
    const StreamEncoder& encoder = *mService->GetEncoder();
    Timer run;
    // Three frames are encoded before counting starts, so that what is allocated once at first use
    // isn't held against the steady state.
    for (int n = 0; encoder.GetFramesEncoded() < 3 && run.GetElapsedSeconds() < 60; ++n)
        Frame(n);
    // Capture, hand-over, submission, encoding and release, frame after frame.
    const uint64_t encodedBefore = encoder.GetFramesEncoded();
    MemoryManager::SetRawAllocatorForTesting(&CountingAllocator);
    for (int n = 0; encoder.GetFramesEncoded() < encodedBefore + 5 && run.GetElapsedSeconds() < 60; ++n)
    {
        Frame(n);
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    // Counting ends before the checks, so that it covers the frames alone.
    MemoryManager::SetRawAllocatorForTesting(nullptr);
    // Without this check, a stream that stood still would also show no allocations and pass.
    EXPECT_GE(encoder.GetFramesEncoded(), encodedBefore + 5);
    EXPECT_EQ(sAllocations.load(), 0u);
}

TEST_F(BroadcastStreamTest, AStallIsLoggedOnceAndBuffersBackAfterStopAreFreed)
{
    WriteIni("[ingest]\nname = files\naddress = broadcasts\n");
    Ready(1000);
    mService->mHold = true;
    LogCapture log;
    const char* stall = "BroadcastManager::GetNextFreeBuffer() Out of free buffers";
    for (int round = 0; round < 2; ++round)
    {
        ASSERT_TRUE(mManager->Start());
        Timer run;
        // Once the service holds as many frames as the manager has buffers, none is left for the
        // next capture.
        for (int n = 0; mService->Held() < cBroadcastManager::kFrameBuffers && run.GetElapsedSeconds() < 60; ++n)
        {
            Frame(n);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // Twenty more frames meet the same stall and together may add only one line.
        for (int n = 0; n < 20; ++n)
        {
            Frame(n);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // The log isn't cleared between rounds, so the count is 1 in the first and 2 in the
        // second.
        EXPECT_EQ(log.Count(stall), static_cast<size_t>(round + 1));
        if (round == 0)
        {
            // Given back: the next stall is a new one.
            mService->Return();
            // These frames find free buffers again, which ends the stall before the next round
            // brings a new one.
            for (int n = 0; n < 3; ++n)
                Frame(n);
        }
        mManager->Stop();
    }
    // Buffers the service still held at the stop come back afterwards and
    // are freed (AddressSanitizer sees a leak or a double free otherwise).
    mService->Return();
    // The manager goes only after the frames are returned, so it still exists when the callbacks
    // it handed out are run.
    mManager.reset();
}

// There is no wait between frames, so each stop can come while a frame is being handed over,
// encoded or released. The next round's start then checks that nothing of it is left behind.
TEST_F(BroadcastStreamTest, StartsStopsLogInsAndTheEndWhileFramesAreInFlight)
{
    WriteIni("[ingest]\nname = files\naddress = broadcasts\n");
    Ready(1000);
    for (int round = 0; round < 4; ++round)
    {
        ASSERT_TRUE(mManager->Start()) << round;
        for (int n = 0; n < 6; ++n)
            Frame(n);
        if (round == 1)
        {
            // A log-in ends the stream first.
            mManager->Login("machine", "");
            EXPECT_FALSE(mManager->IsStreaming());
            // The log-in has left the ready state, so the manager is walked back to it before the
            // next round can start.
            for (int i = 0; i < 10 && mManager->GetStreamingState() != cBroadcastManager::STATE_READY; ++i)
                mManager->Update();
        }
        else
            mManager->Stop();
    }
    ASSERT_TRUE(mManager->Start());
    for (int n = 0; n < 6; ++n)
        Frame(n);
    // The end of the game while streaming: the worker is stopped and joined.
    mManager.reset();
}

TEST_F(BroadcastStreamTest, TheClipCamerasPictureReachesItsTextureInEitherFormat)
{
    // A clip of a flat colour with a box in one corner, lossless.
    const std::string clip = mFolder.Path() + "/platform/clip.mkv";
    std::filesystem::create_directories(mFolder.Path() + "/platform");
    // Three seconds at 20 frames per second, 32 x 16 pixels, with a 16 x 8 box in the top left
    // corner. The box shows a flipped picture, and its strong red shows swapped channels. The
    // frames are all alike, so it doesn't matter which one the camera has reached.
    RunCommand("ffmpeg -v error -f lavfi -i 'color=c=0x336699:s=32x16:r=20,drawbox=x=0:y=0:w=16:h=8:"
               "color=0xff2010@1:t=fill' -t 3 -c:v ffv1 -pix_fmt bgr0 -y '" +
               clip + "'");
    // The expected pixels are decoded from the clip itself rather than taken from the colours
    // written above, so a conversion made while writing it doesn't count as an error.
    const std::string expected =
        RunCommand("ffmpeg -v error -i '" + clip + "' -frames:v 1 -f rawvideo -pix_fmt rgb24 -");
    ASSERT_EQ(expected.size(), 32u * 16 * 3);
    for (uint32_t format : {6u, 9u})
    {
        // The format under test is listed second, after a 7, so the right choice is index 1 in
        // both rounds and taking the first entry would fail.
        WriteIni("[ingest]\nname = files\naddress = broadcasts\n[webcam]\nname = clip\nclip = clip.mkv\n"
                 "capability = 32x16 7\ncapability = 32x16 " +
                 std::to_string(format) + "\n");
        Ready(30);
        EXPECT_EQ(mManager->GetWebcamTextureHandle(), -1); // disabled
        mManager->SetWebcamEnabled(true);
        for (int i = 0; i < 3; ++i)
            mManager->Update(); // the device's report
        ASSERT_EQ(mManager->GetWebcams().size(), 1u);
        EXPECT_EQ(mManager->GetWebcams()[0].mCapabilityIndex, 1); // 6 and 9 come before 7
        EXPECT_EQ(mManager->GetWebcamTextureHandle(), -1);        // not started
        ASSERT_TRUE(mManager->Start());
        ASSERT_NE(FramesUntilWebcamPicture(), -1) << "format " << format;
        const cBroadcastManager::WebcamEntry& entry = mManager->GetWebcams()[0];
        ASSERT_NE(entry.mTexture, nullptr);
        EXPECT_EQ(entry.mTexture->GetPixelFormat(), format == 6 ? PixelFormat::RGB8 : PixelFormat::BGRA8);
        // The readback is RGBA for both texture formats, so one comparison serves both.
        const std::vector<uint8_t> seen = ReadTexture(*entry.mTexture, 32, 16);
        int wrong = 0;
        // The texture has 4 bytes a pixel and the expected picture 3, and alpha isn't compared. A
        // channel may be off by 2. The cast to uint8_t matters because char can be signed: 255
        // would otherwise be read as -1.
        for (size_t i = 0; i < 32 * 16; ++i)
            for (int c = 0; c < 3; ++c)
                wrong += std::abs(int(seen[i * 4 + c]) - int(uint8_t(expected[i * 3 + c]))) > 2;
        EXPECT_EQ(wrong, 0) << "format " << format << ": first pixel " << int(seen[0]) << "," << int(seen[1]) << ","
                            << int(seen[2]);
        // A new start makes a new texture (the old one released) and forgets
        // the handle until the device's next picture.
        const HWTexture* old = entry.mTexture;
        mManager->Stop();
        ASSERT_TRUE(mManager->Start());
        mManager->Update();
        EXPECT_NE(mManager->GetWebcams()[0].mTexture, old);
        EXPECT_NE(FramesUntilWebcamPicture(), -1);
        mManager->Stop();
        mManager.reset();
    }
}

TEST_F(BroadcastStreamTest, AMissingClipStopsThatCameraAloneAndTheStreamGoesOn)
{
    WriteIni("[ingest]\nname = files\naddress = broadcasts\n[webcam]\nname = gone\nclip = missing.mkv\n"
             "capability = 32x16 9\n");
    Ready(30);
    mManager->SetWebcamEnabled(true);
    mManager->Update();
    ASSERT_TRUE(mManager->Start());
    Timer run;
    // mStarted is also false before the camera has been started, so the loop runs for at least 0.2
    // seconds and until the device is listed. Otherwise it could end before the missing clip was
    // tried.
    for (int n = 0;
         (mManager->GetWebcams().empty() || mManager->GetWebcams()[0].mStarted || run.GetElapsedSeconds() < 0.2) &&
         run.GetElapsedSeconds() < 60;
         ++n)
        WebcamFrame(n);
    ASSERT_EQ(mManager->GetWebcams().size(), 1u);
    EXPECT_FALSE(mManager->GetWebcams()[0].mStarted);
    EXPECT_EQ(mManager->GetWebcamTextureHandle(), -1);
    EXPECT_TRUE(mManager->IsStreaming());
}

TEST(BroadcastWebcam, TheFormatIsNineThenSixThenSeven)
{
    struct Case
    {
        std::vector<uint32_t> formats;
        int32_t chosen;
    };
    // The result is an index into the list, not a format: {7, 6} gives 1 because 6 goes before 7,
    // and {6, 7, 6} gives 0 because the first of equals wins. An empty list, or one with no known
    // format, gives -1.
    const Case cases[] = {
        {{7, 6}, 1}, {{7, 6, 9}, 2}, {{6, 7, 6}, 0}, {{7}, 0}, {{}, -1}, {{3, 5}, -1},
    };
    for (const Case& c : cases)
    {
        StreamWebcamDevice device;
        for (uint32_t format : c.formats)
            device.mCapabilities.push_back({static_cast<uint32_t>(device.mCapabilities.size()), 32, 16, format, true});
        EXPECT_EQ(cBroadcastManager::ChooseWebcamCapability(device), c.chosen) << c.formats.size();
    }
    // Two pixels of three bytes: the outer bytes of each change places and the middle one stays,
    // so 1, 2, 3 becomes 3, 2, 1.
    const uint8_t bgr[6] = {1, 2, 3, 4, 5, 6};
    uint8_t rgb[6];
    cBroadcastManager::SwapRedAndBlue(2, bgr, rgb);
    EXPECT_EQ(std::vector<uint8_t>(rgb, rgb + 6), (std::vector<uint8_t>{3, 2, 1, 6, 5, 4}));
}

TEST(FrameScaling, CopiesFromTheCentreWhenNearElseStretches)
{
    struct Case
    {
        uint32_t windowW, windowH, streamW, streamH;
        bool smooth;
        FrameScaling expected;
    };
    // A window 8 wider and 4 higher than the stream is still copied, while 10 wider or 5 higher is
    // stretched. The smooth flag only chooses between nearest and linear and doesn't turn a copy
    // into a stretch.
    const Case cases[] = {
        {1280, 720, 1280, 720, false, FrameScaling::Copy},
        {1288, 724, 1280, 720, true, FrameScaling::Copy},
        {1290, 720, 1280, 720, false, FrameScaling::Nearest},
        {1280, 725, 1280, 720, true, FrameScaling::Linear},
        // Smaller than the stream, even by a pixel: stretched, never read past the window.
        {1279, 720, 1280, 720, false, FrameScaling::Nearest},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChooseFrameScaling(c.windowW, c.windowH, c.streamW, c.streamH, c.smooth), c.expected)
            << c.windowW << "x" << c.windowH;

    // 12 x 8 window, 4 x 4 stream copied from (4, 2) counted from the top;
    // both BGRA, rows from the bottom.
    const uint32_t ww = 12, wh = 8;
    std::vector<uint8_t> window(ww * wh * 4);
    for (uint32_t y = 0; y < wh; ++y)
        for (uint32_t x = 0; x < ww; ++x)
        {
            uint8_t* p = &window[(y * ww + x) * 4];
            // Each pixel carries its own column and row in its first two bytes, so a copied pixel
            // tells where it came from.
            p[0] = static_cast<uint8_t>(x), p[1] = static_cast<uint8_t>(y), p[2] = 200, p[3] = 7;
        }
    std::vector<uint8_t> frame(4 * 4 * 4);
    // The window is 8 wider and 4 higher than the frame, still within the copy limits, so the
    // block starts at (12 - 4) / 2 = 4 and (8 - 4) / 2 = 2.
    ScaleFrame(window.data(), ww, wh, frame.data(), 4, 4, false);
    // The block's top row is row 2 from the top, so its bottom row is row 2 from the bottom.
    EXPECT_EQ(std::vector<uint8_t>(frame.begin(), frame.begin() + 4), (std::vector<uint8_t>{4, 2, 200, 7}));
    // The last pixel comes from column 7 and row 5, so the block covers columns 4 to 7 and rows 2
    // to 5, and the rows keep their bottom-first order.
    EXPECT_EQ(std::vector<uint8_t>(frame.end() - 4, frame.end()), (std::vector<uint8_t>{7, 5, 200, 7}));
    // Stretched 2 x 1 onto 4 x 2: each source pixel twice (nearest), or blended (linear).
    const uint8_t two[8] = {10, 0, 0, 0, 90, 0, 0, 0};
    uint8_t wide[4 * 2 * 4];
    ScaleFrame(two, 2, 1, wide, 4, 2, false);
    EXPECT_EQ((std::vector<uint8_t>{wide[0], wide[4], wide[8], wide[12]}), (std::vector<uint8_t>{10, 10, 90, 90}));
    ScaleFrame(two, 2, 1, wide, 4, 2, true);
    // Pixel centres are mapped back to the source: output pixels 0 to 3 fall at -0.25, 0.25, 0.75
    // and 1.25. The outer two are held at the edge pixels, 10 and 90, and the inner two blend to
    // 10 + 0.25 x 80 = 30 and 10 + 0.75 x 80 = 70.
    EXPECT_EQ((std::vector<uint8_t>{wide[0], wide[4], wide[8], wide[12]}), (std::vector<uint8_t>{10, 30, 70, 90}));
}
} // namespace
