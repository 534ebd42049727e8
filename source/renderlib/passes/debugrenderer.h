#pragma once

// Debug shapes and texts of one render layer, collected during a frame and
// drawn in one go: lines in one LINES draw, textured triangles in one draw
// per run of equal texture (in the order they were added), then the texts
// with the bitmap font renderer. The game renderer owns one for the world
// debug layer and one for the front-end debug layer. Each list has a fixed
// capacity: what goes past it is refused, with one log line per frame.
// Main thread only.

#include "renderlib/packedcolour.h"

#include "mathlib/vector.h"
#include "systemlib/resourcemanager.h"

#include <cstdint>
#include <string>
#include <vector>

class BitmapFontRenderer;
class FontManager;
class Renderer;

struct DebugLine
{
    Vector3 mStart;
    Vector3 mEnd;
    PackedColour mColour;
};

struct DebugTriangleCorner
{
    Vector3 mPosition;
    float u = 0.0f, v = 0.0f;
};

struct DebugTriangle
{
    DebugTriangleCorner mCorners[3];
    PackedColour mColour;
    ResourceHandle mTexture = INVALID_RESOURCE_HANDLE;
};

// Anchor codes per axis: 0 centres the text on the point, 1 puts its left
// (top) edge there, 2 its right (bottom) edge; other codes are 1 without
// the vertical move.
struct DebugString
{
    std::string mText;
    float x = 0.0f, y = 0.0f, z = 0.0f;
    // The line height handed to the font renderer.
    float mSize = 16.0f;
    uint32_t mHAnchor = 1;
    uint32_t mVAnchor = 1;
};

// The vertices drawn: 16 and 24 bytes.
struct DebugLineVertex
{
    float x, y, z;
    PackedColour colour;
};
static_assert(sizeof(DebugLineVertex) == 16, "a debug line vertex is 16 bytes");
struct DebugTriangleVertex
{
    float x, y, z;
    PackedColour colour;
    float u, v;
};
static_assert(sizeof(DebugTriangleVertex) == 24, "a debug triangle vertex is 24 bytes");

class DebugRenderer
{
public:
    static constexpr uint32_t kMaxTriangles = 8192;
    static constexpr uint32_t kMaxLines = 65536;
    static constexpr uint32_t kMaxStrings = 1024;

    // Registers the two vertex layouts and loads "shaders/debug_line.vsh",
    // "shaders/debug_tri.vsh", "images/circle.tex" and "images/square.tex".
    // The texts are drawn with the fonts and the font renderer (either may
    // be null: no texts).
    DebugRenderer(Renderer& renderer, FontManager* fonts, BitmapFontRenderer* text);
    // Gives every resource back.
    ~DebugRenderer();
    DebugRenderer(const DebugRenderer&) = delete;
    DebugRenderer& operator=(const DebugRenderer&) = delete;

    // False when the list is full (the record is refused).
    bool AddLine(const DebugLine& line);
    bool AddString(const DebugString& text);
    // The corners' texture coordinates become (0, 1), (1, 1), (0, 0) and the
    // texture the square one, whatever the argument held.
    bool AddTriangle(const DebugTriangle& triangle);
    // A square of side 2 x radius about the centre, at right angles to the
    // normal, showing the circle texture: two triangles. reference must not
    // be parallel to normal. Refused whole when the two do not fit.
    bool AddCircle(float x, float y, float z, float radius, PackedColour colour, const Vector3& normal,
                   const Vector3& reference);

    // Draw one list each with the state in force, inside the top layer's
    // matrices; lines and triangles are emptied by their draw, strings stay
    // until Clear.
    void RenderLines();
    void RenderTriangles();
    void RenderStrings();
    // Empties the three lists; the next refusal logs again.
    void Clear();

    const std::vector<DebugLine>& GetLines() const { return mLines; }
    const std::vector<DebugTriangle>& GetTriangles() const { return mTriangles; }
    const std::vector<DebugString>& GetStrings() const { return mStrings; }
    ResourceHandle GetSquareTexture() const { return mSquareTexture; }
    ResourceHandle GetCircleTexture() const { return mCircleTexture; }

private:
    // False (logged once until the next Clear) when count more records do not fit.
    bool Fits(size_t size, size_t count, uint32_t capacity, const char* what);
    void FlushTriangles(uint32_t count, ResourceHandle texture);

    Renderer* mRenderer;
    FontManager* mFonts;
    BitmapFontRenderer* mText;
    std::vector<DebugTriangle> mTriangles;
    std::vector<DebugLine> mLines;
    std::vector<DebugString> mStrings;
    ResourceHandle mCircleTexture = INVALID_RESOURCE_HANDLE;
    ResourceHandle mSquareTexture = INVALID_RESOURCE_HANDLE;
    ResourceHandle mLineDescription = INVALID_RESOURCE_HANDLE;
    ResourceHandle mTriangleDescription = INVALID_RESOURCE_HANDLE;
    ResourceHandle mLineEffect = INVALID_RESOURCE_HANDLE;
    ResourceHandle mTriangleEffect = INVALID_RESOURCE_HANDLE;
    // Kept between draws: the line vertices and the triangle scratch array
    // of kMaxTriangles x 3 vertices.
    std::vector<DebugLineVertex> mLineVertices;
    std::vector<DebugTriangleVertex> mScratch;
    bool mRefusalLogged = false;
};
