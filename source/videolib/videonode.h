#pragma once

// The scene-graph node that plays an Ogg Theora clip in the user interface.
// The clip is decoded on the decoder's thread; the frame whose time has come
// is shown as three one-byte textures (Y, U, V) through the UI renderer's
// YUV effect, and the clip's sound plays on a user stream of the sound
// system, whose position is the picture's clock. Without a channel (no
// sound in the clip, a run without sound, a stream that could not be made)
// the picture runs on a frame timer and the sound is dropped as it comes.
//
// The node sits above both the renderer and the sound system, so neither of
// them knows the other. Main thread only, except the stream's read callback,
// which runs on the stream's thread and alone touches the sound cursor while
// there is a channel.

#include "videolib/videoaudiofill.h"
#include "videolib/videodecoder.h"

#include "renderlib/packedcolour.h"
#include "renderlib/scene/scenegraphnode.h"

#include "soundlib/soundtypes.h"
#include "systemlib/resourcemanager.h"
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

class GameRenderer;
class SoundSystem;

enum VideoState : uint32_t
{
    VIDEO_STOPPED = 0,  // nothing loaded, or finished and released
    VIDEO_STOPPING = 1, // the resources go a few draws later
    VIDEO_PLAYING = 2,
    VIDEO_PAUSED = 3, // also right after Load
};

class VideoNode : public SceneGraphNode
{
public:
    // Frames the decoder keeps queued.
    static constexpr uint32_t kBufferedFrames = 60;
    // Draws after Stop(false) before the resources go.
    static constexpr int32_t kStopDraws = 3;
    // Load waits at most this long for each of the decoder's steps (its
    // headers, the first frame and sound, the frames to buffer).
    static constexpr uint32_t kLoadWaitMs = 3000;

    // sound: the sound system the clip's stream plays on; its idle event
    // system (a run without sound) leaves the node on its frame timer.
    VideoNode(GameRenderer* renderer, SoundSystem* sound, const HashedString& name);
    // Stops the clip and releases everything at once.
    ~VideoNode() override;
    VideoNode(const VideoNode&) = delete;
    VideoNode& operator=(const VideoNode&) = delete;

    bool IsTransparent() const override { return true; }
    void Render(GameRenderer* renderer, const Matrix4& world, const RenderView& view) override;

    // Opens the clip (a path on the file layer that is a file on disk),
    // waits for its first frame, its first sound and its buffered frames,
    // and leaves it paused on the first frame. False, with a log line, for a
    // clip that cannot be played; the node is stopped then.
    bool Load(const char* fileName);
    // Starts or resumes; a finished clip is loaded again from its start.
    void Play();
    // Pauses a playing clip; resumes a paused one.
    void Pause();
    // Stops the clip. release false: the textures go a few draws later (the
    // node draws black meanwhile); true: everything goes at once.
    void Stop(bool release);
    bool IsDone() const { return mState == VIDEO_STOPPED; }

    // The box the clip is fitted into, keeping its aspect.
    void SetSize(float width, float height)
    {
        mWidth = width;
        mHeight = height;
    }
    float GetWidth() const { return mWidth; }
    float GetHeight() const { return mHeight; }
    void SetTint(PackedColour tint) { mTint = tint; }
    // Written directly by the video widget: 0 centre, 1 left (top), 2 right (bottom).
    uint32_t mHAnchor = 0;
    uint32_t mVAnchor = 0;

    uint32_t GetState() const { return mState; }
    int32_t GetVideoWidth() const { return mVideoWidth; }
    int32_t GetVideoHeight() const { return mVideoHeight; }
    int32_t GetFrameTolerance() const { return mFrameTolerance; }
    bool HasAudio() const { return mHasAudio; }
    bool HasChannel() const { return mHasChannel; }
    // The size the clip is drawn at in its box.
    void GetDrawSize(float& width, float& height) const;
    // When the frame shown is due (ms from the clip's start); 0 without one.
    uint32_t GetFrameTime() const;
    // The clock the frames follow: the channel's position, or the timer's.
    uint32_t GetClockMs();
    // Frames dropped unseen because they were late, since Load.
    uint32_t GetSkippedFrames() const { return mSkippedFrames; }
    ResourceHandle GetPlaneTexture(uint32_t plane) const
    {
        return plane < 3 ? mPlanes[plane] : INVALID_RESOURCE_HANDLE;
    }

    // Callbacks handed out: the decoder's input and the stream's reads.
    static long IoRead(THEORAPLAY_Io* io, void* buffer, long bytes);
    static void IoClose(THEORAPLAY_Io* io);
    static SoundResult PcmReadCallback(void* user, void* data, uint32_t bytes);
    static SoundResult PcmSetPositionCallback(void* user, uint32_t milliseconds);

private:
    // The stream thread: fills bytes of float samples from the clip's sound.
    void FillAudio(void* buffer, uint32_t bytes);
    // The frame buffer to upload this draw, or null.
    const uint8_t* Update();
    bool Fail(const char* reason);
    bool StartDecoder();
    bool TakeFirst();
    bool MakePlanes();
    void WaitForFrames();
    void StartSound();
    void StopSound();
    void EndDecoding();
    void ReleaseResources();

    GameRenderer* mRenderer;
    SoundSystem* mSound;
    ResourceHandle mEffect = INVALID_RESOURCE_HANDLE;
    float mWidth = 0.0f;
    float mHeight = 0.0f;
    PackedColour mTint{255, 255, 255, 255};
    uint32_t mState = VIDEO_STOPPED;
    std::string mFileName;
    int32_t mStopCountdown = 0;
    // On the steady clock rather than a Timer: a Timer reads 0 s until the
    // process has read the counter's frequency, and a clip on its frame
    // timer must move on in any host (a game built without the application,
    // a test, a tool).
    std::chrono::steady_clock::time_point mFrameClock;
    float mElapsedMs = 0.0f;
    int32_t mFrameTolerance = 0;
    int32_t mVideoWidth = 0;
    int32_t mVideoHeight = 0;
    THEORAPLAY_Io mIo{};
    THEORAPLAY_Decoder* mDecoder = nullptr;
    THEORAPLAY_VideoFrame* mFrame = nullptr;
    bool mFrameUploaded = false;
    ResourceHandle mPlanes[3] = {INVALID_RESOURCE_HANDLE, INVALID_RESOURCE_HANDLE, INVALID_RESOURCE_HANDLE};
    bool mShowBlack = true;
    bool mHasAudio = false;
    bool mHasChannel = false;
    SoundStreamId mStream = 0;
    SoundChannelId mChannel = 0;
    int32_t mAudioChannels = 0;
    VideoAudioCursor mAudio;
    std::unique_ptr<uint8_t[]> mFrameBuffers[2];
    uint32_t mFrameBufferIndex = 0;
    uint32_t mSkippedFrames = 0;
};
