#pragma once

// The post processor turns the frame, drawn into the game's primary render
// target, into the picture on the back buffer: it blurs the bloom layer the
// "Bloom" pass drew into its bloom target, optionally blurs the whole frame,
// blends two pairs of colour-grading cubes (32 x 32 x 32 tables laid out as
// 1024 x 32 textures) into one, and draws one full-screen quad with one of
// eight final effects chosen by the bloom, distortion and blur switches.
// Main thread only.

#include "systemlib/eventdispatcher.h"
#include "systemlib/resourcemanager.h"

#include <cstdint>

class GameRenderer;

enum PostProcessFlags : uint32_t
{
    POST_BLOOM = 1,
    POST_DISTORTION = 2,
    POST_BLUR = 4,
};

class PostProcessor
{
public:
    static constexpr uint32_t kCubeWidth = 1024;
    static constexpr uint32_t kCubeHeight = 32;
    static constexpr uint32_t kNumFinalEffects = 8;
    // The final effect of each combination of flags.
    static const char* const kFinalEffects[kNumFinalEffects];

    // Makes the quad, its layout, the effects, the bloom and blur buffers
    // (dispatching display event 6 when either cannot be made), the combined
    // cube's target and the identity cube graded with while no cube is given.
    PostProcessor(GameRenderer& renderer, EventDispatcher* displayEvents);
    ~PostProcessor();
    PostProcessor(const PostProcessor&) = delete;
    PostProcessor& operator=(const PostProcessor&) = delete;

    // Draws the frame from the source texture to the back buffer.
    void RenderColourCubes(ResourceHandle source);

    // The switches. Bloom remakes its buffers (released when off); when they
    // cannot be made the bloom bit is cleared again. Blur keeps its buffers.
    void SetBloomEnabled(bool on);
    void SetDistortionEnabled(bool on);
    void SetBlurEnabled(bool on);
    uint32_t GetFlags() const { return mFlags; }

    // Releases the bloom (quarter-size) or blur (half-size) buffers and, when
    // enabled, makes them anew at the back buffer's size; false when a
    // texture cannot be made (nothing is kept then).
    bool RebuildBloomBuffers(bool enabled);
    bool RebuildBlurBuffers(bool enabled);

    // Script-set values of the final pass.
    void SetEffectTime(float time) { mEffectTime = time; }
    void SetColourModifier(float modifier) { mColourModifier = modifier; }
    void SetDistortionFactor(float factor) { mDistortionFactor = factor; }
    void SetDistortionRadii(float x, float y);
    void SetBlurCenter(float x, float y);
    void SetBlurParams(float first, float second);
    // Index 0 sets the blend of pair 0, any other that of pair 1.
    void SetColourCubeLerp(uint32_t index, float value);
    // The textures of cube pair 0 or 1 (not referenced: the caller keeps
    // them loaded); other indices are refused with a log line. Until pair 0
    // has a source, the frame is graded by the identity cube.
    bool SetColourCubeData(uint32_t index, ResourceHandle source, ResourceHandle destination);

    // The "Bloom" pass draws into this target; invalid while bloom has no buffers.
    ResourceHandle GetBloomTarget() const { return mBloomTarget; }
    ResourceHandle GetBloomTexture() const { return mBloomTexture; }
    ResourceHandle GetBlurredTexture() const { return mBlurredTexture; }
    ResourceHandle GetColourCubeTexture() const { return mCubeTexture; }
    ResourceHandle GetIdentityCubeTexture() const { return mIdentityCube; }
    ResourceHandle GetFinalEffect(uint32_t flags) const { return mFinalEffects[flags & 7]; }
    float GetBlurBufferWidth() const { return mBlurSize[0]; }
    float GetBlurBufferHeight() const { return mBlurSize[1]; }
    float GetBloomBufferWidth() const { return mBloomSize[0]; }
    float GetBloomBufferHeight() const { return mBloomSize[1]; }
    const float* GetCubeBlend() const { return mCubeBlend; }
    ResourceHandle GetColourCube(uint32_t pair, uint32_t which) const { return mCubes[pair & 1][which & 1]; }
    float GetEffectTime() const { return mEffectTime; }
    float GetColourModifier() const { return mColourModifier; }
    float GetDistortionFactor() const { return mDistortionFactor; }
    const float* GetDistortionRadii() const { return mDistortionRadii; }
    const float* GetBlurCentre() const { return mBlurCentre; }
    const float* GetBlurParams() const { return mBlurParams; }

private:
    // Makes a texture of that size with a target; false when it cannot.
    bool MakeBuffer(uint32_t width, uint32_t height, const char* name, ResourceHandle& texture, ResourceHandle& target);
    void ReleaseBuffer(ResourceHandle& texture, ResourceHandle& target);
    // One blur pass of the quad: from the texture into the target.
    void BlurPass(ResourceHandle target, ResourceHandle effect, ResourceHandle texture, float step, bool linear);
    void CombineCubes();
    void FinalPass(ResourceHandle source, ResourceHandle cube, ResourceHandle effect, uint32_t flags);
    void MakeIdentityCube();

    uint32_t mFlags = POST_BLOOM | POST_DISTORTION;
    GameRenderer& mRenderer;
    ResourceHandle mVertexDescription = INVALID_RESOURCE_HANDLE;
    ResourceHandle mQuad = INVALID_RESOURCE_HANDLE;
    ResourceHandle mBloomTexture = INVALID_RESOURCE_HANDLE;
    ResourceHandle mBloomTarget = INVALID_RESOURCE_HANDLE;
    ResourceHandle mBlurredTexture = INVALID_RESOURCE_HANDLE;
    ResourceHandle mBlurredTarget = INVALID_RESOURCE_HANDLE;
    ResourceHandle mBlurScratchTexture = INVALID_RESOURCE_HANDLE;
    ResourceHandle mBlurScratchTarget = INVALID_RESOURCE_HANDLE;
    float mBlurSize[2] = {0.0f, 0.0f};
    float mBloomSize[2] = {0.0f, 0.0f};
    ResourceHandle mBloomScratchTexture = INVALID_RESOURCE_HANDLE;
    ResourceHandle mBloomScratchTarget = INVALID_RESOURCE_HANDLE;
    ResourceHandle mCubeTexture = INVALID_RESOURCE_HANDLE;
    ResourceHandle mCubeTarget = INVALID_RESOURCE_HANDLE;
    ResourceHandle mIdentityCube = INVALID_RESOURCE_HANDLE;
    ResourceHandle mBlurHorizontal = INVALID_RESOURCE_HANDLE;
    ResourceHandle mBlurVertical = INVALID_RESOURCE_HANDLE;
    ResourceHandle mCombine = INVALID_RESOURCE_HANDLE;
    ResourceHandle mFinalEffects[kNumFinalEffects];
    // Per pair: source, destination.
    ResourceHandle mCubes[2][2] = {{INVALID_RESOURCE_HANDLE, INVALID_RESOURCE_HANDLE},
                                   {INVALID_RESOURCE_HANDLE, INVALID_RESOURCE_HANDLE}};
    float mEffectTime = 0.0f;
    float mColourModifier = 1.0f;
    float mSpare = 0.0f;
    // Unused, blend of pair 0, blend of pair 1.
    float mCubeBlend[3] = {0.0f, 0.0f, 0.0f};
    float mDistortionFactor = 1.0f;
    float mDistortionRadii[2] = {1.0f, 1.0f};
    float mBlurCentre[2] = {0.5f, 0.5f};
    float mBlurParams[2] = {0.3f, 2.0f};
    EventDispatcher* mDispatcher;
};
