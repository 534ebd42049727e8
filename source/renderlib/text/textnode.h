#pragma once

// The scene-graph node of a text in a bitmap font: the text widget, the
// text-edit widget and the world label each own one. It keeps the text and
// its layout parameters, lays the text out again only when something that
// shapes it changed, and draws the built glyph buffers and, for editing, a
// blinking cursor. An edit field whose text is wider than its region
// scrolls so the cursor stays visible and what is shown always fits. A
// world label is drawn where the world camera sees its entity, scaled with
// the screen. The node holds references on its font and on the cursor
// texture "images/square.tex", which it loads itself when nothing has yet.
// Main thread only.

#include "renderlib/text/bitmapfontrenderer.h"
#include "renderlib/scene/scenegraphnode.h"

#include <string>

class GameRenderer;

class TextNode : public SceneGraphNode
{
public:
    TextNode(GameRenderer* renderer, const HashedString& name);
    // Releases the glyph buffers and the font and cursor texture references.
    ~TextNode() override;

    bool IsTransparent() const override { return true; }
    void Render(GameRenderer* renderer, const Matrix4& world, const RenderView& view) override;

    // The font registered under the alias. An alias that names no font is
    // refused (logged): the node then draws nothing.
    void SetFont(const HashedString& alias);
    // Lays out again only when the bytes differ; the cursor goes to the end.
    void SetString(const std::string& text);
    const std::string& GetString() const { return mText; }
    // Script anchors: 0 centre, 1 left (top), 2 right (bottom); any other
    // value is left (top). Returns the anchor stored inside the node.
    uint32_t SetHAnchor(int32_t scriptAnchor);
    uint32_t SetVAnchor(int32_t scriptAnchor);
    // A fixed region; the automatic region (the text's measured size) ends.
    void SetRegionSize(float width, float height);
    // With the automatic region and a pending layout, the whole text's
    // measured size first.
    void GetRegionSize(float& width, float& height);
    // Neither lays out again: the next change that does applies them.
    void SetHorizontalSqueeze(float squeeze) { mRenderParams.mSqueeze = squeeze; }
    uint32_t EnableWordWrap(bool on);
    bool ShowEditCursor(bool show);
    bool SetEditCursorBlink(bool visible);
    // The byte index, cut to the text's length; returns what is stored.
    uint32_t SetEditCursorPosition(uint32_t index);

    // Read by the widgets and the label component; they change the size and
    // colour through SetSize and SetColour.
    TextParams mRenderParams;
    bool mLabel = false;
    Vector3 mLabelOffset{0.0f, 0.0f, 0.0f};

    bool IsLayoutDirty() const { return mLayoutDirty; }
    // The glyphs' size and colour, seen at the next draw (both are in the
    // laid-out vertices, so either lays out again).
    void SetSize(float size)
    {
        mRenderParams.mSize = size;
        mLayoutDirty = true;
    }
    void SetColour(const PackedColour& colour)
    {
        mRenderParams.mColour = colour;
        mLayoutDirty = true;
    }
    // Whether the edit cursor is in the visible half of its blink.
    bool IsEditCursorBlinkVisible() const { return mCursorBlink; }
    // The run the last layout showed: from the first visible byte, that many bytes.
    uint32_t GetFirstVisible() const { return mFirstVisible; }
    uint32_t GetVisibleLength() const { return mVisibleLength; }
    uint32_t GetEditCursorPosition() const { return mCursorIndex; }
    ResourceHandle GetCursorTexture() const { return mCursorTexture; }
    // The matrix the last draw used for the glyphs.
    const Matrix4& GetDrawMatrix() const { return mDrawMatrix; }

private:
    void ReleaseMesh();
    void Layout(BitmapFontRenderer& fonts);
    // The unbounded width of length bytes of the text from start.
    float Width(BitmapFontRenderer& fonts, uint32_t start, uint32_t length);
    // Moves the first visible byte so the text up to the cursor fits the
    // region, and gives the longest run from there that fits.
    uint32_t Scroll(BitmapFontRenderer& fonts);
    // Bisects the lengths from fits to hi for the longest run from start
    // that fits the region, fits when none longer was seen to.
    uint32_t LongestFit(BitmapFontRenderer& fonts, uint32_t start, uint32_t fits, uint32_t hi);

    GameRenderer* mRenderer;
    bool mLayoutDirty = true;
    TextBuild mMesh;
    bool mAutomaticRegion = true;
    std::string mText;
    bool mShowCursor = false;
    bool mCursorBlink = true;
    uint32_t mCursorIndex = 0;
    uint32_t mFirstVisible = 0;
    uint32_t mVisibleLength = 0;
    ResourceHandle mCursorTexture = INVALID_RESOURCE_HANDLE;
    // The font the node holds a reference on.
    ResourceHandle mFontReference = INVALID_RESOURCE_HANDLE;
    AABB mCaretBox = AABB::Empty();
    Vector3 mCaretPosition{0.0f, 0.0f, 0.0f};
    Vector3 mCaretOffset{0.0f, 0.0f, 0.0f};
    float mCaretWidth = 0.0f;
    float mCaretHeight = 0.0f;
    Matrix4 mDrawMatrix = Matrix4::sIdentity;
    // The measured substring, kept so scrolling does not allocate per probe.
    std::string mScratch;
};
