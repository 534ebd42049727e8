#pragma once

// Draws text with bitmap fonts: lays a text out (textlayout.h) into one of
// its glyph arrays and either draws it at once or hands it back as vertex
// buffers for the caller to draw every frame. Owned by the game renderer.
// Texts of MAX_NUM_CHARS characters or more are cut to what the arrays
// hold, with a warning: they come from players typing and from scripts.
// Main thread only.

#include "renderlib/text/bitmapfont.h"
#include "renderlib/text/textlayout.h"

#include "mathlib/matrix4.h"
#include "systemlib/polymorphicbase.h"

class LayerMatrices;
class Renderer;

// The vertex buffers of a built text, one set per slot; a slot without
// glyphs has the buffer INVALID_RESOURCE_HANDLE. The caller owns the
// buffers and releases them.
struct TextBuild
{
    static constexpr uint32_t kNumSlots = 4;
    ResourceHandle mFonts[kNumSlots] = {INVALID_RESOURCE_HANDLE, INVALID_RESOURCE_HANDLE, INVALID_RESOURCE_HANDLE,
                                        INVALID_RESOURCE_HANDLE};
    ResourceHandle mBuffers[kNumSlots] = {INVALID_RESOURCE_HANDLE, INVALID_RESOURCE_HANDLE, INVALID_RESOURCE_HANDLE,
                                          INVALID_RESOURCE_HANDLE};
    uint32_t mModes[kNumSlots] = {0, 0, 0, 0};
};

class BitmapFontRenderer : public PolymorphicBase
{
public:
    static constexpr uint32_t kNumSlots = TextBuild::kNumSlots;
    static constexpr uint32_t kVerticesPerSlot = MAX_NUM_CHARS * 6;

    // Makes the glyph arrays, registers the glyph layout and loads
    // "shaders/font.vsh", "shaders/font_packed.vsh" and
    // "shaders/font_packed_outline.vsh" (font modes 0, 1, 2).
    // The renderer draws; the layer matrices place screen texts.
    BitmapFontRenderer(Renderer& renderer, const LayerMatrices& layers, FontManager* fonts);
    ~BitmapFontRenderer() override;
    BitmapFontRenderer(const BitmapFontRenderer&) = delete;
    BitmapFontRenderer& operator=(const BitmapFontRenderer&) = delete;

    // The box of the text (MeasureText); an empty box at (0, 0, 0) for a
    // font handle that names no font.
    AABB Measure(ResourceHandle font, const char* text, const TextParams& params);
    // The text laid out as drawn, with the caret after the characters whose
    // index is below limit; the caret's y has the size added, so origin +
    // (caret x, -caret y, caret z) is the lower-left corner of the cell at
    // the caret. False (nothing written) for a handle that names no font.
    bool MeasureLines(ResourceHandle font, const char* text, const TextParams& params, uint32_t limit, AABB& bounds,
                      Vector3& origin, Vector3& caret);
    // Lays the text out and draws it at once at the position, facing the
    // camera of the top layer, with "shaders/font.vsh". Nothing is drawn for
    // a handle that names no font, a font without texture, or a text that
    // places no glyph.
    void DrawText(const TextParams& params, const Vector3& position, const char* text);
    // Lays the text out and makes a vertex buffer per slot that got glyphs.
    void BuildText(const TextParams& params, const char* text, TextBuild& out);
    // Draws one built buffer with the effect of the font's mode and the world
    // matrix; nothing for a font without texture or an invalid buffer.
    void DrawBuffer(const Matrix4& world, ResourceHandle font, uint32_t mode, ResourceHandle buffer);

    ResourceHandle GetVertexDescription() const { return mVertexDescription; }
    ResourceHandle GetEffect(uint32_t mode) const { return mode < 3 ? mEffects[mode] : INVALID_RESOURCE_HANDLE; }
    FontManager* GetFontManager() const { return mFonts; }

private:
    // Lays the text out into slot 0 with the params' font; the vertices
    // written there. Null font: nothing.
    uint32_t LayoutIntoSlots(const BitmapFont* font, const TextParams& params, const char* text);
    const BitmapFont* FontOf(ResourceHandle handle) const;
    // The text's length, cut (with a warning) to what a layout takes.
    static size_t TextLength(const char* text);

    GlyphVertex* mArrays[kNumSlots] = {};
    uint32_t mCursors[kNumSlots] = {};
    ResourceHandle mSlotFonts[kNumSlots];
    uint32_t mSlotModes[kNumSlots] = {};
    Renderer* mRenderer;
    const LayerMatrices& mLayers;
    FontManager* mFonts;
    ResourceHandle mVertexDescription = INVALID_RESOURCE_HANDLE;
    ResourceHandle mEffects[3] = {INVALID_RESOURCE_HANDLE, INVALID_RESOURCE_HANDLE, INVALID_RESOURCE_HANDLE};
};
