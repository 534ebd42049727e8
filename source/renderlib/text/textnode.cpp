/*
 * Keeps a string as ready glyph buffers and draws them each frame, with an optional edit cursor.
 * Changes to the text, font, anchors, region or cursor position only mark the layout dirty, and
 * the next Render that gets past its early checks calls Layout to rebuild the buffers. With a
 * fixed region and a shown cursor, Scroll picks the run of characters that fits the width and
 * holds the cursor. The scratch string is shared by the measuring and building steps, so each step
 * fills it anew before use.
 */
#include "renderlib/text/textnode.h"

#include "renderlib/passes/gamerenderer.h"
#include "renderlib/scene/quadbatch.h"
#include "renderlib/rendermanagers.h"
#include "renderlib/passes/uirenderer.h"

#include "systemlib/assert.h"
#include "systemlib/logger.h"

#include <algorithm>
#include <cstring>

namespace
{
const char* const kCursorTexture = "images/square.tex";
} // namespace

TextNode::TextNode(GameRenderer* renderer, const HashedString& name) : SceneGraphNode(name), mRenderer(renderer)
{
    mRenderParams.mHAlign = TEXT_HALIGN_CENTRE;
    mRenderParams.mVAlign = TEXT_VALIGN_CENTRE;
}

// The managers are reached through the renderer, so the node must be destroyed while the renderer
// still exists.
TextNode::~TextNode()
{
    ReleaseMesh();
    if (mCursorTexture != INVALID_RESOURCE_HANDLE)
        if (TextureManager* textures = mRenderer->GetTextureManager())
            textures->Unload(mCursorTexture);
    if (mFontReference != INVALID_RESOURCE_HANDLE)
        if (FontManager* fonts = mRenderer->GetFontManager())
            fonts->Unload(mFontReference);
}

void TextNode::ReleaseMesh()
{
    VertexBufferManager* buffers = mRenderer->GetVertexBufferManager();
    for (ResourceHandle& buffer : mMesh.mBuffers)
    {
        if (buffer != INVALID_RESOURCE_HANDLE && buffers)
            buffers->Unload(buffer);
        // Resetting the handle keeps a second call from unloading the buffer twice, and tells
        // Render that the slot holds nothing to draw.
        buffer = INVALID_RESOURCE_HANDLE;
    }
}

void TextNode::SetFont(const HashedString& alias)
{
    FontManager* fonts = mRenderer->GetFontManager();
    const ResourceHandle font = fonts ? fonts->GetFontHandle(alias) : INVALID_RESOURCE_HANDLE;
    mLayoutDirty = true;
    // The new reference is taken before the old one is dropped. If the alias names the font
    // already in use, its count therefore never falls to zero in between.
    if (font != INVALID_RESOURCE_HANDLE)
        fonts->AddRef(font);
    if (mFontReference != INVALID_RESOURCE_HANDLE)
        fonts->Unload(mFontReference);
    mFontReference = font;
    mRenderParams.mFont = font;
    // A script names the alias: one that names nothing leaves the node blank.
    if (VREFUSE(mRenderParams.mFont != INVALID_RESOURCE_HANDLE))
        LogMessage(LOG_WARNING, LOG_RENDER, "TextNode: no font is registered as 0x%x (%s)", alias.GetHash(),
                   alias.GetText());
    if (mCursorTexture != INVALID_RESOURCE_HANDLE)
        return;
    // Whoever needs the cursor texture first loads it; later users share it.
    if (TextureManager* textures = mRenderer->GetTextureManager())
    {
        // Either way the node ends up holding one reference, which the destructor gives back.
        mCursorTexture = textures->Find(kCursorTexture);
        if (mCursorTexture != INVALID_RESOURCE_HANDLE)
            textures->AddRef(mCursorTexture);
        else
            mCursorTexture = textures->Load(kCursorTexture);
    }
    if (VREFUSE(mCursorTexture != INVALID_RESOURCE_HANDLE))
        LogMessage(LOG_WARNING, LOG_RENDER, "TextNode: no edit cursor without %s", kCursorTexture);
}

// The cursor jumps to the end on every call, even when the text is unchanged. The text is stored
// first because the cursor is clamped to the length of mText.
void TextNode::SetString(const std::string& text)
{
    if (text != mText)
        mLayoutDirty = true;
    mText = text;
    SetEditCursorPosition(static_cast<uint32_t>(std::min<size_t>(mText.size(), UINT32_MAX)));
}

// Script anchors are numbered differently from TextHAlign and must be translated: 0 is centre (2),
// 2 is right (1), and any other value, negative ones included, is left (0).
uint32_t TextNode::SetHAnchor(int32_t scriptAnchor)
{
    const uint32_t anchor = scriptAnchor == 0   ? uint32_t(TEXT_HALIGN_CENTRE)
                            : scriptAnchor == 2 ? uint32_t(TEXT_HALIGN_RIGHT)
                                                : uint32_t(TEXT_HALIGN_LEFT);
    if (anchor != mRenderParams.mHAlign)
        mLayoutDirty = true;
    mRenderParams.mHAlign = anchor;
    return anchor;
}

// The same translation for the vertical axis: 0 is centre, 2 is bottom, anything else is top.
uint32_t TextNode::SetVAnchor(int32_t scriptAnchor)
{
    const uint32_t anchor = scriptAnchor == 0   ? uint32_t(TEXT_VALIGN_CENTRE)
                            : scriptAnchor == 2 ? uint32_t(TEXT_VALIGN_BOTTOM)
                                                : uint32_t(TEXT_VALIGN_TOP);
    if (anchor != mRenderParams.mVAlign)
        mLayoutDirty = true;
    mRenderParams.mVAlign = anchor;
    return anchor;
}

void TextNode::SetRegionSize(float width, float height)
{
    mRenderParams.mRegionWidth = width;
    mRenderParams.mRegionHeight = height;
    mAutomaticRegion = false;
    mLayoutDirty = true;
}

void TextNode::GetRegionSize(float& width, float& height)
{
    BitmapFontRenderer* fonts = mRenderer->GetBitmapFontRenderer();
    // While the layout is dirty, the stored size of an automatic region belongs to the previous
    // text, so the current one is measured here. The dirty flag stays set, since the glyph buffers
    // still have to be rebuilt.
    if (mAutomaticRegion && mLayoutDirty && fonts)
    {
        TextParams unbounded = mRenderParams;
        unbounded.mRegionWidth = unbounded.mRegionHeight = FLT_MAX;
        const AABB box = fonts->Measure(mRenderParams.mFont, mText.c_str(), unbounded);
        mRenderParams.mRegionWidth = box.max.x - box.min.x;
        mRenderParams.mRegionHeight = box.max.y - box.min.y;
    }
    width = mRenderParams.mRegionWidth;
    height = mRenderParams.mRegionHeight;
}

uint32_t TextNode::EnableWordWrap(bool on)
{
    mRenderParams.mOverflowMode = on ? TEXT_OVERFLOW_WRAP_WORD : TEXT_OVERFLOW_CLIP;
    return mRenderParams.mOverflowMode;
}

bool TextNode::ShowEditCursor(bool show)
{
    // Showing the cursor turns on scrolling in a fixed region and the measuring of the caret, so
    // switching it calls for a new layout.
    if (show != mShowCursor)
        mLayoutDirty = true;
    mShowCursor = show;
    return show;
}

// Render reads this flag directly when it draws the cursor, so blinking never costs a layout.
bool TextNode::SetEditCursorBlink(bool visible)
{
    mCursorBlink = visible;
    return visible;
}

uint32_t TextNode::SetEditCursorPosition(uint32_t index)
{
    const uint32_t length = static_cast<uint32_t>(std::min<size_t>(mText.size(), UINT32_MAX));
    // The length itself is a valid index and means after the last character: in a text of 5, index
    // 9 becomes 5.
    const uint32_t cursor = std::min(index, length);
    if (cursor != mCursorIndex)
        mLayoutDirty = true;
    mCursorIndex = cursor;
    return cursor;
}

// Measures without a region because in clip mode glyphs that do not fit are dropped, and the
// result could then never show that a run is too wide. The start must not lie beyond the end of
// the text, or assign throws.
float TextNode::Width(BitmapFontRenderer& fonts, uint32_t start, uint32_t length)
{
    mScratch.assign(mText, start, length);
    TextParams unbounded = mRenderParams;
    unbounded.mRegionWidth = unbounded.mRegionHeight = FLT_MAX;
    const AABB box = fonts.Measure(mRenderParams.mFont, mScratch.c_str(), unbounded);
    return box.max.x - box.min.x;
}

// Moves mFirstVisible if the cursor would fall outside the region and returns how many characters
// to show from there. Layout must have clamped mFirstVisible to the cursor first, as C -
// mFirstVisible is unsigned.
uint32_t TextNode::Scroll(BitmapFontRenderer& fonts)
{
    const float W = mRenderParams.mRegionWidth;
    const uint32_t C = mCursorIndex, L = static_cast<uint32_t>(mText.size());
    // The smallest start from which the text up to the cursor fits (the
    // empty run at the cursor always does).
    if (Width(fonts, mFirstVisible, C - mFirstVisible) > W)
    {
        // With characters 10 wide, W = 50 and the cursor at 8, starts 4, 2 and 3 are tried: 40
        // fits, 60 does not, 50 does, so the text begins at 3.
        uint32_t lo = mFirstVisible, hi = C;
        while (lo < hi)
        {
            const uint32_t mid = lo + (hi - lo) / 2;
            if (Width(fonts, mid, C - mid) > W)
                lo = mid + 1;
            else
                hi = mid;
        }
        mFirstVisible = lo;
    }
    // The longest run from there that fits: the bisection keeps the longest
    // length that was seen to fit, so it never ends on one that does not.
    const uint32_t S = mFirstVisible;
    uint32_t fits = C - S;
    // A run's box only grows as the run does, so the longest run that fits
    // is found by stepping out from the cursor in runs about as long as the
    // shown text, bisecting only the last step: the same length that
    // measuring the whole rest of the text, then bisecting over it, finds.
    // Not so with the line break escape "|N": a run ending between its two
    // characters draws the bar that the longer run replaces with a break.
    if (mText.find("|N", S) == std::string::npos)
    {
        uint32_t hi = L - S;
        // With characters 10 wide, W = 50, S = 0 and the cursor at 2, runs of 3 and 5 fit and 9
        // does not. That leaves 5 to 8 for the bisection, which ends on 5.
        for (uint32_t step = 1; fits < hi; step *= 2)
        {
            const uint32_t probe = std::min(hi, fits + step);
            if (Width(fonts, S, probe) > W)
            {
                hi = probe - 1;
                break;
            }
            fits = probe;
        }
        return LongestFit(fonts, S, fits, hi);
    }
    // Here the whole rest is tried first. Once it proves too wide it is ruled out, so the
    // bisection stops one character short of it.
    if (Width(fonts, S, L - S) <= W)
        return L - S;
    return LongestFit(fonts, S, fits, L - S - 1);
}

// Expects that a run of fits characters fits and that fits is not above hi, and returns a length
// between the two.
uint32_t TextNode::LongestFit(BitmapFontRenderer& fonts, uint32_t start, uint32_t fits, uint32_t hi)
{
    const float W = mRenderParams.mRegionWidth;
    while (fits < hi)
    {
        // Rounds up so that each pass makes progress: with fits 5 and hi 6, rounding down would
        // give 5 again and the loop would never end.
        const uint32_t mid = fits + (hi - fits + 1) / 2;
        if (Width(fonts, start, mid) > W)
            hi = mid - 1;
        else
            fits = mid;
    }
    return fits;
}

void TextNode::Layout(BitmapFontRenderer& fonts)
{
    // The old buffers go first because BuildText overwrites their handles, and because an empty
    // visible run must leave no old glyphs behind.
    ReleaseMesh();
    const uint32_t length = static_cast<uint32_t>(mText.size());
    // A shorter text or a cursor moved back can leave the old start too far on. Clamping brings
    // the cursor back into view and keeps the start within the string.
    mFirstVisible = std::min({mFirstVisible, mCursorIndex, length});
    uint32_t visible = length - mFirstVisible;
    // An automatic region grows with its text and never scrolls. Only a fixed region with a shown
    // cursor does.
    if (mAutomaticRegion)
    {
        // An empty text measures as its empty line, so the region is never unbounded.
        mRenderParams.mRegionWidth = mRenderParams.mRegionHeight = FLT_MAX;
        mScratch.assign(mText, mFirstVisible, visible);
        const AABB box = fonts.Measure(mRenderParams.mFont, mScratch.c_str(), mRenderParams);
        mRenderParams.mRegionWidth = box.max.x - box.min.x;
        mRenderParams.mRegionHeight = box.max.y - box.min.y;
    }
    else if (mShowCursor && visible > 0)
        visible = Scroll(fonts);
    mVisibleLength = visible;
    if (visible > 0)
    {
        mScratch.assign(mText, mFirstVisible, visible);
        fonts.BuildText(mRenderParams, mScratch.c_str(), mMesh);
    }
    if (mShowCursor)
    {
        // The caret index counts from the first visible character: with the start at 3 and the
        // cursor at 8, n is 5 and the caret follows the character with index 4 of the shown run.
        const uint32_t n = mCursorIndex > mFirstVisible ? mCursorIndex - mFirstVisible : 0;
        mScratch.assign(mText, mFirstVisible, n);
        fonts.MeasureLines(mRenderParams.mFont, mScratch.c_str(), mRenderParams, n, mCaretBox, mCaretPosition,
                           mCaretOffset);
        mCaretWidth = mRenderParams.mSize * 0.1f;
        mCaretHeight = mRenderParams.mSize;
    }
    mLayoutDirty = false;
}

void TextNode::Render(GameRenderer* renderer, const Matrix4& world, const RenderView& view)
{
    UIRenderer* ui = renderer->GetUIRenderer();
    BitmapFontRenderer* fonts = renderer->GetBitmapFontRenderer();
    if (renderer->GetRenderPass() != RENDER_PASS_NORMAL || mRenderParams.mFont == INVALID_RESOURCE_HANDLE || !ui ||
        !fonts || (mText.empty() && !mShowCursor))
        return;
    // Glyphs draw straight away: what the batch holds goes first.
    QuadBatch* batch = ui->GetQuadBatch();
    batch->Flush();
    if (mLayoutDirty)
        Layout(*fonts);

    // Read after Layout, which may just have resized an automatic region.
    const float W = mRenderParams.mRegionWidth, H = mRenderParams.mRegionHeight;
    const float sw = static_cast<float>(renderer->GetBackBufferWidth());
    const float sh = static_cast<float>(renderer->GetBackBufferHeight());
    Matrix4 centre;
    // Puts the middle of the region on the node's position: a region of 200 x 40 moves by -100 and
    // -20.
    Matrix4::Translation(&centre, -W * 0.5f, -H * 0.5f, 0.0f);
    Matrix4& M = mDrawMatrix;
    if (mLabel)
    {
        // Where the world camera (the default layer's matrices) sees the entity.
        const Vector3 p = Vector3{world.m[3], world.m[7], world.m[11]} + mLabelOffset;
        const Matrix4 pv =
            renderer->GetMatrixOfLayer(RENDER_LAYER_DEFAULT, 1) * renderer->GetMatrixOfLayer(RENDER_LAYER_DEFAULT, 0);
        Vector4 c;
        Matrix4::TransformVector4(&c, pv, Vector4(p.x, p.y, p.z, 1.0f));
        const float nx = c.x / c.w, ny = c.y / c.w;
        // Labels scale with the back buffer relative to 1280 x 720, and the smaller ratio wins:
        // 2560 x 1080 gives 2 and 1.5, so 1.5 is used.
        const float s = std::min(sw / 1280.0f, sh / 720.0f);
        Matrix4 at, scale;
        // Maps -1..1 to pixels: on a width of 1920, nx = 0 lands at 960 and nx = 1 at 1920.
        Matrix4::Translation(&at, (nx * 0.5f + 0.5f) * sw, (ny * 0.5f + 0.5f) * sh, 0.0f);
        Matrix4::Scale(&scale, s, s, s);
        // Applied from right to left: centre the region, scale it, then move it. Scaling last
        // would also multiply the screen position.
        M = at * scale * centre;
    }
    else
        M = world * centre;

    // The upper-left and lower-right corners in pixels, with y going up. The node is skipped when
    // they show it wholly past one side, such as a left edge at 1300 on a width of 1280.
    Vector4 c1, c2;
    Matrix4::TransformVector4(&c1, M, Vector4(0.0f, H, 0.0f, 1.0f));
    Matrix4::TransformVector4(&c2, M, Vector4(W, 0.0f, 0.0f, 1.0f));
    if (c1.x / c1.w > sw || c2.x / c2.w < 0.0f || c1.y / c1.w < 0.0f || c2.y / c2.w > sh)
        return;

    for (uint32_t slot = 0; slot < TextBuild::kNumSlots; ++slot)
        if (mMesh.mFonts[slot] != INVALID_RESOURCE_HANDLE && mMesh.mBuffers[slot] != INVALID_RESOURCE_HANDLE)
            fonts->DrawBuffer(M, mMesh.mFonts[slot], mMesh.mModes[slot], mMesh.mBuffers[slot]);

    if (mShowCursor && mCursorBlink && mCursorTexture != INVALID_RESOURCE_HANDLE)
    {
        batch->SetEffect(ui->GetEffect());
        batch->SetTexture(0, mCursorTexture);
        batch->SetParams2(0.0f, 1.0f);
        // Layout y goes down and the drawing's y goes up, hence the minus sign.
        const Vector3 q = mCaretPosition + Vector3{mCaretOffset.x, -mCaretOffset.y, mCaretOffset.z};
        Matrix4 caret;
        Matrix4::Scale(&caret, mCaretWidth, mCaretHeight, 1.0f);
        // Written straight into the translation column, so the caret's width and height do not
        // scale its position.
        caret.m[3] = q.x;
        // Raised from the bottom of the cell to its middle: for a first line at the top of a
        // region 40 high, size 10, q.y is 30 and the quad sits at 35.
        caret.m[7] = q.y + mCaretHeight * 0.5f;
        caret.m[11] = q.z;
        batch->AddQuad(M * caret, PackedColour(255, 255, 255, 255), 0.0f, 0.0f, 1.0f, 1.0f);
    }
}
