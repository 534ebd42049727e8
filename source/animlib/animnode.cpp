/*
 * Draws one animation frame as a stack of elements, each a symbol's triangles placed by its own
 * affine matrix, and answers where those elements lie. SetAnimation turns names into pointers and
 * keeps a package reference beside each; the other methods then ask mAnim for the frame at the
 * stored mode and time. Drawing and picking share IsHidden and ResolveElement, so they agree on
 * what is shown. Render first offers the frame to RenderIntoBatch and, when that declines, sets
 * the renderer's state and draws element by element. Elements are stored top first, so drawing
 * walks the list backwards.
 */
#include "animlib/animnode.h"

#include "animlib/animmanager.h"

#include "renderlib/passes/gamerenderer.h"
#include "renderlib/scene/quadbatch.h"
#include "renderlib/scene/spritebatch.h"
#include "renderlib/shaderconstantset.h"
#include "renderlib/passes/uirenderer.h"
#include "renderlib/rendermanagers.h"
#include "renderlib/OpenGL/hweffect.h"

#include "mathlib/intersect.h"

#include "systemlib/assert.h"
#include "systemlib/logger.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace
{
// The constant of the four effect parameters ("image_params").
constexpr uint32_t kImageParams = 0x58B7D9EA;

// These values go straight into the renderer's stencil, comparison and blend calls, so they must
// agree with its numbering.
constexpr uint32_t kStencilKeep = 0;
constexpr uint32_t kStencilReplace = 2;
constexpr uint32_t kCompareGreaterEqual = 6;
constexpr uint32_t kCompareAlways = 7;
constexpr uint32_t kCompareOff = 8;
constexpr uint32_t kBlendPremultiplied = 3;

// Maps a symbol frame's point (x, y) to (a·x + c·y + tx, b·x + d·y + ty).
void ElementMatrix(Matrix4& out, const AnimElement& e)
{
    // Matrices are row-major and multiply column vectors: the translation sits in m[3] and m[7],
    // and in a product the rightmost matrix acts first. Starting from the identity leaves z
    // untouched.
    out = Matrix4::sIdentity;
    out.m[0] = e.a;
    out.m[1] = e.c;
    out.m[3] = e.tx;
    out.m[4] = e.b;
    out.m[5] = e.d;
    out.m[7] = e.ty;
}

// Length of a row's first three entries; the fourth is the translation and must not count as
// scale.
float RowLength(const Matrix4& m, int row)
{
    const float* r = &m.m[row * 4];
    return std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
}

// Whether one of the triangles of count vertices from first covers the point
// (x and y only, so mirrored symbols count too).
bool TrianglesCover(const std::vector<AnimVertex>& vertices, uint32_t first, uint32_t count, const Vector3& p)
{
    if (first >= vertices.size())
        return false;
    // The sum is taken in size_t so that a large first plus count cannot wrap at 32 bits, then is
    // cut to the array's end.
    const size_t end = std::min<size_t>(vertices.size(), size_t(first) + count);
    // Only whole triangles are tested. With first 3, count 7 and 10 vertices, end is 10: triangles
    // start at 3 and 6, and the vertex at 9 is left over.
    for (size_t i = first; i + 3 <= end; i += 3)
    {
        const AnimVertex& a = vertices[i];
        const AnimVertex& b = vertices[i + 1];
        const AnimVertex& c = vertices[i + 2];
        if (PointInTriangle2D(p, Vector3(a.x, a.y, 0.0f), Vector3(b.x, b.y, 0.0f), Vector3(c.x, c.y, 0.0f)))
            return true;
    }
    return false;
}

// Maps 0..255 to 0..1, so 255 gives exactly 1 and 51 gives 0.2.
void ColourToFloats(PackedColour c, float out[4])
{
    out[0] = c.r / 255.0f;
    out[1] = c.g / 255.0f;
    out[2] = c.b / 255.0f;
    out[3] = c.a / 255.0f;
}
} // namespace

// The view's upper 3x3 is written transposed, which for a pure rotation is its inverse: it cancels
// the camera's turn. The world gives only its translation, so its scale has to come from the
// render matrix.
void MakeBillboardMatrix(Matrix4& out, const Matrix4& view, const Matrix4& world)
{
    const float* v = view.m;
    const float* w = world.m;
    const float m[16] = {v[0], v[4], v[8], w[3], v[1], v[5], v[9], w[7], v[2], v[6], v[10], w[11], 0, 0, 0, 1};
    // The result is gathered in a local array first, so out may be the same matrix as view or
    // world.
    std::copy(m, m + 16, out.m);
}

// The manager is kept by reference and used again in the destructor, so it must outlive the node.
AnimNode::AnimNode(GameRenderer* renderer, AnimManager& anims, const HashedString& name)
    : SceneGraphNode(name), mRenderer(renderer), mAnims(anims), mVertexDescription(anims.GetVertexDescription())
{
}

AnimNode::~AnimNode()
{
    // Each override holds a reference of its own, even when several point into one package, so
    // each is given back separately.
    for (auto& entry : mOverrides)
        mAnims.Unload(entry.second.mFileRef);
    mOverrides.clear();
    mHiddenLayers.clear();
    mAnims.Unload(mAnimFileRef);
    mAnims.Unload(mBuildFileRef);
}

void AnimNode::Hold(ResourceHandle& slot, const AnimationFile* file)
{
    // The new reference first: the old one may be the package's last.
    const ResourceHandle held = mAnims.AddFileRef(file);
    // When the slot already holds this same package, its count goes up by one and back down, and
    // never passes through zero.
    mAnims.Unload(slot);
    slot = held;
}

void AnimNode::SetAnimation(const HashedString& anim, const HashedString& bank, const HashedString& build,
                            uint32_t facing, uint32_t mode, float time)
{
    // Both comparisons must run before the new names are stored below, or nothing would ever look
    // changed. The facing belongs to the animation's key but not to the build's.
    const bool animChanged =
        anim.GetHash() != mAnimName.GetHash() || bank.GetHash() != mBankName.GetHash() || facing != mFacing;
    const bool buildChanged = build.GetHash() != mBuildName.GetHash();
    // The names are stored even when they are zero or the lookup fails. A failed name is therefore
    // not looked up again while it stays the same, whereas going from a name to zero and back does
    // look it up again.
    mAnimName = anim;
    mBankName = bank;
    mBuildName = build;
    mFacing = facing;
    mPlayMode = mode;
    mTime = time;
    if (animChanged && anim.GetHash() != 0 && bank.GetHash() != 0)
    {
        // A failed lookup leaves mAnim null, and Hold then lets go of the previous animation's
        // package, so pointer and reference change together.
        mAnim = mAnims.FindAnim(bank, anim, facing);
        Hold(mAnimFileRef, mAnim ? mAnim->mFile : nullptr);
    }
    if (buildChanged && build.GetHash() != 0)
    {
        mBuild = mAnims.FindBuild(build);
        Hold(mBuildFileRef, mBuild ? mBuild->mFile : nullptr);
    }
    if (animChanged || buildChanged)
        SetDirty();
}

uint32_t AnimNode::SetOnGround(bool onGround)
{
    SetLayer(onGround ? 1 : 3);
    return GetLayer();
}

void AnimNode::SetErosionTexture(ResourceHandle handle)
{
    // The handle comes from a script's texture name: none is refused.
    if (VREFUSE(handle != INVALID_RESOURCE_HANDLE))
        return;
    mErosionTexture = handle;
}

const SymbolOverride& AnimNode::AddSymbolOverride(const HashedString& symbol, const HashedString& build,
                                                  const HashedString& buildSymbol)
{
    // Creates the entry or reuses the symbol's existing one; in the second case Hold below
    // releases the package of the build it replaces. Map entries do not move, so the returned
    // reference stays good until this symbol's override is cleared or the node dies.
    SymbolOverride& entry = mOverrides[symbol.GetHash()];
    entry.mBuild = build;
    entry.mSymbol = buildSymbol;
    entry.mBuildPtr = mAnims.FindBuild(build);
    Hold(entry.mFileRef, entry.mBuildPtr ? entry.mBuildPtr->mFile : nullptr);
    return entry;
}

uint32_t AnimNode::ClearSymbolOverride(const HashedString& symbol)
{
    auto it = mOverrides.find(symbol.GetHash());
    if (it == mOverrides.end())
        return 0;
    // Given back before the erase, which destroys the only copy of the handle.
    mAnims.Unload(it->second.mFileRef);
    mOverrides.erase(it);
    return 1;
}

bool AnimNode::GetSymbolOverride(uint32_t hash, const char* text, uint32_t frameNumber, AnimBuild*& build,
                                 const BuildFrame*& buildFrame) const
{
    // Both outputs are cleared first, so callers can test them for null whichever way the lookup
    // ends.
    build = nullptr;
    buildFrame = nullptr;
    if (!mOverrides.empty())
    {
        auto it = mOverrides.find(hash);
        if (it != mOverrides.end())
        {
            // An override whose build is missing does not fall back to the node's own build: build
            // stays null and the callers skip the element.
            build = it->second.mBuildPtr;
            if (!build)
                return false;
            buildFrame = build->FindSymbolFrame(it->second.mSymbol, frameNumber);
            return true;
        }
    }
    build = mBuild;
    // Without an override the symbol keeps its own hash as the key; with one, the replacement
    // symbol's name is used at the same frame number.
    if (build)
        buildFrame = build->FindSymbolFrame(HashedString::FromHash(hash), frameNumber);
    return false;
}

// The one route from an element to its triangles, used by both drawing paths and by picking. A
// rule added here reaches all three.
void AnimNode::ResolveElement(const AnimElement& element, AnimBuild*& build, const BuildFrame*& frame) const
{
    GetSymbolOverride(element.mSymbol.GetHash(), element.mSymbol.GetText(), element.mSymbolFrame, build, frame);
}

void AnimNode::GetSymbolPosition(Matrix4& out, uint32_t hash, const char* text, const Vector3& offset) const
{
    Matrix4 translation;
    Matrix4::Translation(&translation, offset.x, offset.y, offset.z);
    // Set before the lookups, so that a missing animation, build, frame or symbol leaves the plain
    // translation in out.
    out = translation;
    const AnimFrame* frame = mAnim && mBuild ? mAnim->GetFrame(mPlayMode, mTime) : nullptr;
    if (!frame)
        return;
    // Walks from the end of the list, so the first match is the symbol's lowest element, the one
    // drawn first. Hidden layers are not consulted: a symbol on a hidden layer still has a
    // position.
    for (uint32_t i = frame->mNumElements; i-- > 0;)
    {
        const AnimElement& element = frame->mElements[i];
        if (element.mSymbol.GetHash() != hash)
            continue;
        Matrix4 e;
        ElementMatrix(e, element);
        // The offset acts first, in the symbol's own space, and the element then places it. With a
        // = d = 1, b = c = 0, tx = 10, ty = 5 and an offset of (2, 0, 0), the origin lands at (12,
        // 5, 0).
        Matrix4::Multiply(&out, e, translation);
        return;
    }
}

const AnimElement* AnimNode::FindElementAt(float x, float y) const
{
    const AnimFrame* frame = mAnim && mBuild ? mAnim->GetFrame(mPlayMode, mTime) : nullptr;
    if (!frame)
        return nullptr;
    // Elements are listed top first: the first that covers the point is the one seen there.
    for (uint32_t i = 0; i < frame->mNumElements; ++i)
    {
        const AnimElement& e = frame->mElements[i];
        if (!mHiddenLayers.empty() && IsHidden(e.mLayer))
            continue;
        AnimBuild* build = nullptr;
        const BuildFrame* buildFrame = nullptr;
        ResolveElement(e, build, buildFrame);
        // What would draw nothing cannot be picked, so the search goes on to the elements below.
        if (!build || !buildFrame)
            continue;
        // Into the symbol frame's space through the inverse of the element's affine.
        const float det = e.a * e.d - e.b * e.c;
        // A zero determinant means the element is flattened to a line or a point: it has no
        // inverse and covers no area.
        if (!(det != 0.0f))
            continue;
        const float px = x - e.tx, py = y - e.ty;
        // Example: a = 2, d = 4, b = c = 0, tx = 10, ty = 0 and the point (14, 8) give px = 4, py
        // = 8 and det = 8, so q is (4·4/8, 2·8/8) = (2, 2). Going forward again, 2·2 + 10 = 14 and
        // 4·2 = 8.
        const Vector3 q((e.d * px - e.c * py) / det, (e.a * py - e.b * px) / det, 0.0f);
        const AABB& box = buildFrame->mBounds;
        // A cheap rejection before the triangles are walked. Written as a negated "inside" test,
        // it also turns away a NaN coordinate, for which every comparison is false.
        if (!(box.min.x <= q.x && q.x <= box.max.x && box.min.y <= q.y && q.y <= box.max.y))
            continue;
        if (TrianglesCover(build->mVertices, buildFrame->mFirstVertex, buildFrame->mNumVertices, q) ||
            TrianglesCover(build->mVertices2, buildFrame->mFirstVertex2, buildFrame->mNumVertices2, q))
            return &e;
    }
    return nullptr;
}

void AnimNode::GetRenderMatrix(Matrix4& out, const Matrix4& world, float scaleX, float scaleY) const
{
    // out is overwritten before world is read, so the two must be different matrices.
    out = Matrix4::sIdentity;
    if (mFacing == ANIM_FACING_NONE)
    {
        // In the interface the whole world matrix goes in, translation included, and the scale
        // arguments play no part.
        Matrix4 flip;
        Matrix4::Scale(&flip, 1.0f, -1.0f, 1.0f);
        Matrix4::Multiply(&out, world, flip);
        return;
    }
    // Only scale and mirroring are set here, with no translation; GetOrientedMatrix adds the
    // placement. For facing 5, scaleX 0.5 and a first row of length 2, m[0] is 0.5·2·(−1) = −1.
    const float sign = mFacing == 2 || mFacing == 5 || mFacing == 7 ? -1.0f : 1.0f;
    out.m[0] = scaleX * RowLength(world, 0) * sign;
    out.m[5] = -scaleY * RowLength(world, 1);
    out.m[10] = RowLength(world, 2);
}

void AnimNode::GetOrientedMatrix(Matrix4& out, const Matrix4& world, const Matrix4& view, const Matrix4& render) const
{
    if (mFacing == ANIM_FACING_NONE)
    {
        // The render matrix already contains the world matrix here, so applying an orientation
        // would place the node twice.
        out = render;
        return;
    }
    Matrix4 rotY, a, b;
    switch (mOrientation)
    {
    case ANIM_ORIENTATION_ON_GROUND:
    {
        // Read from the right: scale and flip, tip by 90 degrees about x, turn by the node's angle
        // about y, then place in the world. Swapping the two rotations would turn the sprite about
        // a different axis.
        Matrix4 rotX;
        Matrix4::RotationY(&rotY, mOrientationAngle);
        Matrix4::RotationX(&rotX, 90.0f);
        Matrix4::Multiply(&a, world, rotY);
        Matrix4::Multiply(&b, a, rotX);
        Matrix4::Multiply(&out, b, render);
        return;
    }
    case ANIM_ORIENTATION_SLANTED:
    {
        // The squash acts first, taking the height to 95%, then scale, turn and world placement;
        // the shear stands leftmost, so it acts last and on world coordinates.
        Matrix4 shear, squash;
        Matrix4::ShearXY(&shear, -0.5f);
        Matrix4::RotationY(&rotY, mOrientationAngle);
        Matrix4::Scale(&squash, 1.0f, 0.95f, 1.0f);
        Matrix4::Multiply(&a, shear, world);
        Matrix4::Multiply(&b, a, rotY);
        Matrix4::Multiply(&a, b, render);
        Matrix4::Multiply(&out, a, squash);
        return;
    }
    default:
        // Any mode value without a case of its own ends here and faces the camera. The orientation
        // angle is not used.
        MakeBillboardMatrix(a, view, world);
        Matrix4::Multiply(&out, a, render);
        return;
    }
}

void AnimNode::GetDrawMatrix(Matrix4& out, const Matrix4& world, const Matrix4& view, Matrix4* render) const
{
    Matrix4 r;
    GetRenderMatrix(r, world, mScaleX, mScaleY);
    GetOrientedMatrix(out, world, view, r);
    if (render)
        *render = r;
}

void AnimNode::GetBounds(AABB& out, const Matrix4& world, const Matrix4& view) const
{
    const AnimFrame* frame = mAnim && mBuild ? mAnim->GetFrame(mPlayMode, mTime) : nullptr;
    if (!frame)
    {
        // Without a frame there is no box to transform, so the base class answers.
        SceneGraphNode::GetBounds(out, world, view);
        return;
    }
    Matrix4 oriented;
    GetDrawMatrix(oriented, world, view);
    // The frame's box is in animation space and goes through the same matrix the elements are
    // drawn with.
    AABB::Transform(&out, oriented, frame->mBounds);
}

bool AnimNode::IsHidden(const HashedString& layer) const
{
    // A binary search, so mHiddenLayers must be sorted by hash or layers will be missed. With
    // hashes 5, 9 and 20, asking for 9 lands on 9 and is hidden; asking for 10 lands on 20, which
    // differs, and is not.
    auto it = std::lower_bound(mHiddenLayers.begin(), mHiddenLayers.end(), layer.GetHash(),
                               [](const HashedString& h, uint32_t hash) { return h.GetHash() < hash; });
    return it != mHiddenLayers.end() && it->GetHash() == layer.GetHash();
}

// Each refusal comes before the first Add, so after a false return the caller can draw the whole
// frame itself without drawing anything twice.
bool AnimNode::RenderIntoBatch(GameRenderer* renderer, const AnimFrame& frame, ResourceHandle effect,
                               const Matrix4& oriented, const float params[4]) const
{
    SpriteBatch* batch = renderer->GetSpriteBatch();
    if (!batch || !batch->IsOpen())
        return false;
    // Only what the batch's effect draws the same: the plain animation
    // effect in one pass, without erosion or image parameters.
    if (effect != mEffect || effect != mAnims.GetAnimEffect() || mErosionParams[2] != 0.0f || mMultColour.a < 255 ||
        mEffectParamsSet || renderer->GetRenderPass() == RENDER_PASS_BLOOM)
        return false;
    const ResourceHandle batchEffect = mAnims.GetBatchAnimEffect();
    EffectManager* effects = renderer->GetEffectManager();
    if (!effects->IsValid(batchEffect) || !effects->GetResource(batchEffect)->IsUsable())
        return false;
    // The vertices are placed on the CPU without a divide: an affine matrix only.
    const float* o = oriented.m;
    if (o[12] != 0.0f || o[13] != 0.0f || o[14] != 0.0f || o[15] != 1.0f)
        return false;

    SpriteBatchState state;
    state.mEffect = batchEffect;
    const ResourceHandle erosionTexture =
        mErosionTexture != INVALID_RESOURCE_HANDLE ? mErosionTexture : mAnims.GetErosionTexture();
    const ResourceHandle scratch = mAnims.GetFilmScratchTexture();
    state.mUnits[2] = {erosionTexture, 0, 1, 1, 0};
    state.mUnits[4] = {scratch, 0, 1, 1, 0};
    state.mBlendMode = kBlendPremultiplied;
    state.mDepthTest = kCompareOff;
    state.mConstantIndex[0] = AUTO_PARAMS;
    state.mConstantIndex[1] = AUTO_FILM_PARAMS;
    // Copied into the state because the random offset may be zeroed there, while the caller still
    // needs its own params if it draws directly.
    std::copy(params, params + 4, state.mConstants[0]);
    // The grain's random offset is read only with grain on: without it,
    // nodes that differ only there share a draw.
    if (!(mFilmParams[3] > 0.0f))
        state.mConstants[0][2] = state.mConstants[0][3] = 0.0f;
    std::copy(mFilmParams, mFilmParams + 4, state.mConstants[1]);

    // The tints travel in each vertex and not in the batch state, so nodes of different colours
    // can still share a draw.
    float tintAdd[4], tintMult[4];
    ColourToFloats(mAddColour, tintAdd);
    ColourToFloats(mMultColour, tintMult);
    // Null at the start, so the first element drawn always fills the texture units; after that
    // they change only with the build.
    const AnimBuild* lastBound = nullptr;
    for (uint32_t i = frame.mNumElements; i-- > 0;)
    {
        const AnimElement& element = frame.mElements[i];
        if (!mHiddenLayers.empty() && IsHidden(element.mLayer))
            continue;
        AnimBuild* build = nullptr;
        const BuildFrame* buildFrame = nullptr;
        ResolveElement(element, build, buildFrame);
        if (!build || !buildFrame)
            continue;
        if (build != lastBound)
        {
            // Units past the build's own textures are reset, so a texture of the previous build
            // cannot linger in the state and split draws that are otherwise alike.
            const size_t count = std::min<size_t>(build->mTextures.size(), AnimBuild::kMaxBoundTextures);
            for (size_t t = 0; t < AnimBuild::kMaxBoundTextures; ++t)
                state.mUnits[t] = t < count
                                      ? SpriteBatchState::Unit{build->mTextures[t], SpriteBatchState::kLeave, 1, 1, 2}
                                      : SpriteBatchState::Unit{};
            lastBound = build;
        }
        Matrix4 e, placed;
        ElementMatrix(e, element);
        Matrix4::Multiply(&placed, oriented, e);
        const float* m = placed.m;
        // The second buffer's range goes first, in the same order as the direct path in Render, so
        // the first buffer's triangles land on top within an element.
        const struct
        {
            ResourceHandle mBuffer;
            const std::vector<AnimVertex>& mVertices;
            uint32_t mFirst, mCount;
        } ranges[2] = {{build->mVertexBuffer2, build->mVertices2, buildFrame->mFirstVertex2, buildFrame->mNumVertices2},
                       {build->mVertexBuffer, build->mVertices, buildFrame->mFirstVertex, buildFrame->mNumVertices}};
        for (const auto& range : ranges)
        {
            // A range past the array's end draws nothing, as it would from the buffer.
            if (range.mBuffer == INVALID_RESOURCE_HANDLE || range.mCount == 0 ||
                uint64_t(range.mFirst) + range.mCount > range.mVertices.size())
                continue;
            // The returned room is filled completely before the next Add, and the pointer is not
            // kept beyond that.
            SpriteVertex* out = batch->Add(state, range.mCount);
            const AnimVertex* in = range.mVertices.data() + range.mFirst;
            for (uint32_t v = 0; v < range.mCount; ++v, ++in, ++out)
            {
                // The three upper rows of the matrix are enough because the fourth was checked to
                // be (0, 0, 0, 1).
                out->x = m[0] * in->x + m[1] * in->y + m[2] * in->z + m[3];
                out->y = m[4] * in->x + m[5] * in->y + m[6] * in->z + m[7];
                out->z = m[8] * in->x + m[9] * in->y + m[10] * in->z + m[11];
                out->u = in->u;
                out->v = in->v;
                out->w = in->w;
                std::copy(tintMult, tintMult + 4, out->mult);
                std::copy(tintAdd, tintAdd + 4, out->add);
            }
        }
    }
    // Also true when every element was skipped: the node is done, and Render must not draw it
    // again.
    return true;
}

void AnimNode::Render(GameRenderer* renderer, const Matrix4& world, const RenderView& view)
{
    if (!mAnim || !mBuild)
        return;
    // Interface quads queued earlier are drawn out first, so they stay beneath this node instead
    // of appearing over it.
    if (UIRenderer* ui = renderer->GetUIRenderer())
        ui->GetQuadBatch()->Flush();
    const AnimFrame* frame = mAnim->GetFrame(mPlayMode, mTime);
    if (!frame)
        return;

    // The bloom pass overrides this choice of effect: there the node's bloom effect is used, or
    // the pass's default when it has none.
    const bool eroding = mErosionParams[2] != 0.0f;
    ResourceHandle effect = eroding ? mErosionEffect : mEffect;
    if (renderer->GetRenderPass() == RENDER_PASS_BLOOM)
        effect = mBloomEffect != INVALID_RESOURCE_HANDLE ? mBloomEffect
                                                         : renderer->GetRenderPassDefaultEffect(RENDER_PASS_BLOOM);
    // Nothing can draw without an effect: the node sits this pass out.
    if (effect == INVALID_RESOURCE_HANDLE)
        return;

    Matrix4 render, oriented;
    // The render matrix is kept as well, for the static world matrix further down.
    GetDrawMatrix(oriented, world, renderer->GetLayerMatrix(0), &render);

    // The remainder runs from 0 to 32766, so the result is at least 0 and always below 1. New
    // values are drawn on every call, which moves the film grain from one draw to the next.
    const float r1 = static_cast<float>(std::rand() % 32767) / 32767.0f;
    const float r2 = static_cast<float>(std::rand() % 32767) / 32767.0f;
    float params[4] = {0.0f, mLightOverride, r1, r2};

    // Tried before any effect, texture or constant is set, so a batched node leaves that renderer
    // state as it was.
    if (RenderIntoBatch(renderer, *frame, effect, oriented, params))
        return;

    renderer->SetEffect(effect);

    // The node's facing direction in the world.
    Vector3 normal(-world.m[2], -world.m[6], -world.m[10]);
    // The world matrix may carry scale, so the direction is normalised; a zero-length one gets a
    // fixed direction instead of a division by zero.
    const float length = Vector3::Length(normal);
    normal = length > 0.0f ? normal / length : Vector3(0.0f, 0.0f, -1.0f);

    // The erosion texture only when there is one: an empty sampler takes no
    // address mode, and a stale one must not be re-configured.
    const ResourceHandle erosionTexture =
        mErosionTexture != INVALID_RESOURCE_HANDLE ? mErosionTexture : mAnims.GetErosionTexture();
    if (erosionTexture != INVALID_RESOURCE_HANDLE)
    {
        renderer->SetTexture(2, erosionTexture);
        renderer->SetTextureAddressMode(2, 0);
        renderer->SetTextureFilter(2, 1, 1, 0);
    }

    float tintAdd[4], tintMult[4];
    ColourToFloats(mAddColour, tintAdd);
    ColourToFloats(mMultColour, tintMult);
    const float normalData[3] = {normal.x, normal.y, normal.z};
    // These must be named locals: they have to live through all the draws below, and an unnamed
    // temporary would be gone at the end of its own statement.
    AutoShaderConstant pushNormal(*renderer, AutoShaderConstant::ConditionAlways, AUTO_ANIM_NORMAL, 3, normalData);
    AutoShaderConstant pushAdd(*renderer, AutoShaderConstant::ConditionCheckStack, AUTO_TINT_ADD, 4, tintAdd);
    AutoShaderConstant pushMult(*renderer, AutoShaderConstant::ConditionCheckStack, AUTO_TINT_MULT, 4, tintMult);
    AutoShaderConstant pushErosion(*renderer,
                                   eroding ? AutoShaderConstant::ConditionAlways : AutoShaderConstant::ConditionNever,
                                   AUTO_EROSION_PARAMS, 3, mErosionParams);
    AutoShaderConstant pushFilm(*renderer, AutoShaderConstant::ConditionCheckStack, AUTO_FILM_PARAMS, 4, mFilmParams);

    const ResourceHandle scratch = mAnims.GetFilmScratchTexture();
    if (scratch != INVALID_RESOURCE_HANDLE)
    {
        renderer->SetTexture(4, scratch);
        renderer->SetTextureAddressMode(4, 0);
        renderer->SetTextureFilter(4, 1, 1, 0);
    }

    renderer->SetBlendMode(kBlendPremultiplied);
    renderer->SetDepthTest(kCompareOff);
    renderer->SetVertexDescription(mVertexDescription);

    // An alpha of 254 already takes two passes; only 255 draws in one. Blended in a single pass,
    // overlapping elements would show through each other during a fade.
    const uint32_t passes = mMultColour.a < 255 ? 2 : 1;
    // World, turn and render matrix without the billboard's view rotation, so the matrix given to
    // the erosion effect does not change as the camera turns.
    Matrix4 rotY, withAngle, staticWorld;
    Matrix4::RotationY(&rotY, mOrientationAngle);
    Matrix4::Multiply(&withAngle, world, rotY);
    Matrix4::Multiply(&staticWorld, withAngle, render);
    // Kept across both passes: they bind textures with the same arguments, so a build still bound
    // from pass 0 needs no new binding.
    const AnimBuild* lastBound = nullptr;
    for (uint32_t pass = 0; pass < passes; ++pass)
    {
        uint32_t compare = kCompareAlways;
        if (passes == 2)
        {
            // Pass 0 leaves in the stencil, per pixel, the counter of the
            // topmost element; pass 1 draws each element only where it is
            // that one.
            const bool mark = pass == 0;
            renderer->SetColourWriteEnabled(!mark);
            renderer->SetDepthWriteEnabled(false);
            renderer->SetStencilWriteEnabled(mark);
            renderer->SetStencilOp(kStencilKeep, kStencilKeep, mark ? kStencilReplace : kStencilKeep);
            params[0] = mark ? 1.0f : 0.0f;
            // Example: a pixel covered by elements 0 and 2 holds 2 after pass 0. In pass 1 element
            // 0 fails, as 0 is not at least 2, and element 2 passes. Blending thus happens for the
            // top element alone.
            compare = mark ? kCompareAlways : kCompareGreaterEqual;
        }
        // Built inside the loop, after params[0] has been set, so each pass pushes its own value.
        AutoShaderConstant pushParams(*renderer, AutoShaderConstant::ConditionCheckStack, AUTO_PARAMS, 4, params);
        // Restarted for each pass and raised only for elements that have a frame. Both passes must
        // skip the same elements, or an element would be compared with another's number.
        uint32_t counter = 0;
        for (uint32_t i = frame->mNumElements; i-- > 0;)
        {
            const AnimElement& element = frame->mElements[i];
            if (!mHiddenLayers.empty() && IsHidden(element.mLayer))
                continue;
            AnimBuild* build = nullptr;
            const BuildFrame* buildFrame = nullptr;
            ResolveElement(element, build, buildFrame);
            if (!build)
                continue;
            if (build != lastBound)
            {
                if (passes == 2)
                    build->BindTextures(*renderer, 0, 0);
                else
                    build->BindTextures(*renderer, 1, 2);
                lastBound = build;
            }
            // Pushed and popped around each element. Nothing between the two may leave the loop
            // body early, or the push would lose its pop.
            if (mEffectParamsSet)
                renderer->PushShaderConstantByName(kImageParams, 4, mEffectParams);
            if (buildFrame)
            {
                Matrix4 e, placed;
                ElementMatrix(e, element);
                Matrix4::Multiply(&placed, oriented, e);
                Matrix4 staticElement;
                // Computed under the same condition that pushes it below; without erosion it stays
                // unset.
                if (eroding)
                    Matrix4::Multiply(&staticElement, staticWorld, e);
                AutoShaderConstant pushStatic(
                    *renderer, eroding ? AutoShaderConstant::ConditionAlways : AutoShaderConstant::ConditionNever,
                    AUTO_STATIC_WORLD_MATRIX, staticElement);
                // Both ranges below are drawn with this one counter, so in the fade they count as
                // one element and neither masks the other.
                if (passes == 2)
                    renderer->SetStencilFunc(compare, counter, 0xFFFFFFFFu);
                if (build->mVertexBuffer2 != INVALID_RESOURCE_HANDLE && buildFrame->mNumVertices2 > 0)
                {
                    renderer->SetVertexBuffer(build->mVertexBuffer2);
                    renderer->DrawRangeWithWorldMatrix(placed, buildFrame->mFirstVertex2, buildFrame->mNumVertices2,
                                                       PRIMITIVE_TRIANGLES);
                }
                if (build->mVertexBuffer != INVALID_RESOURCE_HANDLE && buildFrame->mNumVertices > 0)
                {
                    renderer->SetVertexBuffer(build->mVertexBuffer);
                    renderer->DrawRangeWithWorldMatrix(placed, buildFrame->mFirstVertex, buildFrame->mNumVertices,
                                                       PRIMITIVE_TRIANGLES);
                }
                ++counter;
            }
            if (mEffectParamsSet)
                renderer->PopShaderConstantByName(kImageParams);
        }
    }
    // Stencil test and colour mask are put back for whatever is drawn next; left on, the last
    // element's counter would go on masking it.
    if (passes == 2)
        renderer->SetStencilFunc(kCompareOff, 0, 0xFFFFFFFFu);
    renderer->SetColourWriteEnabled(true);
}
