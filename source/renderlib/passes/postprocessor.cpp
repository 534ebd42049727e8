/*
 * Each frame runs through RenderColourCubes: it binds one quad shared by all passes, blurs the
 * bloom texture in place through a scratch buffer, merges the grading cubes when pair 0 has a
 * source, blurs the frame when asked, and draws the final quad. The setters only store values and
 * flags for the next frame, except the bloom switch, which also remakes or releases textures.
 * Flags serve both as switches and as the index into the table of final effects. A feature whose
 * buffers are missing is dropped for the frame and its bit in mFlags stays set. The quarter-size
 * and half-size buffers follow the back buffer's size through the two Rebuild methods, while the
 * cube buffers keep a fixed size.
 */
#include "renderlib/passes/postprocessor.h"

#include "renderlib/passes/gamerenderer.h"
#include "renderlib/passes/passconstants.h"
#include "renderlib/rendermanagers.h"

#include "systemlib/logger.h"
#include "systemlib/profiler.h"

#include <algorithm>
#include <vector>

namespace
{
// Five packed floats, matching the layout the constructor declares: three for position, then two
// for texture coordinates. A change here needs the same change in the vertex description.
struct QuadVertex
{
    float x, y, z, u, v;
};
// Two triangles over the whole screen at z = 1.
const QuadVertex kQuad[6] = {{-1, -1, 1, 0, 0}, {1, -1, 1, 1, 0}, {1, 1, 1, 1, 1},
                             {-1, -1, 1, 0, 0}, {1, 1, 1, 1, 1},  {-1, 1, 1, 0, 1}};

// A size scaled from the back buffer's, truncated, at least one pixel.
uint32_t Scaled(uint32_t size, float factor)
{
    // Truncation can reach 0 for a tiny window, and a texture needs at least one texel: 3 * 0.25 =
    // 0.75 becomes 0, then 1. A width of 1921 at 0.25 gives 480.
    return std::max(1u, static_cast<uint32_t>(static_cast<float>(size) * factor));
}
} // namespace

// The position in this table is the flag value itself: bloom adds 1, distortion 2, blur 4. Bloom
// with blur is 5 and picks "shaders/postprocessbloom_blur.vsh". Reordering the entries or changing
// a flag's value breaks the lookup in RenderColourCubes.
const char* const PostProcessor::kFinalEffects[kNumFinalEffects] = {"shaders/postprocess.vsh",
                                                                    "shaders/postprocessbloom.vsh",
                                                                    "shaders/postprocessdistort.vsh",
                                                                    "shaders/postprocessbloomdistort.vsh",
                                                                    "shaders/postprocess_blur.vsh",
                                                                    "shaders/postprocessbloom_blur.vsh",
                                                                    "shaders/postprocessdistort_blur.vsh",
                                                                    "shaders/postprocessbloomdistort_blur.vsh"};

// A buffer that cannot be made dispatches the quit event, but construction goes on, so the
// remaining resources are still made and more than one quit event can be sent.
PostProcessor::PostProcessor(GameRenderer& renderer, EventDispatcher* displayEvents)
    : mRenderer(renderer), mDispatcher(displayEvents)
{
    VertexDescription* description = new VertexDescription();
    description->AddElement(SEMANTIC_POSITION, ELEMENT_FLOAT, 3);
    description->AddElement(SEMANTIC_TEXCOORD0, ELEMENT_FLOAT, 2);
    mVertexDescription = mRenderer.GetVertexDescriptionManager()->Add(description);
    mQuad = mRenderer.CreateVertexBuffer(BUFFER_STREAM, 6, sizeof(QuadVertex), kQuad);
    EffectManager* effects = mRenderer.GetEffectManager();
    mBlurHorizontal = effects->Load("shaders/blurh.vsh");
    mBlurVertical = effects->Load("shaders/blurv.vsh");
    mCombine = effects->Load("shaders/combine_colour_cubes.vsh");
    for (uint32_t i = 0; i < kNumFinalEffects; ++i)
        mFinalEffects[i] = effects->Load(kFinalEffects[i]);
    if (!RebuildBloomBuffers(true) && mDispatcher)
        mDispatcher->Dispatch(GameEvent(DISPLAY_EVENT_QUIT));
    // The blur buffers are made although POST_BLUR is off by default, because SetBlurEnabled flips
    // only the bit and makes nothing.
    if (!RebuildBlurBuffers(true) && mDispatcher)
        mDispatcher->Dispatch(GameEvent(DISPLAY_EVENT_QUIT));
    // The cube target's size does not depend on the window, so it is made once here and no Rebuild
    // method touches it.
    if (!MakeBuffer(kCubeWidth, kCubeHeight, "colour_cube_combine", mCubeTexture, mCubeTarget) && mDispatcher)
        mDispatcher->Dispatch(GameEvent(DISPLAY_EVENT_QUIT));
    MakeIdentityCube();
}

// The textures in mCubes are not unloaded, as they belong to whoever passed them to
// SetColourCubeData. Passing false to the Rebuild methods releases their buffers without making
// new ones.
PostProcessor::~PostProcessor()
{
    ReleaseBuffer(mCubeTexture, mCubeTarget);
    mRenderer.GetTextureManager()->Unload(mIdentityCube);
    RebuildBloomBuffers(false);
    RebuildBlurBuffers(false);
    mRenderer.GetVertexDescriptionManager()->Unload(mVertexDescription);
    mRenderer.GetVertexBufferManager()->Unload(mQuad);
    EffectManager* effects = mRenderer.GetEffectManager();
    effects->Unload(mCombine);
    for (ResourceHandle effect : mFinalEffects)
        effects->Unload(effect);
    effects->Unload(mBlurHorizontal);
    effects->Unload(mBlurVertical);
}

void PostProcessor::MakeIdentityCube()
{
    // Texel (r + 32 b, g) holds the colour (r, g, b) / 31: grading through it
    // changes nothing. It stands in for the cubes until scripts give some, so
    // a game that never grades still shows its world.
    std::vector<uint8_t> texels(kCubeWidth * kCubeHeight * 4);
    // Scales 0..31 to 0..255, rounding to nearest by adding 15, about half the divisor: 0 gives 0,
    // 16 gives 4095 / 31 = 132, and 31 gives 7920 / 31 = 255.
    auto level = [](uint32_t i) { return static_cast<uint8_t>((i * 255 + 15) / 31); };
    for (uint32_t y = 0; y < kCubeHeight; ++y)
    {
        for (uint32_t x = 0; x < kCubeWidth; ++x)
        {
            // The 32 blue slices lie side by side, each 32 texels wide. At x = 37, y = 3 the byte
            // offset is (3 * 1024 + 37) * 4 = 12436 and the colour is red 5, green 3, blue 1.
            uint8_t* t = &texels[(y * kCubeWidth + x) * 4];
            t[0] = level(x % 32);
            t[1] = level(y);
            t[2] = level(x / 32);
            t[3] = 255;
        }
    }
    HWTexture* cube =
        new HWTexture(kCubeWidth, kCubeHeight, PixelFormat::RGBA8, TextureType::TEXTURE_2D, 0, "identity_colour_cube");
    // Until Add hands the texture to the manager, this function owns it and must delete it on
    // failure. mIdentityCube then stays invalid.
    if (!mRenderer.InitializeTexture(cube, static_cast<uint32_t>(texels.size()), texels.data()))
    {
        delete cube;
        return;
    }
    mIdentityCube = mRenderer.GetTextureManager()->Add(cube);
}

// The two handles are written only once the texture is initialised, so a failure leaves them as
// they were. The result reports on the texture; RenderColourCubes checks the target handles itself
// before it binds them.
bool PostProcessor::MakeBuffer(uint32_t width, uint32_t height, const char* name, ResourceHandle& texture,
                               ResourceHandle& target)
{
    HWTexture* made = new HWTexture(width, height, PixelFormat::RGB8, TextureType::TEXTURE_2D, 0, name);
    if (!mRenderer.InitializeTexture(made, 0, nullptr))
    {
        delete made;
        return false;
    }
    texture = mRenderer.GetTextureManager()->Add(made);
    target = mRenderer.CreateRenderTarget(texture, RenderTarget::kNoBuffer, RenderTarget::kNoBuffer);
    return true;
}

// The target goes first because it was created from the texture. Resetting both handles marks the
// buffer as missing for RenderColourCubes and lets a later release start from invalid handles
// instead of unloading the old ones twice.
void PostProcessor::ReleaseBuffer(ResourceHandle& texture, ResourceHandle& target)
{
    mRenderer.GetRenderTargetManager()->Unload(target);
    mRenderer.GetTextureManager()->Unload(texture);
    texture = target = INVALID_RESOURCE_HANDLE;
}

// The old buffers are released before the new size is read, so handles obtained from the getters
// earlier are stale after this call, even when the size is unchanged.
bool PostProcessor::RebuildBloomBuffers(bool enabled)
{
    ReleaseBuffer(mBloomTexture, mBloomTarget);
    ReleaseBuffer(mBloomScratchTexture, mBloomScratchTarget);
    if (!enabled)
        return true;
    const uint32_t width = Scaled(mRenderer.GetBackBufferWidth(), 0.25f);
    const uint32_t height = Scaled(mRenderer.GetBackBufferHeight(), 0.25f);
    if (!MakeBuffer(width, height, "bloom_buffer", mBloomTexture, mBloomTarget) ||
        !MakeBuffer(width, height, "blur buffer", mBloomScratchTexture, mBloomScratchTarget))
    {
        // Only the first buffer can exist here: the scratch buffer is made last, so if it had
        // succeeded there would be no failure.
        ReleaseBuffer(mBloomTexture, mBloomTarget);
        return false;
    }
    // The sizes are stored only on success and are not cleared on release. They are meaningful
    // only while the targets are valid, which RenderColourCubes checks before dividing by them.
    mBloomSize[0] = static_cast<float>(width);
    mBloomSize[1] = static_cast<float>(height);
    return true;
}

// Works as RebuildBloomBuffers does, at half instead of quarter size: a 1920 x 1080 back buffer
// gives 960 x 540 here and 480 x 270 there.
bool PostProcessor::RebuildBlurBuffers(bool enabled)
{
    ReleaseBuffer(mBlurredTexture, mBlurredTarget);
    ReleaseBuffer(mBlurScratchTexture, mBlurScratchTarget);
    if (!enabled)
        return true;
    const uint32_t width = Scaled(mRenderer.GetBackBufferWidth(), 0.5f);
    const uint32_t height = Scaled(mRenderer.GetBackBufferHeight(), 0.5f);
    if (!MakeBuffer(width, height, "blurred_buffer", mBlurredTexture, mBlurredTarget) ||
        !MakeBuffer(width, height, "blurred blur_buffer", mBlurScratchTexture, mBlurScratchTarget))
    {
        ReleaseBuffer(mBlurredTexture, mBlurredTarget);
        return false;
    }
    mBlurSize[0] = static_cast<float>(width);
    mBlurSize[1] = static_cast<float>(height);
    return true;
}

// The rebuild runs for both values, since it stands first in the condition: off releases the
// buffers, and on makes them anew even if bloom was already on.
void PostProcessor::SetBloomEnabled(bool on)
{
    mFlags = on ? (mFlags | POST_BLOOM) : (mFlags & ~POST_BLOOM);
    // Buffers that cannot be made leave bloom off: a set bit with no target
    // would have the frame bind a target that does not exist.
    if (!RebuildBloomBuffers(on) && on)
    {
        RebuildBloomBuffers(false);
        mFlags &= ~POST_BLOOM;
        LogMessage(LOG_ERROR, LOG_RENDER, "PostProcessor: the bloom buffers cannot be made; bloom stays off");
    }
}

void PostProcessor::SetDistortionEnabled(bool on)
{
    mFlags = on ? (mFlags | POST_DISTORTION) : (mFlags & ~POST_DISTORTION);
}

void PostProcessor::SetBlurEnabled(bool on)
{
    mFlags = on ? (mFlags | POST_BLUR) : (mFlags & ~POST_BLUR);
}

void PostProcessor::SetDistortionRadii(float x, float y)
{
    mDistortionRadii[0] = x;
    mDistortionRadii[1] = y;
}

void PostProcessor::SetBlurCenter(float x, float y)
{
    mBlurCentre[0] = x;
    mBlurCentre[1] = y;
}

void PostProcessor::SetBlurParams(float first, float second)
{
    mBlurParams[0] = first;
    mBlurParams[1] = second;
}

void PostProcessor::SetColourCubeLerp(uint32_t index, float value)
{
    // Slot 0 is skipped: the array is pushed whole as a vec3, with pair 0's blend in slot 1 and
    // pair 1's in slot 2.
    mCubeBlend[index == 0 ? 1 : 2] = value;
}

bool PostProcessor::SetColourCubeData(uint32_t index, ResourceHandle source, ResourceHandle destination)
{
    if (index > 1)
    {
        LogMessage(LOG_WARNING, LOG_RENDER, "PostProcessor: there is no colour cube pair %u", index);
        return false;
    }
    mCubes[index][0] = source;
    mCubes[index][1] = destination;
    return true;
}

// Relies on the quad and its layout being bound by RenderColourCubes. The step is one texel along
// the blurred axis, so the caller passes 1 / width with the horizontal effect and 1 / height with
// the vertical one.
void PostProcessor::BlurPass(ResourceHandle target, ResourceHandle effect, ResourceHandle texture, float step,
                             bool linear)
{
    mRenderer.SetBlendMode(0);
    mRenderer.SetRenderTarget(target, 1);
    mRenderer.SetEffect(effect);
    mRenderer.SetTexture(0, texture);
    mRenderer.SetTextureAddressMode(0, 3);
    mRenderer.SetTextureFilter(0, linear ? 1 : 0, linear ? 1 : 0, 0);
    mRenderer.PushShaderConstantByName(PassConstant::BLUR_STEP, 1, &step);
    mRenderer.Draw(0, PRIMITIVE_TRIANGLES);
    mRenderer.PopShaderConstantByName(PassConstant::BLUR_STEP);
    mRenderer.ResetRenderTarget();
}

void PostProcessor::CombineCubes()
{
    mRenderer.SetBlendMode(0);
    mRenderer.SetRenderTarget(mCubeTarget, 0);
    // FinalPass pushes different values under this same name, so these must be popped before it
    // runs.
    mRenderer.PushShaderConstantByName(PassConstant::FRAME_PARAMS, 3, mCubeBlend);
    mRenderer.SetEffect(mCombine);
    // A pair that was never given binds nothing on its samplers: they never
    // sample a texture left there by another draw.
    for (uint32_t unit = 0; unit < 4; ++unit)
    {
        // Units 0 and 1 take pair 0's source and destination, units 2 and 3 those of pair 1: unit
        // 3 reads mCubes[1][1].
        mRenderer.SetTexture(unit, mCubes[unit / 2][unit % 2]);
        mRenderer.SetTextureAddressMode(unit, 3);
        mRenderer.SetTextureFilter(unit, 0, 0, 0);
    }
    mRenderer.Draw(0, PRIMITIVE_TRIANGLES);
    mRenderer.PopShaderConstantByName(PassConstant::FRAME_PARAMS);
    mRenderer.ResetRenderTarget();
}

// Sets no render target: the earlier passes each reset theirs, so the quad lands on the target in
// force outside them.
void PostProcessor::FinalPass(ResourceHandle source, ResourceHandle cube, ResourceHandle effect, uint32_t flags)
{
    mRenderer.SetEffect(effect);
    mRenderer.SetBlendMode(0);
    mRenderer.SetTexture(0, source);
    mRenderer.SetTextureAddressMode(0, 3);
    // BlurPass may have left this unit on linear filtering, so the filter is set again for the
    // frame.
    mRenderer.SetTextureFilter(0, 0, 0, 0);
    mRenderer.SetTexture(1, cube);
    mRenderer.SetTextureAddressMode(1, 3);
    // Filtering across slices would mix unrelated colours: texels 31 and 32 of a row are
    // neighbours, yet one holds red 31, blue 0 and the other red 0, blue 1.
    mRenderer.SetTextureFilter(1, 0, 0, 0);
    // The optional textures are packed from unit 2 on, blur before bloom. Bloom therefore sits on
    // unit 3 when blur is on and on unit 2 when it is off, and each final effect has to declare
    // its samplers in that order.
    uint32_t next = 2;
    if (flags & POST_BLUR)
    {
        const float blur[4] = {mBlurCentre[0], mBlurCentre[1], mBlurParams[0], mBlurParams[1]};
        mRenderer.PushShaderConstantByName(PassConstant::BLUR_PARAMS, 4, blur);
        mRenderer.SetTexture(next, mBlurredTexture);
        mRenderer.SetTextureAddressMode(next, 3);
        mRenderer.SetTextureFilter(next, 1, 1, 0);
        ++next;
    }
    if (flags & POST_BLOOM)
    {
        mRenderer.SetTexture(next, mBloomTexture);
        mRenderer.SetTextureAddressMode(next, 3);
        mRenderer.SetTextureFilter(next, 1, 1, 0);
        ++next;
    }
    // The units the cube combine used and this effect does not read are
    // left with nothing bound.
    for (uint32_t unit = next; unit < 4; ++unit)
        mRenderer.SetTexture(unit, INVALID_RESOURCE_HANDLE);
    const float frame[3] = {mEffectTime, mColourModifier, mSpare};
    mRenderer.PushShaderConstantByName(PassConstant::FRAME_PARAMS, 3, frame);
    const float distortion[3] = {mDistortionFactor, mDistortionRadii[0], mDistortionRadii[1]};
    mRenderer.PushShaderConstantByName(PassConstant::DISTORT_PARAMS, 3, distortion);
    mRenderer.Draw(0, PRIMITIVE_TRIANGLES);
    mRenderer.PopShaderConstantByName(PassConstant::DISTORT_PARAMS);
    mRenderer.PopShaderConstantByName(PassConstant::FRAME_PARAMS);
    // Tests the same unchanged flags as the push above, so the constant is popped exactly when it
    // was pushed.
    if (flags & POST_BLUR)
        mRenderer.PopShaderConstantByName(PassConstant::BLUR_PARAMS);
}

void PostProcessor::RenderColourCubes(ResourceHandle source)
{
    PROFILE_SCOPE("RenderColourCubes");
    mRenderer.SetVertexBuffer(mQuad);
    mRenderer.SetVertexDescription(mVertexDescription);
    // A switch whose buffers are missing is off for this frame: its passes
    // would bind a target that does not exist, its final effect sample
    // nothing.
    uint32_t flags = mFlags;
    if (mBloomTarget == INVALID_RESOURCE_HANDLE || mBloomScratchTarget == INVALID_RESOURCE_HANDLE)
        flags &= ~POST_BLOOM;
    if (mBlurredTarget == INVALID_RESOURCE_HANDLE || mBlurScratchTarget == INVALID_RESOURCE_HANDLE)
        flags &= ~POST_BLUR;
    if (flags & POST_BLOOM)
    {
        // Horizontal into the scratch, then vertical back into the bloom target: a pass never
        // samples the texture it draws into, and the result ends in mBloomTexture, where FinalPass
        // reads it.
        BlurPass(mBloomScratchTarget, mBlurHorizontal, mBloomTexture, 1.0f / mBloomSize[0], true);
        BlurPass(mBloomTarget, mBlurVertical, mBloomScratchTexture, 1.0f / mBloomSize[1], true);
    }
    // The index stays within 0..7, because the setters change only the three flag bits and the
    // checks above only clear them.
    const ResourceHandle effect = mFinalEffects[flags];
    // Without an effect or a source nothing is drawn to the screen this frame, though the bloom
    // texture has already been blurred.
    if (effect == INVALID_RESOURCE_HANDLE || source == INVALID_RESOURCE_HANDLE)
        return;
    ResourceHandle cube = mIdentityCube;
    // Pair 0's source alone decides: giving only pair 1 leaves the identity cube in use.
    if (mCubes[0][0] != INVALID_RESOURCE_HANDLE && mCubeTarget != INVALID_RESOURCE_HANDLE)
    {
        CombineCubes();
        cube = mCubeTexture;
    }
    if (flags & POST_BLUR)
    {
        // The first pass also shrinks the frame to half size. Its step is a texel of the smaller
        // buffer, so for a 1920-wide source it is 1 / 960, two source texels.
        BlurPass(mBlurScratchTarget, mBlurHorizontal, source, 1.0f / mBlurSize[0], true);
        BlurPass(mBlurredTarget, mBlurVertical, mBlurScratchTexture, 1.0f / mBlurSize[1], true);
    }
    FinalPass(source, cube, effect, flags);
}
