// libFuzzer target: any bytes as atlas XML (first byte even) or as a font's
// glyph table (odd), the rest of the input after a NUL laid out as text in
// that font. The readers must refuse malformed XML without stopping, keep
// regions sorted by hash, and the layout must never write past its array.
#include "renderlib/text/atlas.h"
#include "renderlib/text/bitmapfont.h"
#include "renderlib/text/textlayout.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const bool atlas = (data[0] & 1) == 0;
    const char* begin = reinterpret_cast<const char*>(data + 1);
    const size_t rest = size - 1;
    const char* nul = static_cast<const char*>(memchr(begin, 0, rest));
    std::string xml(begin, nul ? size_t(nul - begin) : rest);
    const std::string text = nul ? std::string(nul + 1, begin + rest) : std::string();
    if (atlas)
    {
        std::string texture;
        std::vector<AtlasRegion> regions;
        if (Atlas::Parse(xml.data(), texture, regions))
            for (size_t i = 1; i < regions.size(); ++i)
                if (regions[i - 1].mName.GetHash() > regions[i].mName.GetHash())
                    abort();
        return 0;
    }
    BitmapFont font;
    if (!font.ParseTable(xml.data()))
        return 0;
    static std::vector<GlyphVertex> out(size_t(MAX_NUM_CHARS) * 6 + 6);
    const GlyphVertex guard{};
    out.back() = guard;
    out.back().x = 12345.0f;
    for (uint32_t mode = 0; mode < 3; ++mode)
    {
        TextParams params;
        params.mSize = 12.0f;
        params.mRegionWidth = 80.0f;
        params.mRegionHeight = 40.0f;
        params.mOverflowMode = mode;
        params.mWordWrap = mode == 1;
        params.mHAlign = mode;
        params.mVAlign = 2 - mode;
        const TextLayoutResult r = LayoutTextBlock(font, text.data(), text.size(), params, 7, out.data());
        if (r.mNumVertices > ClampTextLength(text.size()) * 6 || out.back().x != 12345.0f)
            abort();
        MeasureText(font, text.data(), text.size(), params);
    }
    return 0;
}
