// The GL side of the Renderer: start-up, the state cache and its setters,
// clears, render buffers and targets, and the draws.

#include "renderlib/renderer.h"

#include "renderlib/OpenGL/glapi.h"
#include "renderlib/OpenGL/hwbuffer.h"
#include "renderlib/OpenGL/hweffect.h"
#include "renderlib/OpenGL/hwtexture.h"
#include "renderlib/OpenGL/rendertarget.h"
#include "renderlib/rendermanagers.h"
#include "renderlib/vertexdescription.h"

#include "mathlib/matrix4.h"
#include "systemlib/assert.h"
#include "systemlib/logger.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Indexed by the primitive number; the draws refuse numbers above PRIMITIVE_TRIANGLES before they
// index it.
const GLenum kPrimitives[] = {GL_POINTS,         GL_LINE_STRIP,   GL_LINE_LOOP, GL_LINES,
                              GL_TRIANGLE_STRIP, GL_TRIANGLE_FAN, GL_TRIANGLES};
// Entry 8 stands for a switched-off test: ApplyState disables the test for it, and GL_ALWAYS keeps
// the depth lookup in range.
const GLenum kFunctions[] = {GL_NEVER,    GL_LESS,   GL_EQUAL,  GL_LEQUAL, GL_GREATER,
                             GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS, GL_ALWAYS};
const GLenum kStencilOps[] = {GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR, GL_INCR_WRAP, GL_DECR, GL_DECR_WRAP, GL_INVERT};
// Mode 2 is mirrored repeat, part of GL ES 2.0, rather than a value GL refuses.
const GLenum kAddressModes[] = {GL_REPEAT, GL_CLAMP_TO_EDGE, GL_MIRRORED_REPEAT, GL_CLAMP_TO_EDGE};
// By filter (nearest, linear) and mip filter (none, nearest, linear).
const GLenum kFilters[3][2] = {{GL_NEAREST, GL_LINEAR},
                               {GL_NEAREST_MIPMAP_NEAREST, GL_LINEAR_MIPMAP_NEAREST},
                               {GL_NEAREST_MIPMAP_LINEAR, GL_LINEAR_MIPMAP_LINEAR}};

struct BlendMode
{
    GLenum mEquation, mSource, mDestination;
};
// Indexed by blend mode, 0 to 6; mode 7 needs separate alpha factors and is set in SetBlendMode.
// Reverse subtraction in row 5 gives destination minus source: drawing 0.25 over 0.75 leaves 0.5.
const BlendMode kBlendModes[] = {
    {GL_FUNC_ADD, GL_ONE, GL_ZERO},
    {GL_FUNC_ADD, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
    {GL_FUNC_ADD, GL_ONE, GL_ONE},
    {GL_FUNC_ADD, GL_ONE, GL_ONE_MINUS_SRC_ALPHA},
    {GL_FUNC_ADD, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA},
    {GL_FUNC_REVERSE_SUBTRACT, GL_ONE, GL_ONE},
    {GL_FUNC_ADD, GL_DST_COLOR, GL_ZERO},
};

// A GL limit to log; mNumValues is how many integers GL returns for it, which picks the one-value
// or two-value log line.
struct Limit
{
    const char* mName;
    GLenum mEnum;
    int mNumValues;
};
const Limit kLimits[] = {
    {"GL_MAX_TEXTURE_SIZE", GL_MAX_TEXTURE_SIZE, 1},
    {"GL_MAX_TEXTURE_IMAGE_UNITS", GL_MAX_TEXTURE_IMAGE_UNITS, 1},
    {"GL_MAX_RENDERBUFFER_SIZE", GL_MAX_RENDERBUFFER_SIZE, 1},
    {"GL_MAX_VIEWPORT_DIMS", GL_MAX_VIEWPORT_DIMS, 2},
    {"GL_MAX_VARYING_VECTORS", GL_MAX_VARYING_VECTORS, 1},
    {"GL_MAX_VERTEX_ATTRIBS", GL_MAX_VERTEX_ATTRIBS, 1},
    {"GL_MAX_VERTEX_UNIFORM_VECTORS", GL_MAX_VERTEX_UNIFORM_VECTORS, 1},
    {"GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS", GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS, 1},
    {"GL_MAX_FRAGMENT_UNIFORM_VECTORS", GL_MAX_FRAGMENT_UNIFORM_VECTORS, 1},
};

// GetString may return null, which must not reach a %s; an empty text stands in.
const char* GLText(GLenum name)
{
    const GLubyte* text = gl.GetString(name);
    return text ? reinterpret_cast<const char*>(text) : "";
}
} // namespace

bool Renderer::InitializeOnMainThread(void* window)
{
    if (!IsGLApiLoaded())
    {
        LogMessage(LOG_ERROR, LOG_RENDER, "The GL entry points are not loaded");
        return false;
    }
    mRenderContext = true;
    return StartUpGL();
}

// Logs what the driver offers, checks it and puts GL into the renderer's starting state. False
// when there are fewer than 8 texture image units or GL reports an error at one of the checks; the
// set-up still runs to its end in that case.
bool Renderer::StartUpGL()
{
    LogMessage(LOG_ERROR, LOG_RENDER, "GLInfo");
    LogMessage(LOG_ERROR, LOG_RENDER, "~~~~~~");
    LogMessage(LOG_ERROR, LOG_RENDER, "GL_VENDOR: %s", GLText(GL_VENDOR));
    LogMessage(LOG_ERROR, LOG_RENDER, "GL_RENDERER: %s", GLText(GL_RENDERER));
    LogMessage(LOG_ERROR, LOG_RENDER, "GL_VERSION: %s", GLText(GL_VERSION));
    LogMessage(LOG_ERROR, LOG_RENDER, "GL_SHADING_LANGUAGE_VERSION: %s", GLText(GL_SHADING_LANGUAGE_VERSION));

    const GLubyte* extensions = gl.GetString(GL_EXTENSIONS);
    if (!extensions)
        LogMessage(LOG_ERROR, LOG_RENDER, "Strange, no OpenGL extensions");
    else
    {
        // Split at every blank: a trailing blank gives an empty last name.
        const std::string all(reinterpret_cast<const char*>(extensions));
        std::vector<std::string> names;
        size_t start = 0;
        for (size_t blank; (blank = all.find(' ', start)) != std::string::npos; start = blank + 1)
            names.push_back(all.substr(start, blank - start));
        names.push_back(all.substr(start));
        std::sort(names.begin(), names.end());
        LogMessage(LOG_INFO, LOG_RENDER, "OpenGL extensions (%u, %lu):", static_cast<unsigned>(names.size()),
                   static_cast<unsigned long>(names.size()));
        for (const std::string& name : names)
            LogMessage(LOG_INFO, LOG_RENDER, "%s", name.c_str());
    }

    GLint maxUnits = 0;
    for (const Limit& limit : kLimits)
    {
        // Zeroed, so a limit GL refuses to report counts as 0: an unanswered image unit query then
        // fails the check below. GetError also clears the error, keeping it from being blamed on
        // the next limit.
        GLint values[4] = {};
        gl.GetIntegerv(limit.mEnum, values);
        if (gl.GetError() != GL_NO_ERROR)
            LogMessage(LOG_ERROR, LOG_RENDER, "%s not supported", limit.mName);
        else if (limit.mNumValues == 1)
            LogMessage(LOG_ERROR, LOG_RENDER, "%s = %d", limit.mName, values[0]);
        else
            LogMessage(LOG_ERROR, LOG_RENDER, "%s = %d, %d", limit.mName, values[0], values[1]);
        if (limit.mEnum == GL_MAX_TEXTURE_IMAGE_UNITS)
            maxUnits = values[0];
        if (limit.mEnum == GL_MAX_TEXTURE_SIZE)
            mMaxTextureSize = values[0];
    }
    bool result = true;
    if (maxUnits < 8)
    {
        LogMessage(LOG_ERROR, LOG_RENDER, "GL_MAX_TEXTURE_IMAGE_UNITS = %d", maxUnits);
        result = false;
    }
    else if (const GLenum error = gl.GetError(); error != GL_NO_ERROR)
    {
        LogMessage(LOG_ERROR, LOG_RENDER, "GLError: 0x%x", error);
        result = false;
    }

    ApplyStateDefaults();
    mState.ForceDepthAndStencil();
    gl.StencilFunc(GL_ALWAYS, 0, 0);
    gl.ClearColor(0, 0, 0, 1);
    OpenStencilWrites();
    OpenColourWrites();
    gl.DepthMask(1);
    gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    // Can stay on: ApplyState controls the offset through its units, and 0 units shift nothing.
    gl.Enable(GL_POLYGON_OFFSET_FILL);
    // With alignment 1, rows of texture data are read without padding: three RGB texels take 9
    // bytes, where GL's default alignment of 4 would expect 12.
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (const GLenum error = gl.GetError(); result && error != GL_NO_ERROR)
    {
        LogMessage(LOG_ERROR, LOG_RENDER, "GLError: 0x%x", error);
        result = false;
    }

    GLint numFormats = 0;
    gl.GetIntegerv(GL_NUM_COMPRESSED_TEXTURE_FORMATS, &numFormats);
    LogMessage(LOG_INFO, LOG_RENDER, "%d compressed texture formats", numFormats);
    // The count sizes an allocation, so a zero or absurd number is not used.
    if (numFormats > 0 && numFormats < 4096)
    {
        std::vector<GLint> formats(static_cast<size_t>(numFormats));
        gl.GetIntegerv(GL_COMPRESSED_TEXTURE_FORMATS, formats.data());
        for (GLint format : formats)
            LogMessage(LOG_INFO, LOG_RENDER, "texture format 0x%x", static_cast<unsigned>(format));
    }
    return result;
}

void Renderer::FinishGL()
{
    if (IsGLApiLoaded())
        gl.Finish();
}

// Sends known values straight to GL, past the setters. The blend factors are those of mode 3,
// culling drops back faces with clockwise fronts, and stencil writes are closed. The sampler cache
// is emptied along with the bindings, since SetTexture would otherwise take a stale handle for one
// still bound.
void Renderer::ApplyStateDefaults()
{
    gl.UseProgram(0);
    gl.Enable(GL_BLEND);
    // The equation too: a frame that ended in reverse subtraction would
    // otherwise leave it under the cache's default blend mode.
    gl.BlendEquation(GL_FUNC_ADD);
    gl.BlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    gl.ColorMask(1, 1, 1, 1);
    gl.StencilMask(0);
    gl.FrontFace(GL_CW);
    gl.Enable(GL_CULL_FACE);
    gl.CullFace(GL_BACK);
    // Counts down so that unit 0 is the last one activated, which is what mActiveUnit records
    // after the loop.
    for (int unit = RenderState::MaxNumTextureSamplers - 1; unit >= 0; --unit)
    {
        mState.mSamplers[unit] = INVALID_RESOURCE_HANDLE;
        gl.ActiveTexture(GL_TEXTURE0 + unit);
        gl.BindTexture(GL_TEXTURE_2D, 0);
    }
    mState.mActiveUnit = 0;
    gl.ClearColor(0, 0, 0, 1);
}

// Brings GL and the cache back in step for drawing to the back buffer: default framebuffer,
// full-size viewport and scissor, no attribute arrays.
void Renderer::ResetFrameState()
{
    mActiveFrameBuffer = 0;
    mRenderTargetBound = false;
    // A frame that ended inside a render target must not draw the next one into it.
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    // mEnabledArrays must drop to 0 together with the arrays, because VertexDescription::Apply is
    // given it as the set already enabled.
    for (GLuint i = 0; i < NUM_VERTEX_SEMANTICS; ++i)
        gl.DisableVertexAttribArray(i);
    mState.mEnabledArrays = 0;
    gl.Viewport(0, 0, static_cast<GLsizei>(mBackBufferWidth), static_cast<GLsizei>(mBackBufferHeight));
    gl.Scissor(0, 0, static_cast<GLsizei>(mBackBufferWidth), static_cast<GLsizei>(mBackBufferHeight));
    mRenderContext = true;
    mState.ForceDepthAndStencil();
}

// Only records the wish; ApplyState sends it before the next draw. Pending draws belong to the old
// state, so they are flushed before the change, as in the other setters.
void Renderer::SetDepthWriteEnabled(bool enabled)
{
    FlushPendingDraws();
    DepthState& pending = mState.mPendingDepth;
    if (pending.mWrite != enabled)
        pending.mDirty = 1;
    pending.mWrite = enabled;
}

// Functions 0 to 7 are real comparisons and 8 switches the test off. The dirty flag only makes
// ApplyState look: going from 3 to 5 and back to 3 sets it, yet no DepthFunc is sent if the
// applied function is 3 and nothing forces a resend.
void Renderer::SetDepthTest(uint32_t function)
{
    FlushPendingDraws();
    if (VREFUSE(function <= 8))
        return;
    DepthState& pending = mState.mPendingDepth;
    if (pending.mFunction != function)
        pending.mDirty = 1;
    pending.mFunction = function;
}

// All three are indices into kStencilOps. Refused values leave the pending state as it was, so
// ApplyState can index the table without checking again.
void Renderer::SetStencilOp(uint32_t stencilFail, uint32_t depthFail, uint32_t depthPass)
{
    FlushPendingDraws();
    if (VREFUSE(stencilFail < 8 && depthFail < 8 && depthPass < 8))
        return;
    StencilState& pending = mState.mPendingStencil;
    if (pending.mStencilFail != stencilFail || pending.mDepthFail != depthFail || pending.mDepthPass != depthPass)
        pending.mOpsDirty = 1;
    pending.mStencilFail = stencilFail;
    pending.mDepthFail = depthFail;
    pending.mDepthPass = depthPass;
}

// Function 8 turns the stencil test off. The mask is the one GL applies to the reference and the
// stored value in the comparison, not the write mask.
void Renderer::SetStencilFunc(uint32_t function, uint32_t reference, uint32_t mask)
{
    FlushPendingDraws();
    if (VREFUSE(function <= 8))
        return;
    StencilState& pending = mState.mPendingStencil;
    if (pending.mFunction != function || pending.mReference != reference || pending.mMask != mask)
        pending.mFuncDirty = 1;
    pending.mFunction = function;
    pending.mReference = reference;
    pending.mMask = mask;
}

// Unlike depth and stencil, blending goes to GL at once. Mode 0 switches it off and leaves
// equation and factors alone; leaving mode 0 sends them anew along with the Enable.
void Renderer::SetBlendMode(uint32_t mode)
{
    FlushPendingDraws();
    if (mode == mState.mBlendMode)
        return;
    if (mode == 0)
        gl.Disable(GL_BLEND);
    else
    {
        if (mState.mBlendMode == 0)
            gl.Enable(GL_BLEND);
        // Colour is multiplied as in mode 6, but alpha becomes source alpha times one minus
        // destination alpha: over an opaque destination mode 7 stores 0 where mode 6 stores the
        // source alpha. Setting the equation undoes a reverse subtraction left by mode 5.
        if (mode == 7)
        {
            gl.BlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
            gl.BlendFuncSeparate(GL_DST_COLOR, GL_ZERO, GL_ONE_MINUS_DST_ALPHA, GL_ZERO);
        }
        else if (mode < 7)
        {
            gl.BlendEquation(kBlendModes[mode].mEquation);
            gl.BlendFunc(kBlendModes[mode].mSource, kBlendModes[mode].mDestination);
        }
    }
    mState.mBlendMode = mode;
}

// Mode 2 draws both sides, 1 drops front faces and any other value drops back faces. Sent at once,
// like the blend mode.
void Renderer::SetCullMode(uint32_t mode)
{
    FlushPendingDraws();
    if (mode == mState.mCullMode)
        return;
    mState.mCullMode = mode;
    if (mode == 2)
        gl.Disable(GL_CULL_FACE);
    else
    {
        gl.Enable(GL_CULL_FACE);
        gl.CullFace(mode == 1 ? GL_FRONT : GL_BACK);
    }
}

// BindTexture and TexParameteri act on the active unit, so it has to be right before either;
// mActiveUnit saves repeated switches.
void Renderer::ActivateUnit(uint32_t unit)
{
    if (mState.mActiveUnit == unit)
        return;
    gl.ActiveTexture(GL_TEXTURE0 + unit);
    mState.mActiveUnit = unit;
}

// Binds what the cache says the active unit holds, for use after a texture was bound there without
// going through SetTexture.
void Renderer::RestoreActiveUnit()
{
    const ResourceHandle handle = mState.mSamplers[mState.mActiveUnit];
    const bool valid = handle != INVALID_RESOURCE_HANDLE && mTextureManager->IsValid(handle);
    gl.BindTexture(GL_TEXTURE_2D, valid ? mTextureManager->GetResource(handle)->GetGLId() : 0);
}

// The cache compares handles, so setting the same handle again does not touch GL. Handles that
// name no texture are cached as well.
void Renderer::SetTexture(uint32_t sampler, ResourceHandle handle)
{
    FlushPendingDraws();
    VASSERT(sampler < RenderState::MaxNumTextureSamplers);
    if (mState.mSamplers[sampler] == handle)
        return;
    ActivateUnit(sampler);
    mState.mSamplers[sampler] = handle;
    // A handle that names no texture unbinds the unit, so whatever was bound
    // before is never sampled in its place.
    const bool valid = handle != INVALID_RESOURCE_HANDLE && mTextureManager->IsValid(handle);
    gl.BindTexture(GL_TEXTURE_2D, valid ? mTextureManager->GetResource(handle)->GetGLId() : 0);
}

void Renderer::SetTextureAddressMode(uint32_t sampler, uint32_t mode)
{
    SetTextureAddressModeUV(sampler, mode, mode);
}

// GL ES 2.0 keeps wrap modes in the texture object, not in the unit. So the cache lives in
// HWTexture, and a texture bound to two samplers has one wrap setting, the one set last. The call
// must follow SetTexture, as it changes the texture bound at that moment.
void Renderer::SetTextureAddressModeUV(uint32_t sampler, uint32_t modeU, uint32_t modeV)
{
    FlushPendingDraws();
    VASSERT(sampler < RenderState::MaxNumTextureSamplers);
    if (modeU > 3 || modeV > 3)
    {
        LogMessage(LOG_ERROR, LOG_RENDER, "Texture address modes %u, %u are not known", modeU, modeV);
        return;
    }
    // An unbound sampler has no texture to hold the wrap.
    const ResourceHandle handle = mState.mSamplers[sampler];
    if (handle == INVALID_RESOURCE_HANDLE || !mTextureManager->IsValid(handle))
        return;
    HWTexture* tex = mTextureManager->GetResource(handle);
    const GLenum s = kAddressModes[modeU], t = kAddressModes[modeV];
    if (tex->mWrapS == s && tex->mWrapT == t)
        return;
    ActivateUnit(sampler);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, static_cast<GLint>(s));
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, static_cast<GLint>(t));
    tex->mWrapS = s;
    tex->mWrapT = t;
}

void Renderer::SetTextureFilter(uint32_t sampler, uint32_t magFilter, uint32_t minFilter, uint32_t mipFilter)
{
    FlushPendingDraws();
    VASSERT(sampler < RenderState::MaxNumTextureSamplers);
    if (magFilter > 1 || minFilter > 1 || mipFilter > 2)
    {
        LogMessage(LOG_ERROR, LOG_RENDER, "Texture filters %u, %u, %u are not known", magFilter, minFilter, mipFilter);
        return;
    }
    const ResourceHandle handle = mState.mSamplers[sampler];
    if (handle == INVALID_RESOURCE_HANDLE || !mTextureManager->IsValid(handle))
        return;
    HWTexture* tex = mTextureManager->GetResource(handle);
    // Mipmapped filtering needs a complete chain; anything else samples black.
    if (!tex->HasCompleteMipChain())
        mipFilter = 0;
    // Magnification knows no mipmaps, so it reads row 0. With minFilter 1 and mipFilter 2 the
    // other is kFilters[2][1], GL_LINEAR_MIPMAP_LINEAR; without a complete chain mipFilter became
    // 0 and it is GL_LINEAR.
    const GLenum mag = kFilters[0][magFilter], min = kFilters[mipFilter][minFilter];
    if (tex->mMagFilter == mag && tex->mMinFilter == min)
        return;
    ActivateUnit(sampler);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(mag));
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(min));
    tex->mMagFilter = mag;
    tex->mMinFilter = min;
}

// A clear writes only where the masks allow: these open them fully, through
// the cache.
void Renderer::OpenStencilWrites()
{
    if (!mState.mAppliedStencilMask)
    {
        gl.StencilMask(0xFFFFFFFFu);
        mState.mAppliedStencilMask = true;
    }
}

void Renderer::OpenColourWrites()
{
    if (!mState.mAppliedColourMask)
    {
        gl.ColorMask(1, 1, 1, 1);
        mState.mAppliedColourMask = true;
    }
}

// Clears colour, depth and stencil of the current target. The colour is stored in steps of 1/255,
// so 255 becomes 1.0 and 51 becomes 0.2.
void Renderer::Clear()
{
    FlushPendingDraws();
    const PackedColour c = mState.mClearColour;
    gl.ClearColor(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f);
    OpenStencilWrites();
    OpenColourWrites();
    gl.DepthMask(1);
    gl.ClearStencil(0);
    gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    // The DepthMask above went past the cache, so depth and stencil are forced to be sent again by
    // the next ApplyState.
    mState.ForceDepthAndStencil();
}

void Renderer::ClearColourOnly()
{
    OpenColourWrites();
    const PackedColour c = mState.mClearColour;
    gl.ClearColor(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f);
    gl.Clear(GL_COLOR_BUFFER_BIT);
}

// Flushing pending draws is left to the caller, as in ClearColourOnly; SetRenderTarget does it at
// its start. DepthMask is opened because GL skips the depth clear while it is closed.
void Renderer::ClearDepthAndStencil()
{
    OpenStencilWrites();
    mState.ForceDepthAndStencil();
    gl.DepthMask(1);
    gl.Clear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

// Depth and stencil together share one packed buffer. Returns 0xFFFFFFFF when GL gave no name or
// refused the storage, a value DeleteRenderBuffer ignores. The GL_RENDERBUFFER binding is changed
// and not restored.
uint32_t Renderer::CreateRenderBuffer(uint32_t flags, uint32_t width, uint32_t height)
{
    GLuint id = 0;
    gl.GenRenderbuffers(1, &id);
    gl.BindRenderbuffer(GL_RENDERBUFFER, id);
    const uint32_t kinds = flags & (RENDER_BUFFER_DEPTH | RENDER_BUFFER_STENCIL);
    GLenum format = 0;
    if (kinds == (RENDER_BUFFER_DEPTH | RENDER_BUFFER_STENCIL))
        format = GL_DEPTH24_STENCIL8_OES;
    else if (kinds == RENDER_BUFFER_DEPTH)
        format = GL_DEPTH_COMPONENT16;
    else if (kinds == RENDER_BUFFER_STENCIL)
        format = GL_STENCIL_INDEX8;
    if (format)
    {
        // Old errors are drained first, so that an error after RenderbufferStorage can only come
        // from that call.
        while (gl.GetError() != GL_NO_ERROR)
        {
        }
        gl.RenderbufferStorage(GL_RENDERBUFFER, format, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
        // A buffer GL gave no storage (a format or size it refuses) would
        // leave every target it joins incomplete: it is no buffer at all, so
        // callers can fall back to another kind.
        if (const GLenum error = gl.GetError(); error != GL_NO_ERROR)
        {
            LogMessage(LOG_ERROR, LOG_RENDER, "Render buffer %ux%u of kind %u refused (0x%x)", width, height, kinds,
                       error);
            gl.DeleteRenderbuffers(1, &id);
            id = 0;
        }
    }
    else
        BreakLogged("renderlib/OpenGL/HWRenderer", __LINE__, "Unexpected render buffer type");
    return id == 0 ? 0xFFFFFFFFu : id;
}

void Renderer::DeleteRenderBuffer(uint32_t id)
{
    if (id != 0xFFFFFFFFu)
        gl.DeleteRenderbuffers(1, &id);
}

// Targets do not nest: ResetRenderTarget must come between two calls. The colour texture's size
// sets viewport and scissor. Clear mode 1 clears everything, 2 the colour, 3 depth and stencil;
// other values keep the contents.
void Renderer::SetRenderTarget(ResourceHandle handle, uint32_t clearMode)
{
    FlushPendingDraws();
    VASSERT(handle != INVALID_RESOURCE_HANDLE);
    VASSERT(!mRenderTargetBound);
    RenderTarget* rt = mRenderTargetManager->IsValid(handle) ? mRenderTargetManager->GetResource(handle) : nullptr;
    VASSERT(rt != NULL);
    mActiveFrameBuffer = rt->mColourTexture;
    mRenderTargetBound = true;
    gl.BindFramebuffer(GL_FRAMEBUFFER, rt->mFrameBuffer);
    HWTexture* tex =
        mTextureManager->IsValid(rt->mColourTexture) ? mTextureManager->GetResource(rt->mColourTexture) : nullptr;
    VASSERT(tex != NULL);
    // Attachments are kept by the framebuffer object, so each is sent only when its id differs
    // from the one attached before, for instance after the texture got a new GL id.
    if (tex->GetGLId() != rt->mAttachedColour)
    {
        gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex->GetGLId(), 0);
        rt->mAttachedColour = tex->GetGLId();
    }
    if (rt->mDepthBuffer != RenderTarget::kNoBuffer && rt->mDepthBuffer != rt->mAttachedDepth)
    {
        gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, rt->mDepthBuffer);
        rt->mAttachedDepth = rt->mDepthBuffer;
    }
    if (rt->mStencilBuffer != RenderTarget::kNoBuffer && rt->mStencilBuffer != rt->mAttachedStencil)
    {
        gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, rt->mStencilBuffer);
        rt->mAttachedStencil = rt->mStencilBuffer;
    }
    const GLenum status = gl.CheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE)
        LogMessage(LOG_ERROR, LOG_RENDER, "framebuffer not complete (0x%x)", status);
    // Set before the clear, because GL limits a clear to the scissor box while the scissor test is
    // on.
    gl.Viewport(0, 0, static_cast<GLsizei>(tex->GetWidth()), static_cast<GLsizei>(tex->GetHeight()));
    gl.Scissor(0, 0, static_cast<GLsizei>(tex->GetWidth()), static_cast<GLsizei>(tex->GetHeight()));
    if (clearMode == 1)
        Clear();
    else if (clearMode == 2)
        ClearColourOnly();
    else if (clearMode == 3)
        ClearDepthAndStencil();
}

// Pending draws must reach the target before framebuffer 0 is bound, so the flush comes first.
void Renderer::ResetRenderTarget()
{
    FlushPendingDraws();
    gl.Viewport(0, 0, static_cast<GLsizei>(mBackBufferWidth), static_cast<GLsizei>(mBackBufferHeight));
    gl.Scissor(0, 0, static_cast<GLsizei>(mBackBufferWidth), static_cast<GLsizei>(mBackBufferHeight));
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    mActiveFrameBuffer = 0;
    mRenderTargetBound = false;
}

// Brings GL from the applied to the pending state; the draws below call it first. Values not
// marked as changed are left alone, except where the applied state's dirty flags force a resend.
void Renderer::ApplyState()
{
    FlushPendingDraws();
    RenderState& s = mState;
    if (s.mPendingStencilWrite != s.mAppliedStencilMask)
    {
        gl.StencilMask(s.mPendingStencilWrite ? 0xFFFFFFFFu : 0);
        s.mAppliedStencilMask = s.mPendingStencilWrite;
    }
    if (s.mPendingColourWrite != s.mAppliedColourMask)
    {
        const GLboolean on = s.mPendingColourWrite ? GL_TRUE : GL_FALSE;
        gl.ColorMask(on, on, on, on);
        s.mAppliedColourMask = s.mPendingColourWrite;
    }

    StencilState& ps = s.mPendingStencil;
    bool stencilSent = false;
    // The pending flag marks a change made by a setter, the applied one a GL state the cache no
    // longer vouches for.
    if (ps.mOpsDirty || s.mAppliedStencil.mOpsDirty)
    {
        gl.StencilOp(kStencilOps[ps.mStencilFail], kStencilOps[ps.mDepthFail], kStencilOps[ps.mDepthPass]);
        ps.mOpsDirty = 0;
        stencilSent = true;
    }
    if (ps.mFuncDirty || s.mAppliedStencil.mFuncDirty)
    {
        if (ps.mFunction == 8)
            gl.Disable(GL_STENCIL_TEST);
        else
        {
            gl.Enable(GL_STENCIL_TEST);
            gl.StencilFunc(kFunctions[ps.mFunction], static_cast<GLint>(ps.mReference), ps.mMask);
        }
        ps.mFuncDirty = 0;
        stencilSent = true;
    }
    if (stencilSent)
        s.mAppliedStencil = ps;

    DepthState& pd = s.mPendingDepth;
    DepthState& ad = s.mAppliedDepth;
    if (pd.mDirty || ad.mDirty)
    {
        // Forced sends all three values, as GL may differ from the cache. Otherwise each is
        // compared by itself, so a changed write flag alone costs one DepthMask.
        const bool forced = ad.mDirty != 0;
        if (forced || pd.mWrite != ad.mWrite)
            gl.DepthMask(pd.mWrite ? GL_TRUE : GL_FALSE);
        if (forced || pd.mFunction != ad.mFunction)
        {
            if (pd.mFunction == 8)
                gl.Disable(GL_DEPTH_TEST);
            else
                gl.Enable(GL_DEPTH_TEST);
            gl.DepthFunc(kFunctions[pd.mFunction]);
        }
        if (forced || pd.mUnits != ad.mUnits)
            gl.PolygonOffset(0.0f, pd.mUnits);
        pd.mDirty = 0;
        ad = pd;
    }
}

VertexBuffer* Renderer::ApplyVertexState(HWEffect* effect)
{
    RenderState& s = mState;
    VertexBuffer* buffer = mVertexBufferManager->GetResource(s.mPendingVertexBuffer);
    const uint32_t mask = effect->GetAttributeMask();
    // GL attribute pointers remember the buffer bound when they are set. So a new buffer needs the
    // description applied again even if the layout is the same; with the same buffer, only a new
    // layout or attribute mask does.
    if (s.mAppliedVertexBuffer != s.mPendingVertexBuffer)
    {
        s.mAppliedVertexBuffer = s.mPendingVertexBuffer;
        gl.BindBuffer(GL_ARRAY_BUFFER, buffer->GetGLId());
    }
    else if (s.mAppliedVertexDescription == s.mPendingVertexDescription && s.mAppliedAttributeMask == mask)
        return buffer;
    const VertexDescription* description = mVertexDescriptionManager->GetResource(s.mPendingVertexDescription);
    s.mEnabledArrays = description->Apply(s.mEnabledArrays, mask);
    s.mAppliedVertexDescription = s.mPendingVertexDescription;
    s.mAppliedAttributeMask = mask;
    return buffer;
}

// Readies what a non-indexed draw reads, or returns null when nothing may be drawn. Changed
// constants are uploaded here, so they must be pushed before the call.
VertexBuffer* Renderer::PrepareDraw()
{
    RenderState& s = mState;
    // Nothing can be drawn without a buffer, a layout and a built program.
    if (!mVertexBufferManager->IsValid(s.mPendingVertexBuffer) ||
        !mVertexDescriptionManager->IsValid(s.mPendingVertexDescription) || !mEffectManager->IsValid(s.mPendingEffect))
        return nullptr;
    HWEffect* effect = mEffectManager->GetResource(s.mPendingEffect);
    if (!effect->IsUsable())
        return nullptr;
    VertexBuffer* buffer = ApplyVertexState(effect);
    if (!effect->Apply(*mConstants, s))
        return nullptr;
    // These draws use no indices; the cached handle is dropped along with GL's binding so that the
    // two stay equal.
    if (s.mIndexBuffer != INVALID_RESOURCE_HANDLE)
    {
        gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        s.mIndexBuffer = INVALID_RESOURCE_HANDLE;
    }
    return buffer;
}

// VREFUSE is true when its condition fails. With 100 elements and firstVertex 40 the draw covers
// 60 vertices; firstVertex 100 is refused, as the count would be 0.
void Renderer::Draw(uint32_t firstVertex, uint32_t primitive)
{
    ApplyState();
    if (VREFUSE(primitive <= PRIMITIVE_TRIANGLES))
        return;
    VertexBuffer* vb = PrepareDraw();
    if (!vb || VREFUSE(vb->NumElements() > 0) || VREFUSE(firstVertex < vb->NumElements()))
        return;
    // Every vertex from the first one: the count stops at the buffer's end.
    gl.DrawArrays(kPrimitives[primitive], static_cast<GLint>(firstVertex),
                  static_cast<GLsizei>(vb->NumElements() - firstVertex));
}

// ApplyState flushes before the world matrix is pushed, so pending draws do not pick it up. After
// the push there is no early return: the pop must run even when nothing is drawn, or the matrix
// would stay in force for later draws.
void Renderer::DrawWithWorldMatrix(const Matrix4& world, uint32_t firstVertex, uint32_t primitive)
{
    ApplyState();
    if (VREFUSE(primitive <= PRIMITIVE_TRIANGLES))
        return;
    PushShaderConstantMatrixByIndex(AUTO_MATRIX_W, world);
    VertexBuffer* vb = PrepareDraw();
    if (vb && !VREFUSE(vb->NumElements() > 0) && !VREFUSE(firstVertex < vb->NumElements()))
        gl.DrawArrays(kPrimitives[primitive], static_cast<GLint>(firstVertex),
                      static_cast<GLsizei>(vb->NumElements() - firstVertex));
    PopShaderConstant(AUTO_MATRIX_W);
}

// Draws count vertices under a temporary world matrix. Bad arguments are refused before the push,
// so those returns need no pop.
void Renderer::DrawRangeWithWorldMatrix(const Matrix4& world, uint32_t firstVertex, uint32_t count, uint32_t primitive)
{
    ApplyState();
    if (VREFUSE(primitive <= PRIMITIVE_TRIANGLES))
        return;
    const uint32_t num_indices = count;
    if (VREFUSE(num_indices > 0))
        return;
    PushShaderConstantMatrixByIndex(AUTO_MATRIX_W, world);
    VertexBuffer* vb = PrepareDraw();
    // A range past the buffer's end would have GL read beyond it.
    if (vb && !VREFUSE(uint64_t(firstVertex) + count <= vb->NumElements()))
        gl.DrawArrays(kPrimitives[primitive], static_cast<GLint>(firstVertex), static_cast<GLsizei>(count));
    PopShaderConstant(AUTO_MATRIX_W);
}

// The range check adds in 64 bits: firstVertex 0xFFFFFFFF with count 2 would wrap to 1 in 32 bits
// and pass, but gives 4294967297 here and is refused.
void Renderer::DrawRange(uint32_t firstVertex, uint32_t count, uint32_t primitive)
{
    ApplyState();
    if (VREFUSE(primitive <= PRIMITIVE_TRIANGLES) || VREFUSE(count > 0))
        return;
    VertexBuffer* vb = PrepareDraw();
    if (vb && !VREFUSE(uint64_t(firstVertex) + count <= vb->NumElements()))
        gl.DrawArrays(kPrimitives[primitive], static_cast<GLint>(firstVertex), static_cast<GLsizei>(count));
}
