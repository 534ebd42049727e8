/*
 * Loads fonts from zip packages into sorted glyph and kerning tables, builds the vertices of glyph
 * quads, and maps aliases to loaded fonts. BitmapFont::Load opens the package, makes the texture
 * and then lets ParseTable fill the tables, whose sort order FindGlyph and FindKerning rely on.
 * FontManager holds a reference for each alias that names a loaded font. Its destructor therefore
 * gives the aliases back before it releases the textures of the fonts that remain.
 */
#include "renderlib/text/bitmapfont.h"

#include "renderlib/renderer.h"
#include "renderlib/rendermanagers.h"

#include "systemlib/logger.h"
#include "systemlib/vornfile.h"
#include "util/xmlutil.h"
#include "util/ziputil.h"

#include <algorithm>

// The table counts y from the top, hence the subtraction from 1. For a glyph at (10, 20) of size 8
// by 16 on a 100 by 100 sheet, u runs from 0.105 to 0.185 and v from 0.635 to 0.795. Both edges
// move by the same half texel, so the rectangle keeps the glyph's full size.
GlyphRect GlyphUVs(const Glyph& g, float scaleW, float scaleH)
{
    return {(g.x + 0.5f) / scaleW, 1.0f - (g.y + g.height + 0.5f) / scaleH, (g.x + g.width + 0.5f) / scaleW,
            1.0f - (g.y + 0.5f) / scaleH};
}

void GlyphChannelMask(uint16_t chnl, float out[4])
{
    // Columns are red, green, blue, alpha. Only an exact 1, 2, 4 or 8 picks a single channel; a
    // combination such as 3 uses the last row, as 0 and 15 do.
    const float masks[5][4] = {{0, 0, 1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1, 1}};
    const int row = chnl == 1 ? 0 : chnl == 2 ? 1 : chnl == 4 ? 2 : chnl == 8 ? 3 : 4;
    for (int i = 0; i < 4; ++i)
        out[i] = masks[row][i];
}

// Each call writes six vertices, 240 bytes, with no bounds check, so the caller must leave that
// much room at the cursor.
void EmitGlyphQuad(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& d, const GlyphRect& uv,
                   PackedColour colour, const float mask[4], GlyphVertex*& cursor)
{
    // B and D lie on the shared diagonal and are written twice, as no index buffer is used.
    const Vector3* corners[6] = {&a, &b, &d, &b, &c, &d};
    for (const Vector3* p : corners)
    {
        GlyphVertex& v = *cursor++;
        v.x = p->x;
        v.y = p->y;
        v.z = p->z;
        v.colour = colour;
        // A and B are on the u1 side, A and D on the v1 side.
        v.u = (p == &a || p == &b) ? uv.u1 : uv.u2;
        // Corners are recognised by address, not by value, so the four arguments must be separate
        // objects even where their positions coincide.
        v.v = (p == &a || p == &d) ? uv.v1 : uv.v2;
        for (int i = 0; i < 4; ++i)
            v.mask[i] = mask[i];
    }
}

bool BitmapFont::Load(Renderer& renderer, const char* name)
{
    mName = name ? name : "";
    FileHandle* file = FileOpen(mName.c_str(), FILE_MODE_BINARY);
    if (FileGetStatus(file) != FILE_STATUS_READY)
    {
        FileClose(file);
        return false;
    }
    // The archive is opened over the file's own bytes, so the file has to stay open until
    // unzClose; every path below closes the archive first.
    unzFile archive = unzOpenMemory(FileGetData(file), FileGetSize(file));
    if (!archive)
    {
        LogMessage(LOG_ERROR, LOG_GENERAL, "Font %s is not a zip package", mName.c_str());
        FileClose(file);
        return false;
    }
    std::vector<uint8_t> xml;
    if (!ReadZipFile(archive, "font.fnt", xml))
    {
        LogMessage(LOG_ERROR, LOG_GENERAL, "Font %s missing xml file", mName.c_str());
        unzClose(archive);
        FileClose(file);
        return false;
    }
    // The texture is optional: without it the font still loads and its metrics can be used.
    std::vector<uint8_t> texture;
    if (ReadZipFile(archive, "font.tex", texture))
        mTexture =
            renderer.CreateTextureFromMemory(static_cast<uint32_t>(texture.size()), texture.data(), mName.c_str());
    else
        LogMessage(LOG_WARNING, LOG_GENERAL, "Font %s has no texture: its text is not drawn", mName.c_str());
    unzClose(archive);
    FileClose(file);

    // The parser needs a terminating zero. A size of 1 after adding it means the entry was empty.
    xml.push_back(0);
    if (xml.size() == 1 || !ParseTable(reinterpret_cast<char*>(xml.data())))
    {
        LogMessage(LOG_ERROR, LOG_GENERAL, "Font %s has no usable glyph table", mName.c_str());
        // A failed load keeps nothing, so the texture it made goes back.
        Unload(*renderer.GetTextureManager());
        return false;
    }
    return true;
}

// The structure is checked before the glyphs and kernings are touched, but a failure among the
// common attributes can leave some of those members already changed. The pages element only has to
// exist; nothing in it is read.
bool BitmapFont::ParseTable(char* xml)
{
    rapidxml::xml_document<> doc;
    if (!ParseXmlText(doc, xml))
        return false;
    const rapidxml::xml_node<>* font = doc.first_node("font");
    if (!font)
        return false;
    const rapidxml::xml_node<>* common = font->first_node("common");
    const rapidxml::xml_node<>* chars = font->first_node("chars");
    if (!common || !font->first_node("pages") || !chars)
        return false;
    uint16_t packed = 0;
    if (!GetXmlAttributeU16(common, "lineHeight", mLineHeight) || !GetXmlAttributeU16(common, "base", mBase) ||
        !GetXmlAttributeFloat(common, "scaleW", mScaleW) || !GetXmlAttributeFloat(common, "scaleH", mScaleH) ||
        !GetXmlAttributeU16(common, "packed", packed))
        return false;
    // The outline is optional, so it is reset before the read to keep an earlier table's value
    // from lingering.
    mOutline = 0.0f;
    GetXmlAttributeFloat(font->first_node("info"), "outline", mOutline);
    // An outline counts only for a packed font: packed 0 with outline 2 gives mode 0, packed 1
    // with outline 2 gives 2, and packed 1 with outline 0 gives 1.
    mMode = packed == 0 ? 0 : (mOutline > 0.0f ? 2 : 1);
    mSpacing = 0.0f;

    // Rows in file order; a later row of the same key replaces an earlier one.
    mGlyphs.clear();
    for (const rapidxml::xml_node<>* c = chars->first_node("char"); c; c = c->next_sibling("char"))
    {
        GlyphEntry entry{};
        // Only the id is required. The reads below are not checked, so a row that lacks other
        // attributes still counts.
        if (!GetXmlAttributeULong(c, "id", entry.mId))
            continue;
        Glyph& g = entry.mGlyph;
        GetXmlAttributeFloat(c, "x", g.x);
        GetXmlAttributeFloat(c, "y", g.y);
        GetXmlAttributeFloat(c, "width", g.width);
        GetXmlAttributeFloat(c, "height", g.height);
        GetXmlAttributeFloat(c, "xoffset", g.xoffset);
        GetXmlAttributeFloat(c, "yoffset", g.yoffset);
        GetXmlAttributeFloat(c, "xadvance", g.xadvance);
        GetXmlAttributeU16(c, "chnl", g.chnl);
        mGlyphs.push_back(entry);
    }
    // The stable sort keeps equal ids in file order, which is what lets the last one win. Rows 65
    // (old), 66, 65 (new) become 65 (old), 65 (new), 66, and the reversed pass below keeps 66 and
    // 65 (new).
    std::stable_sort(mGlyphs.begin(), mGlyphs.end(),
                     [](const GlyphEntry& a, const GlyphEntry& b) { return a.mId < b.mId; });
    // Unique over the reversed rows keeps the last of each run, packed at the back.
    const auto keptGlyphs = std::unique(mGlyphs.rbegin(), mGlyphs.rend(),
                                        [](const GlyphEntry& a, const GlyphEntry& b) { return a.mId == b.mId; });
    // The base of the reverse iterator is the first kept row, so erasing everything before it
    // leaves the table in ascending order.
    mGlyphs.erase(mGlyphs.begin(), keptGlyphs.base());

    // Cleared even when the font has no kernings element, so pairs from an earlier table do not
    // survive.
    mKernings.clear();
    if (const rapidxml::xml_node<>* kernings = font->first_node("kernings"))
    {
        for (const rapidxml::xml_node<>* k = kernings->first_node("kerning"); k; k = k->next_sibling("kerning"))
        {
            KerningEntry entry{};
            int32_t amount = 0;
            if (!GetXmlAttributeULong(k, "first", entry.mFirst) || !GetXmlAttributeULong(k, "second", entry.mSecond))
                continue;
            GetXmlAttributeInt(k, "amount", amount);
            entry.mAmount = static_cast<float>(amount);
            mKernings.push_back(entry);
        }
        // Ordered by first code, then second: (65, 87) comes before (66, 10). FindKerning has to
        // compare the same way, or its binary search would miss pairs.
        std::stable_sort(mKernings.begin(), mKernings.end(), [](const KerningEntry& a, const KerningEntry& b) {
            return a.mFirst != b.mFirst ? a.mFirst < b.mFirst : a.mSecond < b.mSecond;
        });
        const auto kept =
            std::unique(mKernings.rbegin(), mKernings.rend(), [](const KerningEntry& a, const KerningEntry& b) {
                return a.mFirst == b.mFirst && a.mSecond == b.mSecond;
            });
        mKernings.erase(mKernings.begin(), kept.base());
    }
    return true;
}

void BitmapFont::Unload(TextureManager& textures)
{
    if (mTexture != INVALID_RESOURCE_HANDLE)
    {
        textures.Unload(mTexture);
        mTexture = INVALID_RESOURCE_HANDLE;
    }
}

// The pointer leads into mGlyphs, so another ParseTable call makes it invalid.
const Glyph* BitmapFont::FindGlyph(uint32_t code) const
{
    auto it = std::lower_bound(mGlyphs.begin(), mGlyphs.end(), code,
                               [](const GlyphEntry& e, uint32_t c) { return e.mId < c; });
    return it != mGlyphs.end() && it->mId == code ? &it->mGlyph : nullptr;
}

// The amount is left untouched when the pair is missing, so a caller must check the result or set
// a default first.
bool BitmapFont::FindKerning(uint32_t first, uint32_t second, float& amount) const
{
    auto it = std::lower_bound(mKernings.begin(), mKernings.end(), std::make_pair(first, second),
                               [](const KerningEntry& e, const std::pair<uint32_t, uint32_t>& key) {
                                   return e.mFirst != key.first ? e.mFirst < key.first : e.mSecond < key.second;
                               });
    if (it == mKernings.end() || it->mFirst != first || it->mSecond != second)
        return false;
    amount = it->mAmount;
    return true;
}

// Aliases go first, while the font records are still in place, because giving back a last
// reference can release a font. Fonts still held by others then lose only their textures here.
FontManager::~FontManager()
{
    for (const auto& alias : mAliases)
        Unload(alias.second);
    mAliases.clear();
    for (ResourceRecord& rec : mResources)
        if (rec.mResource)
            rec.mResource->Unload(*mRenderer.GetTextureManager());
}

BitmapFont* FontManager::Create(const char* name)
{
    BitmapFont* font = new BitmapFont();
    if (!font->Load(mRenderer, name))
    {
        // A failed Load has already given its texture back, so deleting the object is enough.
        delete font;
        return nullptr;
    }
    return font;
}

void FontManager::Release(ResourceHandle handle)
{
    // Needs the record's font to be present, so it comes before the base class releases it.
    mResources[handle].mResource->Unload(*mRenderer.GetTextureManager());
    ResourceManager<BitmapFont>::Release(handle);
}

ResourceHandle FontManager::RegisterFont(const char* fontName, const HashedString& alias)
{
    const ResourceHandle handle = Find(fontName ? fontName : "");
    AddRef(handle);
    auto it = mAliases.find(alias.GetHash());
    if (it != mAliases.end())
    {
        // With the alias holding the only reference to the same font, the count goes from 1 to 2
        // and back to 1. In the opposite order it would reach 0 and the font would be released.
        Unload(it->second);
        it->second = handle;
    }
    else
        mAliases.emplace(alias.GetHash(), handle);
    return handle;
}

// An alias that was not registered is ignored.
void FontManager::UnregisterFont(const HashedString& alias)
{
    auto it = mAliases.find(alias.GetHash());
    if (it == mAliases.end())
        return;
    Unload(it->second);
    mAliases.erase(it);
}

// No reference is added, so the handle is sure to stay live only while the alias or another holder
// keeps one. An invalid handle can also mean an alias registered for a font that was not loaded.
ResourceHandle FontManager::GetFontHandle(const HashedString& alias) const
{
    auto it = mAliases.find(alias.GetHash());
    return it == mAliases.end() ? INVALID_RESOURCE_HANDLE : it->second;
}
