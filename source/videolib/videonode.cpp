#include "videolib/videonode.h"

#include "renderlib/OpenGL/hwtexture.h"
#include "renderlib/passes/gamerenderer.h"
#include "renderlib/rendermanagers.h"
#include "renderlib/passes/uirenderer.h"

#include "soundlib/soundbackend.h"
#include "soundlib/soundsystem.h"
#include "systemlib/logger.h"
#include "systemlib/thread.h"
#include "systemlib/vornfile.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

// How long the stream's read callback waits for sound the decoder has not
// queued yet; the main thread may be waiting for the callback to return.
constexpr uint32_t kFillWaitMs = 5;
// How long a draw waits for a frame that is due but not decoded yet.
constexpr uint32_t kFrameWaitMs = 20;
// The pause between two looks at the decoder while waiting for it.
constexpr uint32_t kPollMs = 1;

bool Expired(Clock::time_point deadline)
{
    return Clock::now() >= deadline;
}
Clock::time_point Deadline(uint32_t ms)
{
    return Clock::now() + std::chrono::milliseconds(ms);
}
} // namespace

VideoNode::VideoNode(GameRenderer* renderer, SoundSystem* sound, const HashedString& name)
    : SceneGraphNode(name), mRenderer(renderer), mSound(sound)
{
    if (UIRenderer* ui = mRenderer ? mRenderer->GetUIRenderer() : nullptr)
        mEffect = ui->GetYUVEffect();
    mIo.read = &VideoNode::IoRead;
    mIo.close = &VideoNode::IoClose;
}

VideoNode::~VideoNode()
{
    Stop(true);
    // The decoder kept idle after the clip's end.
    EndDecoding();
    // A node stopping when it goes still holds its textures.
    ReleaseResources();
}

long VideoNode::IoRead(THEORAPLAY_Io* io, void* buffer, long bytes)
{
    FILE* file = static_cast<FILE*>(io->userdata);
    if (!file || bytes <= 0)
        return 0;
    const size_t read = fread(buffer, 1, static_cast<size_t>(bytes), file);
    if (read == 0 && ferror(file))
        return -1;
    return static_cast<long>(read);
}

void VideoNode::IoClose(THEORAPLAY_Io* io)
{
    if (FILE* file = static_cast<FILE*>(io->userdata))
        fclose(file);
    io->userdata = nullptr;
}

SoundResult VideoNode::PcmReadCallback(void* user, void* data, uint32_t bytes)
{
    static_cast<VideoNode*>(user)->FillAudio(data, bytes);
    return SOUND_OK;
}

SoundResult VideoNode::PcmSetPositionCallback(void*, uint32_t)
{
    return SOUND_OK;
}

void VideoNode::FillAudio(void* buffer, uint32_t bytes)
{
    FillVideoAudio(mDecoder, mAudio, mAudioChannels, buffer, bytes, kFillWaitMs);
}

bool VideoNode::Fail(const char* reason)
{
    LogMessage(LOG_WARNING, LOG_RENDER, "VideoNode: cannot play %s: %s", mFileName.c_str(), reason);
    StopSound();
    EndDecoding();
    ReleaseResources();
    return false;
}

bool VideoNode::Load(const char* fileName)
{
    Stop(false);
    if (!fileName || !*fileName)
        return false;
    // Kept for Play after the clip ended (the name may be the stored one).
    mFileName = std::string(fileName);
    // Only a file of the file layer's folders, never a path of its own.
    std::string path;
    GetFullFilePath(path, mFileName.c_str());
    FILE* file = path.empty() ? nullptr : fopen(path.c_str(), "rb");
    if (!file)
    {
        LogMessage(LOG_WARNING, LOG_RENDER, "VideoNode: cannot open %s", mFileName.c_str());
        return false;
    }
    mIo.userdata = file;
    mHasAudio = false;
    mSkippedFrames = 0;
    if (!StartDecoder() || !TakeFirst())
        return false;

    const double fps = mFrame->fps;
    if (!(fps > 0.0) || !std::isfinite(fps))
        return Fail("the clip has no frame rate");
    mFrameTolerance = static_cast<int32_t>(1000.0 / fps);
    mVideoWidth = static_cast<int32_t>(mFrame->width);
    mVideoHeight = static_cast<int32_t>(mFrame->height);
    if (!MakePlanes())
        return Fail("its plane textures could not be made");
    WaitForFrames();
    StartSound();
    mElapsedMs = 0.0f;
    mFrameClock = Clock::now();
    mFrameUploaded = false;
    mState = VIDEO_PAUSED;
    return true;
}

bool VideoNode::StartDecoder()
{
    // The decoder owns the input from here on and closes the file. The
    // decoder of a clip that ended decodes the next one on its own thread.
    if (!mDecoder || !THEORAPLAY_restartDecode(mDecoder, &mIo))
    {
        THEORAPLAY_stopDecode(mDecoder);
        mDecoder = THEORAPLAY_startDecode(&mIo, kBufferedFrames, THEORAPLAY_VIDFMT_IYUV);
    }
    if (!mDecoder)
        return Fail("the decoder did not start");
    const Clock::time_point deadline = Deadline(kLoadWaitMs);
    for (;;)
    {
        const bool decoding = THEORAPLAY_isDecoding(mDecoder);
        if (THEORAPLAY_isInitialized(mDecoder))
            break;
        if (!decoding)
            return Fail("it is not an Ogg Theora clip");
        if (Expired(deadline))
            return Fail("its headers did not come in time");
        Thread::Sleep(kPollMs);
    }
    if (!THEORAPLAY_hasVideoStream(mDecoder))
        return Fail("it has no video stream");
    mHasAudio = THEORAPLAY_hasAudioStream(mDecoder) != 0;
    return true;
}

bool VideoNode::TakeFirst()
{
    const Clock::time_point deadline = Deadline(kLoadWaitMs);
    for (;;)
    {
        // Read before the takes: decoding over and nothing taken means nothing more will come.
        const bool decoding = THEORAPLAY_isDecoding(mDecoder);
        if (!mFrame)
            mFrame = THEORAPLAY_getVideo(mDecoder);
        if (mHasAudio && !mAudio.mPacket)
        {
            mAudio.mPacket = THEORAPLAY_getAudio(mDecoder);
            mAudio.mPlayedFrames = 0;
        }
        if (mFrame && (!mHasAudio || mAudio.mPacket))
            break;
        if (!decoding)
            return Fail(mFrame ? "its sound stream has no sound" : "its video stream has no frame");
        if (Expired(deadline))
            return Fail("its first frame did not come in time");
        Thread::Sleep(kPollMs);
    }
    if (mHasAudio)
    {
        mAudioChannels = mAudio.mPacket->channels;
        if (mAudioChannels <= 0 || mAudio.mPacket->freq <= 0)
            return Fail("its sound has no channels or no rate");
    }
    if (mFrame->width == 0 || mFrame->height == 0 || !mFrame->pixels)
        return Fail("its frames are empty");
    return true;
}

bool VideoNode::MakePlanes()
{
    // Whatever the node held before goes (the decoder and the first frame stay).
    for (ResourceHandle& plane : mPlanes)
    {
        if (plane != INVALID_RESOURCE_HANDLE)
            mRenderer->GetTextureManager()->Unload(plane);
        plane = INVALID_RESOURCE_HANDLE;
    }
    const uint32_t w = static_cast<uint32_t>(mVideoWidth), h = static_cast<uint32_t>(mVideoHeight);
    const uint32_t bytes = THEORAPLAY_FrameBytes(w, h);
    for (auto& buffer : mFrameBuffers)
        buffer.reset(new uint8_t[bytes]);
    mFrameBufferIndex = 0;

    TextureManager* textures = mRenderer->GetTextureManager();
    if (!textures)
        return false;
    const uint32_t sizes[3][2] = {{w, h}, {w / 2, h / 2}, {w / 2, h / 2}};
    const char* names[3] = {"y_tex", "u_tex", "v_tex"};
    for (int i = 0; i < 3; ++i)
    {
        const uint32_t pw = sizes[i][0] ? sizes[i][0] : 1, ph = sizes[i][1] ? sizes[i][1] : 1;
        HWTexture* texture = new HWTexture(pw, ph, PixelFormat::A8, TextureType::TEXTURE_2D, 0, names[i]);
        // Black until the first frame is uploaded: Y at the foot of video range, no colour.
        std::vector<uint8_t> initial(static_cast<size_t>(pw) * ph, i == 0 ? 16 : 128);
        if (!mRenderer->InitializeTexture(texture, static_cast<uint32_t>(initial.size()), initial.data()))
        {
            delete texture;
            return false;
        }
        mPlanes[i] = textures->Add(texture);
    }
    return true;
}

void VideoNode::WaitForFrames()
{
    // A short clip never queues the whole buffer: wait for what it can give,
    // and for a slow one no longer than the bound.
    const Clock::time_point deadline = Deadline(kLoadWaitMs);
    for (;;)
    {
        const bool decoding = THEORAPLAY_isDecoding(mDecoder);
        if (THEORAPLAY_availableVideo(mDecoder) >= kBufferedFrames || !decoding)
            return;
        if (Expired(deadline))
        {
            LogMessage(LOG_WARNING, LOG_RENDER, "VideoNode: %s starts with %u frames buffered", mFileName.c_str(),
                       THEORAPLAY_availableVideo(mDecoder));
            return;
        }
        Thread::Sleep(kPollMs);
    }
}

void VideoNode::StartSound()
{
    mHasChannel = false;
    if (!mHasAudio || !mSound)
        return;
    SoundBackend& events = mSound->GetEventSystem();
    SoundStreamDesc desc;
    desc.mChannels = static_cast<uint32_t>(mAudio.mPacket->channels);
    desc.mSampleRate = static_cast<uint32_t>(mAudio.mPacket->freq);
    desc.mDecodeBufferFrames = desc.mChannels * desc.mSampleRate / 16;
    desc.mRead = &VideoNode::PcmReadCallback;
    desc.mSetPosition = &VideoNode::PcmSetPositionCallback;
    desc.mUser = this;
    // Without an event system (a run without sound) or without room for a
    // stream, the clip plays on the frame timer and its sound is dropped.
    if (events.CreateStream(desc, mStream) != SOUND_OK)
        return;
    if (events.PlayStream(mStream, true, mChannel) != SOUND_OK)
    {
        events.ReleaseStream(mStream);
        return;
    }
    mHasChannel = true;
    events.SetChannelPriority(mChannel, 0);
    float volume = 1.0f;
    if (!mSound->GetCategoryVolume("set_music", volume))
        volume = 1.0f;
    events.SetChannelVolume(mChannel, volume);
}

void VideoNode::StopSound()
{
    if (!mHasChannel)
        return;
    SoundBackend& events = mSound->GetEventSystem();
    // Returns once the stream's thread has left the read callback for good:
    // after it, the sound cursor is the main thread's again.
    events.StopChannel(mChannel);
    events.ReleaseStream(mStream);
    mHasChannel = false;
}

void VideoNode::EndDecoding()
{
    ReleaseVideoAudio(mAudio);
    THEORAPLAY_stopDecode(mDecoder);
    mDecoder = nullptr;
    THEORAPLAY_freeVideo(mFrame);
    mFrame = nullptr;
    // A decoder that never started leaves the file to us.
    if (mIo.userdata)
        IoClose(&mIo);
}

void VideoNode::ReleaseResources()
{
    // The renderer copies what it queues for upload, and drops the queued
    // uploads of a texture that goes: nothing queued reads these buffers.
    for (auto& buffer : mFrameBuffers)
        buffer.reset();
    if (TextureManager* textures = mRenderer ? mRenderer->GetTextureManager() : nullptr)
        for (ResourceHandle& plane : mPlanes)
            if (plane != INVALID_RESOURCE_HANDLE)
                textures->Unload(plane);
    for (ResourceHandle& plane : mPlanes)
        plane = INVALID_RESOURCE_HANDLE;
    mState = VIDEO_STOPPED;
}

void VideoNode::Play()
{
    switch (mState)
    {
    case VIDEO_STOPPED:
    case VIDEO_STOPPING:
        // A finished (or finishing) clip starts again from its beginning.
        if (mFileName.empty() || !Load(mFileName.c_str()))
            return;
        [[fallthrough]];
    case VIDEO_PAUSED:
        if (mHasChannel)
            mSound->GetEventSystem().SetChannelPaused(mChannel, false);
        mFrameClock = Clock::now();
        mState = VIDEO_PLAYING;
        break;
    default:
        break;
    }
}

void VideoNode::Pause()
{
    if (mState == VIDEO_PLAYING)
    {
        if (mHasChannel)
            mSound->GetEventSystem().SetChannelPaused(mChannel, true);
        mState = VIDEO_PAUSED;
    }
    else if (mState == VIDEO_PAUSED)
    {
        Play();
    }
}

void VideoNode::Stop(bool release)
{
    if (mState != VIDEO_PLAYING && mState != VIDEO_PAUSED)
        return;
    StopSound();
    EndDecoding();
    if (release)
    {
        ReleaseResources();
        return;
    }
    mState = VIDEO_STOPPING;
    mStopCountdown = kStopDraws;
}

uint32_t VideoNode::GetClockMs()
{
    uint32_t position = 0;
    if (mHasChannel && mSound->GetEventSystem().GetChannelPosition(mChannel, position) == SOUND_OK)
        return position;
    if (mState == VIDEO_PLAYING)
    {
        const Clock::time_point now = Clock::now();
        mElapsedMs += std::chrono::duration<float, std::milli>(now - mFrameClock).count();
        mFrameClock = now;
    }
    return static_cast<uint32_t>(mElapsedMs);
}

uint32_t VideoNode::GetFrameTime() const
{
    return mFrame ? mFrame->playms : 0;
}

const uint8_t* VideoNode::Update()
{
    if (mState == VIDEO_STOPPING)
    {
        if (--mStopCountdown < 0)
            ReleaseResources();
        return nullptr;
    }
    if (mState != VIDEO_PLAYING || !mDecoder || !mFrame)
        return nullptr;
    if (mHasAudio && !mHasChannel)
    {
        // Nobody hears the sound: drop it as it comes, so the decoder never
        // waits for room in its sound queue.
        ReleaseVideoAudio(mAudio);
        while (THEORAPLAY_AudioPacket* packet = THEORAPLAY_getAudio(mDecoder))
            THEORAPLAY_freeAudio(packet);
    }
    const int64_t now = GetClockMs();
    const Clock::time_point deadline = Deadline(kFrameWaitMs);
    while (now - static_cast<int64_t>(mFrame->playms) > mFrameTolerance)
    {
        const bool decoding = THEORAPLAY_isDecoding(mDecoder);
        THEORAPLAY_VideoFrame* next = THEORAPLAY_getVideo(mDecoder);
        if (!next)
        {
            if (!decoding)
            {
                // The clip has ended. Its decoder stays, idle, for a Play
                // that starts the clip again.
                StopSound();
                ReleaseVideoAudio(mAudio);
                THEORAPLAY_freeVideo(mFrame);
                mFrame = nullptr;
                mState = VIDEO_STOPPING;
                mStopCountdown = kStopDraws;
                return nullptr;
            }
            // Not decoded yet: show what there is and look again next draw.
            if (Expired(deadline))
                break;
            Thread::Sleep(kPollMs);
            continue;
        }
        if (!mFrameUploaded)
            ++mSkippedFrames;
        THEORAPLAY_freeVideo(mFrame);
        mFrame = next;
        mFrameUploaded = false;
    }
    if (mFrameUploaded || !mFrameBuffers[mFrameBufferIndex])
        return nullptr;
    uint8_t* buffer = mFrameBuffers[mFrameBufferIndex].get();
    std::memcpy(buffer, mFrame->pixels,
                THEORAPLAY_FrameBytes(static_cast<uint32_t>(mVideoWidth), static_cast<uint32_t>(mVideoHeight)));
    mFrameBufferIndex ^= 1;
    mFrameUploaded = true;
    return buffer;
}

void VideoNode::GetDrawSize(float& width, float& height) const
{
    width = height = 0.0f;
    if (mVideoWidth <= 0 || mVideoHeight <= 0 || mHeight == 0.0f)
        return;
    const float aspect = static_cast<float>(mVideoWidth) / static_cast<float>(mVideoHeight);
    if (aspect > mWidth / mHeight)
    {
        width = mWidth;
        height = mWidth / aspect;
    }
    else
    {
        width = mHeight * aspect;
        height = mHeight;
    }
}

void VideoNode::Render(GameRenderer* renderer, const Matrix4& world, const RenderView& view)
{
    const uint8_t* pixels = Update();
    UIRenderer* ui = renderer->GetUIRenderer();
    if (renderer->GetRenderPass() != RENDER_PASS_NORMAL || !ui)
        return;
    TextureManager* textures = renderer->GetTextureManager();
    if (pixels)
    {
        const uint32_t w = static_cast<uint32_t>(mVideoWidth), h = static_cast<uint32_t>(mVideoHeight);
        const uint32_t sizes[3] = {w * h, (w / 2) * (h / 2), (w / 2) * (h / 2)};
        const uint8_t* at = pixels;
        for (int i = 0; i < 3; ++i)
        {
            if (textures->IsValid(mPlanes[i]) && sizes[i] > 0)
                renderer->UpdateTexture(textures->GetResource(mPlanes[i]), sizes[i], at);
            at += sizes[i];
        }
    }

    float dw = 0.0f, dh = 0.0f;
    GetDrawSize(dw, dh);
    float ox = 0.0f, oy = 0.0f;
    if (mHAnchor == 1)
        ox = dw * 0.5f;
    else if (mHAnchor == 2)
        ox = -dw * 0.5f;
    if (mVAnchor == 1)
        oy = -dh * 0.5f;
    else if (mVAnchor == 2)
        oy = dh * 0.5f;

    QuadBatch* batch = ui->GetQuadBatch();
    batch->Flush();
    batch->SetEffect(mEffect);
    PackedColour colour = mTint;
    if (mShowBlack || mState == VIDEO_STOPPED || mState == VIDEO_STOPPING)
    {
        const ResourceHandle black = textures->Find("images/trans.tex");
        for (uint32_t i = 0; i < 3; ++i)
            batch->SetTexture(i, black);
        colour = PackedColour(0, 0, 0, 255);
    }
    else
    {
        for (uint32_t i = 0; i < 3; ++i)
            batch->SetTexture(i, mPlanes[i]);
    }
    batch->SetBlendMode(3);
    batch->SetParams2(0.0f, 1.0f);

    Matrix4 scale;
    Matrix4::Scale(&scale, dw, dh, 1.0f);
    scale.m[3] = ox;
    scale.m[7] = oy;
    Matrix4 quad;
    Matrix4::Multiply(&quad, world, scale);
    // The planes' first row is the picture's top: flipped vertically.
    batch->AddQuad(quad, colour, 0.0f, 1.0f, 1.0f, 0.0f);
    batch->Flush();
    for (uint32_t i = 0; i < 3; ++i)
        batch->SetTexture(i, INVALID_RESOURCE_HANDLE);
    mShowBlack = false;
}
