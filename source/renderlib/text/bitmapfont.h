#pragma once

// Bitmap fonts. A font is one zip package holding "font.fnt", the glyph
// table as XML (font > info outline; common lineHeight, base, scaleW,
// scaleH, packed; pages; chars > char id, x, y, width, height, xoffset,
// yoffset, xadvance, chnl; kernings > kerning first, second, amount), and
// "font.tex", the glyph texture. The font manager loads fonts by file name
// (prefabs load them) and maps aliases, which scripts register, to loaded
// fonts; text is drawn by the bitmap font renderer. Main thread only.

#include "renderlib/packedcolour.h"

#include "mathlib/vector.h"
#include "systemlib/hashedstring.h"
#include "systemlib/resourcemanager.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class Renderer;
class TextureManager;

struct Glyph
{
    float x = 0, y = 0, width = 0, height = 0, xoffset = 0, yoffset = 0, xadvance = 0;
    uint16_t chnl = 0;
};

struct GlyphRect
{
    float u1, v1, u2, v2;
};

// One vertex of a glyph quad, 40 bytes.
struct GlyphVertex
{
    float x, y, z;
    PackedColour colour;
    float u, v;
    float mask[4];
};
static_assert(sizeof(GlyphVertex) == 40, "the glyph vertex is 40 bytes");

// The glyph's texture rectangle, half a texel in; rows run upwards, so v1
// is the glyph's bottom edge.
GlyphRect GlyphUVs(const Glyph& glyph, float scaleW, float scaleH);
// The texture channel a glyph lies in: 1 blue, 2 green, 4 red, 8 alpha,
// anything else all four.
void GlyphChannelMask(uint16_t chnl, float out[4]);
// Writes the triangles (A, B, D) and (B, C, D) at the cursor and advances
// it; A takes (u1, v1), B (u1, v2), C (u2, v2), D (u2, v1).
void EmitGlyphQuad(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& d, const GlyphRect& uv,
                   PackedColour colour, const float mask[4], GlyphVertex*& cursor);

class BitmapFont
{
public:
    BitmapFont() = default;
    BitmapFont(const BitmapFont&) = delete;
    BitmapFont& operator=(const BitmapFont&) = delete;

    // Reads the package through the file layer and makes its texture. False
    // for a file that is no zip package, a package without "font.fnt"
    // ("Font %s missing xml file"), an empty or malformed table or one that
    // lacks font, common, pages, chars or a required common attribute; a
    // failed load releases the texture it made.
    bool Load(Renderer& renderer, const char* name);
    // Reads the glyph table from XML text (zero-terminated, parsed in place).
    bool ParseTable(char* xml);
    // Releases the texture.
    void Unload(TextureManager& textures);

    // The glyph of a character code, or null.
    const Glyph* FindGlyph(uint32_t code) const;
    // The kerning of the pair; false when there is none. The codes are
    // full character codes.
    bool FindKerning(uint32_t first, uint32_t second, float& amount) const;

    const std::string& GetName() const { return mName; }
    uint16_t GetLineHeight() const { return mLineHeight; }
    uint16_t GetBase() const { return mBase; }
    float GetOutline() const { return mOutline; }
    float GetScaleW() const { return mScaleW; }
    float GetScaleH() const { return mScaleH; }
    float GetSpacing() const { return mSpacing; }
    // 0 plain, 1 packed, 2 packed with an outline.
    uint32_t GetMode() const { return mMode; }
    // INVALID_RESOURCE_HANDLE when the package has no texture.
    ResourceHandle GetTexture() const { return mTexture; }
    size_t NumGlyphs() const { return mGlyphs.size(); }
    size_t NumKernings() const { return mKernings.size(); }

private:
    struct GlyphEntry
    {
        uint32_t mId;
        Glyph mGlyph;
    };
    struct KerningEntry
    {
        uint32_t mFirst;
        uint32_t mSecond;
        float mAmount;
    };

    std::string mName;
    uint16_t mLineHeight = 0;
    uint16_t mBase = 0;
    float mOutline = 0.0f;
    float mScaleW = 0.0f;
    float mScaleH = 0.0f;
    float mSpacing = 0.0f;
    uint32_t mMode = 0;
    std::vector<GlyphEntry> mGlyphs;
    std::vector<KerningEntry> mKernings;
    ResourceHandle mTexture = INVALID_RESOURCE_HANDLE;
};

class FontManager : public ResourceManager<BitmapFont>
{
public:
    explicit FontManager(Renderer& renderer) : mRenderer(renderer) {}
    // Releases every alias, then the fonts' textures, before the orphan report.
    ~FontManager() override;
    const char* GetTypeName() const override { return "FONT"; }

    // Maps the alias to the loaded font of that file name, with a reference
    // of its own (none when no such font is loaded: the alias then names
    // INVALID_RESOURCE_HANDLE), replacing what it named. The new reference is
    // taken before the old one is given back, so re-registering an alias that
    // holds a font's last reference keeps the font. Nothing is loaded here.
    // Returns the handle now registered.
    ResourceHandle RegisterFont(const char* fontName, const HashedString& alias);
    // Gives the alias's reference back and forgets the alias.
    void UnregisterFont(const HashedString& alias);
    // The alias's font handle; INVALID_RESOURCE_HANDLE when not registered.
    ResourceHandle GetFontHandle(const HashedString& alias) const;
    // The font of a live handle, or null.
    const BitmapFont* GetFont(ResourceHandle handle) const { return IsValid(handle) ? GetResource(handle) : nullptr; }

protected:
    BitmapFont* Create(const char* name) override;
    void Release(ResourceHandle handle) override;

private:
    Renderer& mRenderer;
    std::map<uint32_t, ResourceHandle> mAliases;
};
