/*
 * Collects debug lines, triangles and texts in three lists and turns them into draws when the
 * matching render method is called. The add methods pass through Fits, which enforces the
 * capacities. Lines and triangles are copied into vertex arrays that keep their memory between
 * frames, then uploaded to a stream buffer made for that one draw. Texts go to the bitmap font
 * renderer instead, and stay listed until Clear, which has to run between frames or the old texts
 * are drawn again.
 */
#include "renderlib/passes/debugrenderer.h"

#include "renderlib/text/bitmapfont.h"
#include "renderlib/text/bitmapfontrenderer.h"
#include "renderlib/renderer.h"
#include "renderlib/rendermanagers.h"
#include "renderlib/vertexdescription.h"

#include "systemlib/logger.h"

DebugRenderer::DebugRenderer(Renderer& renderer, FontManager* fonts, BitmapFontRenderer* text)
    : mRenderer(&renderer), mFonts(fonts), mText(text)
{
    VertexDescription* lines = new VertexDescription();
    // Elements must follow the order and sizes of DebugLineVertex: 12 bytes of position and 4 of
    // colour make its 16.
    lines->AddElement(SEMANTIC_POSITION, ELEMENT_FLOAT, 3);
    lines->AddElement(SEMANTIC_DIFFUSE, ELEMENT_UBYTE4_NORMAL, 4);
    mLineDescription = mRenderer->GetVertexDescriptionManager()->Add(lines);
    VertexDescription* triangles = new VertexDescription();
    // Matches DebugTriangleVertex: 12 bytes of position, 4 of colour and 8 of texture coordinates
    // make 24.
    triangles->AddElement(SEMANTIC_POSITION, ELEMENT_FLOAT, 3);
    triangles->AddElement(SEMANTIC_DIFFUSE, ELEMENT_UBYTE4_NORMAL, 4);
    triangles->AddElement(SEMANTIC_TEXCOORD0, ELEMENT_FLOAT, 2);
    mTriangleDescription = mRenderer->GetVertexDescriptionManager()->Add(triangles);
    mLineEffect = mRenderer->GetEffectManager()->Load("shaders/debug_line.vsh");
    mTriangleEffect = mRenderer->GetEffectManager()->Load("shaders/debug_tri.vsh");
    mCircleTexture = mRenderer->GetTextureManager()->Load("images/circle.tex");
    mSquareTexture = mRenderer->GetTextureManager()->Load("images/square.tex");
    // Room for a full list in one texture, 8192 * 3 = 24576 vertices, so filling the array never
    // reallocates.
    mScratch.reserve(kMaxTriangles * 3);
}

DebugRenderer::~DebugRenderer()
{
    // The destructor skips invalid handles, so a resource that did not load is not unloaded.
    for (ResourceHandle texture : {mCircleTexture, mSquareTexture})
        if (texture != INVALID_RESOURCE_HANDLE)
            mRenderer->GetTextureManager()->Unload(texture);
    for (ResourceHandle description : {mLineDescription, mTriangleDescription})
        if (description != INVALID_RESOURCE_HANDLE)
            mRenderer->GetVertexDescriptionManager()->Unload(description);
    for (ResourceHandle effect : {mLineEffect, mTriangleEffect})
        if (effect != INVALID_RESOURCE_HANDLE)
            mRenderer->GetEffectManager()->Unload(effect);
}

bool DebugRenderer::Fits(size_t size, size_t count, uint32_t capacity, const char* what)
{
    // The whole request must fit: with 8191 triangles listed, a circle needs 8193 places and is
    // refused, while a single triangle still goes in.
    if (size + count <= capacity)
        return true;
    // The three lists share this flag, so once lines have been refused, a refused text or triangle
    // stays silent until Clear.
    if (!mRefusalLogged)
        LogMessage(LOG_WARNING, LOG_RENDER, "DebugRenderer: more than %u %s in one frame; the rest are not drawn",
                   capacity, what);
    mRefusalLogged = true;
    return false;
}

bool DebugRenderer::AddLine(const DebugLine& line)
{
    if (!Fits(mLines.size(), 1, kMaxLines, "lines"))
        return false;
    mLines.push_back(line);
    return true;
}

bool DebugRenderer::AddString(const DebugString& text)
{
    if (!Fits(mStrings.size(), 1, kMaxStrings, "texts"))
        return false;
    mStrings.push_back(text);
    return true;
}

bool DebugRenderer::AddTriangle(const DebugTriangle& triangle)
{
    if (!Fits(mTriangles.size(), 1, kMaxTriangles, "triangles"))
        return false;
    DebugTriangle copy = triangle;
    const float uvs[3][2] = {{0, 1}, {1, 1}, {0, 0}};
    for (int i = 0; i < 3; ++i)
    {
        copy.mCorners[i].u = uvs[i][0];
        copy.mCorners[i].v = uvs[i][1];
    }
    copy.mTexture = mSquareTexture;
    mTriangles.push_back(copy);
    return true;
}

bool DebugRenderer::AddCircle(float x, float y, float z, float radius, PackedColour colour, const Vector3& normal,
                              const Vector3& reference)
{
    if (!Fits(mTriangles.size(), 2, kMaxTriangles, "triangles"))
        return false;
    // U and V span the plane at right angles to the normal. Normal (0, 0, 1) and reference (0, 1,
    // 0) give U = (-1, 0, 0) and V = (0, 1, 0). Parallel vectors would give a zero cross product,
    // which has no direction to normalise.
    const Vector3 U = Vector3::Normalised(Vector3::Cross(normal, reference));
    const Vector3 V = Vector3::Normalised(Vector3::Cross(U, normal));
    const Vector3 c{x, y, z};
    const Vector3 u = U * radius, v = V * radius;
    // With those axes, radius 2 and the centre at the origin, p0 to p3 are (-2, -2, 0), (-2, 2,
    // 0), (2, -2, 0) and (2, 2, 0). The two triangles share the edge p1 to p2 with equal texture
    // coordinates there, so the image runs on across it.
    const Vector3 p0 = c + u - v, p1 = c + u + v, p2 = c - u - v, p3 = c - u + v;
    DebugTriangle first{{{p0, 0, 1}, {p1, 1, 1}, {p2, 0, 0}}, colour, mCircleTexture};
    DebugTriangle second{{{p1, 1, 1}, {p3, 1, 0}, {p2, 0, 0}}, colour, mCircleTexture};
    mTriangles.push_back(first);
    mTriangles.push_back(second);
    return true;
}

void DebugRenderer::RenderLines()
{
    if (mLines.empty())
        return;
    mLineVertices.clear();
    for (const DebugLine& line : mLines)
    {
        mLineVertices.push_back({line.mStart.x, line.mStart.y, line.mStart.z, line.mColour});
        mLineVertices.push_back({line.mEnd.x, line.mEnd.y, line.mEnd.z, line.mColour});
    }
    // Released at once: the deferred release keeps it for this frame's draw.
    const ResourceHandle buffer = mRenderer->CreateVertexBuffer(
        BUFFER_STREAM, static_cast<uint32_t>(mLineVertices.size()), sizeof(DebugLineVertex), mLineVertices.data());
    mRenderer->SetVertexBuffer(buffer);
    mRenderer->SetVertexDescription(mLineDescription);
    mRenderer->SetEffect(mLineEffect);
    // The vertices are drawn with an identity world matrix, so the points are used as they were
    // added.
    mRenderer->DrawWithWorldMatrix(Matrix4::sIdentity, 0, PRIMITIVE_LINES);
    mRenderer->GetVertexBufferManager()->Unload(buffer);
    mLines.clear();
}

// Draws what mScratch holds and empties it for the next run. The effect is not set here:
// RenderTriangles must have set it. count must not exceed the size of mScratch, from which the
// buffer is filled.
void DebugRenderer::FlushTriangles(uint32_t count, ResourceHandle texture)
{
    if (count == 0)
        return;
    const ResourceHandle buffer =
        mRenderer->CreateVertexBuffer(BUFFER_STREAM, count, sizeof(DebugTriangleVertex), mScratch.data());
    mRenderer->SetVertexBuffer(buffer);
    mRenderer->SetVertexDescription(mTriangleDescription);
    mRenderer->SetTexture(0, texture);
    mRenderer->DrawWithWorldMatrix(Matrix4::sIdentity, 0, PRIMITIVE_TRIANGLES);
    mRenderer->GetVertexBufferManager()->Unload(buffer);
    mScratch.clear();
}

void DebugRenderer::RenderTriangles()
{
    if (mTriangles.empty())
        return;
    mRenderer->SetEffect(mTriangleEffect);
    ResourceHandle current = INVALID_RESOURCE_HANDLE;
    bool first = true;
    mScratch.clear();
    for (const DebugTriangle& triangle : mTriangles)
    {
        // A change of texture ends a run. Textures A, A, B, A give three draws of 6, 3 and 3
        // vertices, as the list is not sorted. On the first triangle the scratch array is empty
        // and the flush returns at once.
        if (first || triangle.mTexture != current)
        {
            FlushTriangles(static_cast<uint32_t>(mScratch.size()), current);
            current = triangle.mTexture;
            first = false;
        }
        for (const DebugTriangleCorner& corner : triangle.mCorners)
            mScratch.push_back(
                {corner.mPosition.x, corner.mPosition.y, corner.mPosition.z, triangle.mColour, corner.u, corner.v});
    }
    // The last run has no texture change after it, so it is drawn here.
    FlushTriangles(static_cast<uint32_t>(mScratch.size()), current);
    mTriangles.clear();
}

void DebugRenderer::RenderStrings()
{
    FontManager* fonts = mFonts;
    BitmapFontRenderer* text = mText;
    if (mStrings.empty() || !fonts || !text)
        return;
    const ResourceHandle small = fonts->GetFontHandle(HashedString("stint-small"));
    const ResourceHandle large = fonts->GetFontHandle(HashedString("stint-ucr"));
    // Both fonts must be present, even if the listed texts would use only one.
    if (small == INVALID_RESOURCE_HANDLE || large == INVALID_RESOURCE_HANDLE)
        return;
    // Alignment and move per anchor code: 0 centre, 1 left / top, 2 right / bottom.
    const uint32_t hAlign[4] = {TEXT_HALIGN_CENTRE, TEXT_HALIGN_LEFT, TEXT_HALIGN_RIGHT, TEXT_HALIGN_LEFT};
    const uint32_t vAlign[4] = {TEXT_VALIGN_CENTRE, TEXT_VALIGN_TOP, TEXT_VALIGN_BOTTOM, TEXT_VALIGN_TOP};
    const float hMove[4] = {-0.5f, 0.0f, -1.0f, 0.0f};
    const float vMove[4] = {-0.5f, -1.0f, 0.0f, 0.0f};
    for (const DebugString& record : mStrings)
    {
        // Codes of 3 and above share the last table entry, which keeps the index within the four
        // elements.
        const uint32_t h = record.mHAnchor < 3 ? record.mHAnchor : 3;
        const uint32_t v = record.mVAnchor < 3 ? record.mVAnchor : 3;
        TextParams params;
        // Size 20 itself already takes the large font.
        params.mFont = record.mSize < 20.0f ? small : large;
        params.mSize = record.mSize;
        params.mHAlign = hAlign[h];
        params.mVAlign = vAlign[v];
        // Measured first because the region and the shift both come from the text's own size.
        const AABB box = text->Measure(params.mFont, record.mText.c_str(), params);
        const float width = box.max.x - box.min.x, height = box.max.y - box.min.y;
        params.mRegionWidth = width;
        params.mRegionHeight = height;
        // For a text 100 wide and 20 high at (200, 300), codes 0, 0 give (150, 290), codes 1, 1
        // give (200, 280), codes 2, 2 give (100, 300) and higher codes leave the point as it is.
        const Vector3 at{record.x + width * hMove[h], record.y + height * vMove[v], record.z};
        text->DrawText(params, at, record.mText.c_str());
    }
}

void DebugRenderer::Clear()
{
    mTriangles.clear();
    mLines.clear();
    mStrings.clear();
    mRefusalLogged = false;
}
