// The video node on Mesa over clips that ffmpeg makes for each run: its
// first picture and its uploaded planes against ffmpeg's own decode, its
// loads of short, silent and broken clips, its clock with and without a
// sound channel, its sound heard through SDL's disk driver and measured by
// sox, and its stops and replays.

#include "renderlib/rendertest.h"
#include "videolib/cliptools.h"

#include "support/testgamerenderer.h"

#include "videolib/videonode.h"

#include "renderlib/passes/gamerenderer.h"
#include "renderlib/scene/scenegraphrenderer.h"
#include "renderlib/passes/uirenderer.h"

#include "soundlib/eventsoundsystem.h"
#include "soundlib/null/nullsoundsystem.h"
#include "soundlib/recording/recordingsoundbackend.h"
#include "soundlib/sdl/sdlsoundbackend.h"
#include "systemlib/timer.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <cstdlib>
#include <memory>
#include <regex>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;
using rendertest::Rgba;

// The one-byte texture uploads (the planes) the renderer makes while it is
// set, in order.
struct PlaneUpload
{
    int mWidth, mHeight;
    std::string mBytes;
};
std::vector<PlaneUpload>* sUploads = nullptr;
PFNGLTEXIMAGE2DPROC sRealTexImage2D = nullptr;

void GL_APIENTRY CaptureTexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,
                                   GLint border, GLenum format, GLenum type, const void* pixels)
{
    if (sUploads && format == GL_ALPHA && pixels)
        sUploads->push_back({width, height, std::string(static_cast<const char*>(pixels), size_t(width) * height)});
    sRealTexImage2D(target, level, internalFormat, width, height, border, format, type, pixels);
}

double MsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

class VideoNodeTest : public RendererTest
{
protected:
    void SetUp() override
    {
        RendererTest::SetUp();
        InitializeTimerFrequency();
        MakeProjectEffects();
        mGame = new TestGameRenderer();
        mGame->SetBackBufferSize(HeadlessGL::kWidth, HeadlessGL::kHeight);
        ASSERT_TRUE(mGame->InitializeOnMainThread(nullptr));
        ASSERT_TRUE(mGame->InitializeOffMainThread());
        mGame->EndFrame();
        ASSERT_NE(mGame->GetUIRenderer()->GetYUVEffect(), INVALID_RESOURCE_HANDLE);
        sRealTexImage2D = gl.TexImage2D;
        gl.TexImage2D = &CaptureTexImage2D;
    }
    void TearDown() override
    {
        gl.TexImage2D = sRealTexImage2D;
        sUploads = nullptr;
        mNode.reset();
        delete mGame;
        mGame = nullptr;
        mSound.reset();
        RendererTest::TearDown();
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("SDL_DISKAUDIOFILE");
        unsetenv("SDL_DISKAUDIODELAY");
    }

    // A clip of the test pattern in the data folder, with a tone when toneHz is not 0.
    std::string MakeClip(const std::string& name, int width, int height, int rate, double seconds, int toneHz)
    {
        std::filesystem::create_directories(DataPath("video"));
        EXPECT_TRUE(cliptools::MakeClip(DataPath("video/" + name), width, height, rate, seconds, toneHz))
            << "ffmpeg could not make " << name;
        return "video/" + name;
    }
    // The node at the screen's centre in a box of the given size.
    VideoNode& MakeNode(float width = 64, float height = 48)
    {
        if (!mSound)
            mSound = std::make_unique<NullSoundSystem>();
        mNode = std::make_unique<VideoNode>(mGame, mSound.get(), HashedString("video"));
        mNode->SetSize(width, height);
        Matrix4 at;
        Matrix4::Translation(&at, 32, 32, 0);
        mNode->SetLocalTransform(at);
        return *mNode;
    }
    // One frame over a blue screen with the node on the interface layer.
    void Draw()
    {
        ASSERT_TRUE(mGame->BeginFrame(HeadlessGL::kWidth, HeadlessGL::kHeight));
        mGame->SetCullMode(2);
        mGame->SetClearColour(PackedColour(0, 0, 255, 255));
        mGame->Clear();
        mGame->PushRenderLayer(RENDER_LAYER_UI);
        SceneGraphNode root(HashedString("UI_ROOT"));
        root.AddChild(mNode.get(), false);
        SceneGraphRenderer scene;
        scene.RenderUI(*mGame, mGame->GetLayerMatrix(1), mGame->GetLayerMatrix(0), root);
        root.RemoveChild(mNode.get());
        mGame->GetUIRenderer()->GetQuadBatch()->Flush();
        mGame->PopRenderLayer();
        mGame->EndFrame();
    }
    // Draws at about 60 frames a second for ms milliseconds or until the clip is done.
    void PlayFor(double ms)
    {
        PlayUntil([] { return false; }, ms);
    }
    // Draws at about 60 frames a second until the node shows what is asked
    // for (or is done); false when it has not after the cap, which only a
    // stuck node reaches, however loaded the machine.
    template <typename Condition>
    bool PlayUntil(Condition reached, double capMs = kCapMs)
    {
        const Clock::time_point start = Clock::now();
        while (!reached())
        {
            if (mNode->IsDone() || MsSince(start) >= capMs)
                return reached();
            Draw();
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
        return true;
    }
    bool PlayUntilDone()
    {
        return PlayUntil([this] { return mNode->IsDone(); });
    }
    static constexpr double kCapMs = 60000.0;

    TestGameRenderer* mGame = nullptr;
    std::unique_ptr<SoundSystem> mSound;
    std::unique_ptr<VideoNode> mNode;
};

TEST_F(VideoNodeTest, ALoadedClipDrawsOpaqueBlackThenUploadsFfmpegsFirstFrame)
{
    const std::string clip = MakeClip("tone.ogv", 64, 48, 30, 3.0, 440);
    const std::string raw = DataPath("tone.yuv");
    ASSERT_TRUE(cliptools::DecodeRaw(DataPath(clip), raw));
    const std::string reference = TempFolder::Read(raw);
    const size_t ySize = 64 * 48, cSize = 32 * 24;
    ASSERT_GE(reference.size(), ySize + 2 * cSize);

    VideoNode& node = MakeNode();
    ASSERT_TRUE(node.Load(clip.c_str()));
    EXPECT_EQ(node.GetState(), VIDEO_PAUSED);
    EXPECT_EQ(node.GetVideoWidth(), 64);
    EXPECT_EQ(node.GetVideoHeight(), 48);
    EXPECT_EQ(node.GetFrameTolerance(), 33);
    EXPECT_TRUE(node.HasAudio());
    Draw();
    EXPECT_EQ(rendertest::Hex(Pixel(32, 32)), rendertest::Hex(Rgba(0, 0, 0, 255)));
    EXPECT_EQ(rendertest::Hex(Pixel(32, 60)), rendertest::Hex(Rgba(0, 0, 255, 255))) << "outside the 64x48 box";

    std::vector<PlaneUpload> uploads;
    sUploads = &uploads;
    node.Play();
    Draw(); // queues the first frame's planes
    Draw(); // uploads them and shows them
    sUploads = nullptr;
    ASSERT_EQ(uploads.size(), 3u);
    const PlaneUpload& y = uploads[0];
    const PlaneUpload& u = uploads[1];
    const PlaneUpload& v = uploads[2];
    EXPECT_EQ(y.mWidth, 64);
    EXPECT_EQ(u.mWidth, 32);
    EXPECT_EQ(v.mHeight, 24);
    EXPECT_TRUE(y.mBytes == reference.substr(0, ySize)) << "Y plane";
    EXPECT_TRUE(u.mBytes == reference.substr(ySize, cSize)) << "U plane";
    EXPECT_TRUE(v.mBytes == reference.substr(ySize + cSize, cSize)) << "V plane";
    // The test pattern shows now: its picture is not all black.
    bool coloured = false;
    for (int x = 4; x < 60; x += 4)
        coloured |= Pixel(x, 32) != Rgba(0, 0, 0, 255);
    EXPECT_TRUE(coloured);
}

TEST_F(VideoNodeTest, ShortSilentAndBrokenClipsLoadOrFailPromptly)
{
    const std::string shortClip = MakeClip("short.ogv", 64, 48, 30, 1.0, 440);
    const std::string silent = MakeClip("silent.ogv", 64, 48, 30, 2.0, 0);
    WriteData("video/notes.ogv", "These are notes, not a clip.\n");
    const std::string whole = TempFolder::Read(DataPath(shortClip));
    WriteData("video/cut.ogv", whole.substr(0, 300)); // its headers cut short
    std::string zeroRate = whole, huge = whole;
    cliptools::PatchTheoraHeader(zeroRate, 22, 0, 4);   // frame rate numerator
    cliptools::PatchTheoraHeader(huge, 10, 0xFFFF, 2);  // frame width in macroblocks
    cliptools::PatchTheoraHeader(huge, 14, 0xFFFF0, 3); // picture width
    WriteData("video/zerorate.ogv", zeroRate);
    WriteData("video/huge.ogv", huge);
    const struct
    {
        const char* mName;
        bool mLoads;
        bool mAudio;
        double mSeconds;
    } cases[] = {{"video/short.ogv", true, true, 1.0},     {"video/silent.ogv", true, false, 2.0},
                 {"video/notes.ogv", false, false, 0.0},   {"video/cut.ogv", false, false, 0.0},
                 {"video/missing.ogv", false, false, 0.0}, {"", false, false, 0.0}};
    for (const auto& c : cases)
    {
        VideoNode& node = MakeNode();
        EXPECT_EQ(node.Load(c.mName), c.mLoads) << c.mName;
        EXPECT_EQ(node.GetState(), c.mLoads ? VIDEO_PAUSED : VIDEO_STOPPED) << c.mName;
        if (!c.mLoads)
        {
            Draw(); // a node that never loaded draws black and holds nothing
            EXPECT_EQ(node.GetPlaneTexture(0), INVALID_RESOURCE_HANDLE);
            continue;
        }
        EXPECT_EQ(node.HasAudio(), c.mAudio) << c.mName;
        // No sound system here: the clip runs on the frame timer.
        EXPECT_FALSE(node.HasChannel());
        node.Play();
        const Clock::time_point played = Clock::now();
        Draw();
        EXPECT_EQ(node.GetFrameTime(), 0u);
        // The frame timer moves the clip on, never ahead of the wall clock
        // (a loaded machine may take a while to show the frames, and a draw
        // stalled past the clip's length ends it at once: never sooner than
        // that length).
        EXPECT_TRUE(PlayUntil([&] { return node.GetFrameTime() >= 150u || node.GetState() != VIDEO_PLAYING; }))
            << c.mName;
        if (node.GetState() == VIDEO_PLAYING)
            EXPECT_LE(node.GetFrameTime(), MsSince(played) + 50.0) << c.mName;
        else
            EXPECT_GE(MsSince(played), c.mSeconds * 1000.0 - 100.0) << c.mName << " ended before its length";
        EXPECT_TRUE(PlayUntilDone()) << c.mName << " ends by itself";
    }
    EXPECT_TRUE(Logged("VideoNode: cannot play video/notes.ogv: it is not an Ogg Theora clip")) << Log();
    EXPECT_TRUE(Logged("VideoNode: cannot open video/missing.ogv")) << Log();
    // Broken clips are refused for what they are as soon as the decoder
    // stops, never by the load's time bound running out.
    EXPECT_FALSE(Logged("did not come in time")) << Log();
}

TEST_F(VideoNodeTest, StopDuringPlayPlayAfterTheEndAndDestroyRightAfterAnUpload)
{
    const std::string clip = MakeClip("short.ogv", 64, 48, 30, 1.0, 440);
    VideoNode& node = MakeNode();
    ASSERT_TRUE(node.Load(clip.c_str()));
    node.Play();
    ASSERT_TRUE(PlayUntil([&] { return node.GetFrameTime() > 0u; })) << "the clip never moved past its first frame";
    node.Stop(false);
    // Three more draws stopping, done after the fourth; black meanwhile.
    for (int i = 0; i < 3; ++i)
    {
        Draw();
        EXPECT_FALSE(node.IsDone()) << i;
        EXPECT_EQ(rendertest::Hex(Pixel(32, 32)), rendertest::Hex(Rgba(0, 0, 0, 255)));
    }
    Draw();
    EXPECT_TRUE(node.IsDone());
    EXPECT_EQ(node.GetPlaneTexture(0), INVALID_RESOURCE_HANDLE);

    // Play after the end loads the clip again from its start.
    node.Play();
    EXPECT_EQ(node.GetState(), VIDEO_PLAYING);
    EXPECT_EQ(node.GetFrameTime(), 0u);
    EXPECT_TRUE(PlayUntilDone());
    node.Play();
    EXPECT_EQ(node.GetState(), VIDEO_PLAYING);

    // Pause holds the clock.
    Draw();
    node.Pause();
    const uint32_t paused = node.GetClockMs();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(node.GetClockMs(), paused);
    node.Pause();
    EXPECT_EQ(node.GetState(), VIDEO_PLAYING);

    // Gone with three plane uploads queued: the next frame runs without them.
    // The draw below queues them, as its clock has passed the frame shown by
    // more than the tolerance: the next frame is due.
    PlayFor(100);
    const uint32_t due = node.GetFrameTime() + uint32_t(node.GetFrameTolerance()) + 1;
    for (int i = 0; i < 60000 && node.GetClockMs() <= due; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_GT(node.GetClockMs(), due);
    ASSERT_TRUE(mGame->BeginFrame(HeadlessGL::kWidth, HeadlessGL::kHeight));
    mGame->PushRenderLayer(RENDER_LAYER_UI);
    SceneGraphNode root(HashedString("UI_ROOT"));
    root.AddChild(mNode.get(), false);
    SceneGraphRenderer().RenderUI(*mGame, mGame->GetLayerMatrix(1), mGame->GetLayerMatrix(0), root);
    root.RemoveChild(mNode.get());
    mGame->PopRenderLayer();
    mGame->EndFrame();
    mNode.reset();
    EXPECT_TRUE(mGame->BeginFrame(HeadlessGL::kWidth, HeadlessGL::kHeight));
    mGame->EndFrame();
}

// The ids of this process's video decoder threads alive now.
std::set<std::string> DecoderThreads()
{
    std::set<std::string> out;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
    {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (std::getline(comm, name) && name == "VideoDecoder")
            out.insert(task.path().filename().string());
    }
    return out;
}

TEST_F(VideoNodeTest, ALoopingClipKeepsOneDecoderThreadAndStartsFromItsFirstFrameEveryPass)
{
    const std::string clip = MakeClip("loop.ogv", 64, 48, 30, 0.3, 440);
    VideoNode& node = MakeNode();
    ASSERT_TRUE(node.Load(clip.c_str()));
    std::set<std::string> seen = DecoderThreads();
    ASSERT_EQ(seen.size(), 1u);
    for (int pass = 0; pass < 4; ++pass)
    {
        SCOPED_TRACE(pass);
        // Play after the end starts the clip again from its first frame.
        node.Play();
        ASSERT_EQ(node.GetState(), VIDEO_PLAYING);
        EXPECT_EQ(node.GetFrameTime(), 0u);
        const std::set<std::string> now = DecoderThreads();
        seen.insert(now.begin(), now.end());
        for (int i = 0; i < 2000 && !node.IsDone(); ++i)
        {
            Draw();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_TRUE(node.IsDone()) << "the pass did not end";
    }
    EXPECT_EQ(seen.size(), 1u) << "a decoder thread was started for a pass";
    mNode.reset();
    EXPECT_TRUE(DecoderThreads().empty());
}

TEST_F(VideoNodeTest, ClipsWiderAndTallerThanTheirBoxAreFittedKeepingTheirAspect)
{
    MakeClip("wide.ogv", 64, 36, 30, 0.2, 0);
    MakeClip("tall.ogv", 36, 64, 30, 0.2, 0);
    const struct
    {
        const char* mClip;
        float mBoxW, mBoxH, mW, mH;
    } cases[] = {{"video/wide.ogv", 400, 400, 400, 225},
                 {"video/wide.ogv", 400, 100, 177.7778f, 100},
                 {"video/tall.ogv", 400, 400, 225, 400},
                 {"video/tall.ogv", 100, 400, 100, 177.7778f}};
    for (const auto& c : cases)
    {
        VideoNode& node = MakeNode(c.mBoxW, c.mBoxH);
        ASSERT_TRUE(node.Load(c.mClip)) << c.mClip;
        float w = 0, h = 0;
        node.GetDrawSize(w, h);
        EXPECT_NEAR(w, c.mW, 0.01) << c.mClip << " in " << c.mBoxW << "x" << c.mBoxH;
        EXPECT_NEAR(h, c.mH, 0.01) << c.mClip << " in " << c.mBoxW << "x" << c.mBoxH;
    }
    // On screen: the wide clip in a 64x64 box covers 64x36 about the centre.
    VideoNode& node = MakeNode(64, 64);
    ASSERT_TRUE(node.Load("video/wide.ogv"));
    Draw();
    EXPECT_EQ(Pixel(32, 32 + 17), Rgba(0, 0, 0, 255));
    EXPECT_EQ(Pixel(32, 32 + 19), Rgba(0, 0, 255, 255));
    EXPECT_EQ(Pixel(32, 32 - 19), Rgba(0, 0, 255, 255));
}

TEST_F(VideoNodeTest, TheClipsSoundPlaysOnAChannelWhoseClockTheFramesFollow)
{
    const std::string clip = MakeClip("tone.ogv", 64, 48, 30, 2.0, 440);
    std::vector<std::unique_ptr<SoundBackend>> one;
    one.push_back(std::make_unique<RecordingSoundBackend>());
    auto sound = std::make_unique<EventSoundSystem>(std::move(one));
    ASSERT_TRUE(sound->Initialize("sound/"));
    mSound = std::move(sound);
    VideoNode& node = MakeNode();
    ASSERT_TRUE(node.Load(clip.c_str()));
    ASSERT_TRUE(node.HasChannel());
    EXPECT_EQ(node.GetClockMs(), 0u) << "paused after Load";
    const Clock::time_point start = Clock::now();
    node.Play();
    ASSERT_TRUE(PlayUntil([&] { return node.GetClockMs() >= 300u; })) << "the stream's clock did not run";
    // The stream's clock runs in real time, in steps of what it reads (a
    // sixteenth of a second); the frame shown is the one due at the clock
    // read during the draw.
    const int before = int(node.GetClockMs());
    Draw();
    const int after = int(node.GetClockMs());
    EXPECT_GE(before, 300);
    EXPECT_LE(after, MsSince(start) + 70);
    const int frame = int(node.GetFrameTime());
    EXPECT_GE(frame + node.GetFrameTolerance() + 1, before);
    EXPECT_LE(frame, after + 1);
    EXPECT_TRUE(PlayUntilDone());
}

TEST_F(VideoNodeTest, TheToneIsHeardThroughSdlsDiskDriver)
{
    const std::string clip = MakeClip("tone.ogv", 64, 48, 30, 2.0, 440);
    const std::string mix = DataPath("mix.raw");
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", mix.c_str(), 1);
    {
        std::vector<std::unique_ptr<SoundBackend>> one;
        one.push_back(std::make_unique<SdlSoundBackend>());
        auto sound = std::make_unique<EventSoundSystem>(std::move(one));
        ASSERT_TRUE(sound->Initialize("sound/"));
        mSound = std::move(sound);
        VideoNode& node = MakeNode();
        ASSERT_TRUE(node.Load(clip.c_str()));
        ASSERT_TRUE(node.HasChannel());
        node.Play();
        // The clock follows what the device has taken of the stream.
        EXPECT_TRUE(PlayUntil([&] { return node.GetClockMs() >= 1500u; }));
        mNode.reset();
        mSound.reset();
    }
    // Half a second of the mix from where the tone was sounding.
    const std::string command =
        "sox -t raw -r 48000 -e signed -b 16 -c 2 " + cliptools::Quote(mix) + " -n trim 0.5 0.5 remix 1 stat 2>&1";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r"))
    {
        char buffer[512];
        while (fgets(buffer, sizeof(buffer), pipe))
            out += buffer;
        pclose(pipe);
    }
    std::smatch match;
    ASSERT_TRUE(std::regex_search(out, match, std::regex(R"(Maximum\s+amplitude:\s+([0-9.]+))"))) << out;
    // ffmpeg's sine has an amplitude of 1/8.
    EXPECT_NEAR(std::stod(match[1]), 0.125, 0.03) << out;
    ASSERT_TRUE(std::regex_search(out, match, std::regex(R"(Rough\s+frequency:\s+([0-9]+))"))) << out;
    EXPECT_NEAR(std::stod(match[1]), 440.0, 20.0) << out;
}
} // namespace
