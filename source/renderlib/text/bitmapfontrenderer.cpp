/*
 * Turns a text into glyph vertices and passes them to the renderer along two paths. DrawText lays
 * out, makes a buffer, draws it and unloads it within one call, while BuildText gives the buffers
 * to the caller, who hands them to DrawBuffer as often as needed. Both paths fill the same glyph
 * array through LayoutIntoSlots, so its contents last only until the next layout. The measuring
 * methods lay text out without writing to that array.
 */
#include "renderlib/text/bitmapfontrenderer.h"

#include "renderlib/passes/layermatrices.h"
#include "renderlib/renderer.h"
#include "renderlib/rendermanagers.h"
#include "renderlib/vertexdescription.h"

#include "systemlib/logger.h"

#include <cstring>

BitmapFontRenderer::BitmapFontRenderer(Renderer& renderer, const LayerMatrices& layers, FontManager* fonts)
    : mRenderer(&renderer), mLayers(layers), mFonts(fonts)
{
    for (uint32_t slot = 0; slot < kNumSlots; ++slot)
    {
        // Room for 4352 x 6 = 26112 vertices. A text is cut to 4351 characters of at most six
        // vertices each, so 26106 is the most a layout can write.
        mArrays[slot] = new GlyphVertex[kVerticesPerSlot];
        // The class gives this array no initial values, unlike the other slot arrays, so it is
        // filled here.
        mSlotFonts[slot] = INVALID_RESOURCE_HANDLE;
    }
    // Describes one GlyphVertex, whose size is also the stride of the buffers made below. A change
    // to that struct must be matched here.
    VertexDescription* description = new VertexDescription();
    description->AddElement(SEMANTIC_POSITION, ELEMENT_FLOAT, 3);
    description->AddElement(SEMANTIC_DIFFUSE, ELEMENT_UBYTE4_NORMAL, 4);
    description->AddElement(SEMANTIC_TEXCOORD0, ELEMENT_FLOAT, 2);
    description->AddElement(SEMANTIC_TEXCOORD0 + 1, ELEMENT_FLOAT, 4);
    mVertexDescription = mRenderer->GetVertexDescriptionManager()->Add(description);
    EffectManager* effects = mRenderer->GetEffectManager();
    mEffects[0] = effects->Load("shaders/font.vsh");
    mEffects[1] = effects->Load("shaders/font_packed.vsh");
    mEffects[2] = effects->Load("shaders/font_packed_outline.vsh");
}

BitmapFontRenderer::~BitmapFontRenderer()
{
    for (GlyphVertex* array : mArrays)
        delete[] array;
    mRenderer->GetVertexDescriptionManager()->Unload(mVertexDescription);
    for (ResourceHandle effect : mEffects)
        mRenderer->GetEffectManager()->Unload(effect);
}

const BitmapFont* BitmapFontRenderer::FontOf(ResourceHandle handle) const
{
    return mFonts ? mFonts->GetFont(handle) : nullptr;
}

// A null text counts as empty. 4351 characters pass without a warning, while 4352 or 5000 log one
// and come back as 4351.
size_t BitmapFontRenderer::TextLength(const char* text)
{
    const size_t length = text ? strlen(text) : 0;
    if (length >= MAX_NUM_CHARS)
        LogMessage(LOG_WARNING, LOG_RENDER, "A text of %zu characters is cut to its first %u", length,
                   MAX_NUM_CHARS - 1);
    return ClampTextLength(length);
}

AABB BitmapFontRenderer::Measure(ResourceHandle font, const char* text, const TextParams& params)
{
    const BitmapFont* f = FontOf(font);
    if (!f)
        return AABB({0, 0, 0}, {0, 0, 0});
    return MeasureText(*f, text, TextLength(text), params);
}

bool BitmapFontRenderer::MeasureLines(ResourceHandle font, const char* text, const TextParams& params, uint32_t limit,
                                      AABB& bounds, Vector3& origin, Vector3& caret)
{
    const BitmapFont* f = FontOf(font);
    if (!f)
        return false;
    // With a null output array the layout only measures, so glyphs already in the slots stay as
    // they are.
    const TextLayoutResult result = LayoutTextBlock(*f, text, TextLength(text), params, limit, nullptr);
    bounds = result.mBounds;
    origin = result.mOrigin;
    // The pen's y grows downwards from the top of a line. At size 10 the second line has pen y 10,
    // and adding the size gives 20, the bottom of that line.
    caret = result.mCaret + Vector3{0, params.mSize, 0};
    return true;
}

uint32_t BitmapFontRenderer::LayoutIntoSlots(const BitmapFont* font, const TextParams& params, const char* text)
{
    // Every slot is reset first, because BuildText reads all four and would otherwise make buffers
    // from the counts of an earlier text.
    for (uint32_t slot = 0; slot < kNumSlots; ++slot)
    {
        mCursors[slot] = 0;
        mSlotFonts[slot] = INVALID_RESOURCE_HANDLE;
        mSlotModes[slot] = 0;
    }
    if (!font)
        return 0;
    mSlotFonts[0] = params.mFont;
    mSlotModes[0] = font->GetMode();
    const TextLayoutResult result = LayoutTextBlock(*font, text, TextLength(text), params, 0, mArrays[0]);
    mCursors[0] = result.mNumVertices;
    return result.mNumVertices;
}

void BitmapFontRenderer::DrawText(const TextParams& params, const Vector3& position, const char* text)
{
    const BitmapFont* font = FontOf(params.mFont);
    // An empty text, one of only spaces or one clipped away writes no
    // vertex: there is nothing to draw. A font without texture draws
    // nothing either, rather than whatever texture the sampler held.
    if (!font || font->GetTexture() == INVALID_RESOURCE_HANDLE || LayoutIntoSlots(font, params, text) == 0)
        return;
    const ResourceHandle buffer =
        mRenderer->CreateVertexBuffer(BUFFER_STREAM, mCursors[0], sizeof(GlyphVertex), mArrays[0]);
    // The view's rotation undone, so the text faces the camera at the position.
    const Matrix4& view = mLayers.GetLayerMatrix(0);
    Matrix4 world = Matrix4::sIdentity;
    // The inverse of a pure rotation is its transpose, so rows and columns swap: world.m[1] takes
    // view.m[4]. The view's translation is left out, and the text's own position fills that
    // column.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            world.m[r * 4 + c] = view.m[c * 4 + r];
    world.m[3] = position.x;
    world.m[7] = position.y;
    world.m[11] = position.z;
    mRenderer->SetEffect(mEffects[0]);
    mRenderer->SetVertexDescription(mVertexDescription);
    mRenderer->SetTexture(0, font->GetTexture());
    mRenderer->SetTextureAddressMode(0, 1);
    mRenderer->SetBlendMode(3);
    mRenderer->SetVertexBuffer(buffer);
    mRenderer->DrawWithWorldMatrix(world, 0, PRIMITIVE_TRIANGLES);
    mRenderer->GetVertexBufferManager()->Unload(buffer);
}

// Overwrites every slot of out without releasing the buffers it held, so the caller must release
// those first. With a font that is not found, all slots come back with invalid handles.
void BitmapFontRenderer::BuildText(const TextParams& params, const char* text, TextBuild& out)
{
    LayoutIntoSlots(FontOf(params.mFont), params, text);
    for (uint32_t slot = 0; slot < kNumSlots; ++slot)
    {
        out.mFonts[slot] = mSlotFonts[slot];
        out.mModes[slot] = mSlotModes[slot];
        out.mBuffers[slot] = mCursors[slot] ? mRenderer->CreateVertexBuffer(BUFFER_STREAM, mCursors[slot],
                                                                            sizeof(GlyphVertex), mArrays[slot])
                                            : INVALID_RESOURCE_HANDLE;
    }
}

void BitmapFontRenderer::DrawBuffer(const Matrix4& world, ResourceHandle font, uint32_t mode, ResourceHandle buffer)
{
    // The font is looked up again at each draw, so a built text keeps only the handle and no
    // pointer to the font.
    const BitmapFont* f = FontOf(font);
    if (!f || f->GetTexture() == INVALID_RESOURCE_HANDLE || buffer == INVALID_RESOURCE_HANDLE)
        return;
    mRenderer->SetEffect(GetEffect(mode));
    mRenderer->SetTexture(0, f->GetTexture());
    mRenderer->SetTextureAddressMode(0, 1);
    mRenderer->SetVertexDescription(mVertexDescription);
    mRenderer->SetVertexBuffer(buffer);
    mRenderer->SetBlendMode(3);
    mRenderer->DrawWithWorldMatrix(world, 0, PRIMITIVE_TRIANGLES);
}
