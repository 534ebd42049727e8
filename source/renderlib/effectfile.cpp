/*
 * Decodes an effect file held in memory into an EffectFile, and answers size questions about its
 * numbered parameter types. ParseEffectFile walks one MemoryReader from front to back: header,
 * parameters, vertex and pixel stage, then the two index lists, so a step that read too little
 * would shift all that follow. The small readers in the unnamed namespace share that reader and
 * report a failure by returning false, with ReadStage and ReadList also filling in the error text.
 * Counts are compared with the bytes left before memory is sized from them.
 */
#include "renderlib/effectfile.h"

#include "util/datastream.h"

#include <cstdio>
#include <cstring>

namespace ShaderParameterUtil
{
// The type numbers run in blocks, so subtracting a block's base gives the columns: type 15 falls
// in 13 to 16 and yields 3 rows and 15 - 12 = 3 columns. The tests rely on their order, each
// assuming the lower types have already returned. Sampler types fall through to false.
bool GetRowsAndColumns(uint32_t type, uint32_t& rows, uint32_t& columns)
{
    rows = 1;
    columns = 1;
    if (type <= 1 || type == 5 || type == 9 || type == 21)
        return true;
    if (type <= 4)
    {
        columns = type;
        return true;
    }
    if (type <= 8)
    {
        columns = type - 4;
        return true;
    }
    if (type <= 12)
    {
        columns = type - 8;
        return true;
    }
    if (type <= 16)
    {
        rows = 3;
        columns = type - 12;
        return true;
    }
    if (type <= 20)
    {
        rows = 4;
        columns = type - 16;
        return true;
    }
    if (type <= 33)
    {
        // Three blocks of four share this formula: 22 gives 1 column, 25 gives 4, and 26 starts
        // again at 1.
        columns = (type - 22) % 4 + 1;
        return true;
    }
    if (type <= 37)
    {
        rows = 3;
        columns = type - 33;
        return true;
    }
    if (type <= 41)
    {
        rows = 4;
        columns = type - 37;
        return true;
    }
    return false;
}

// Only types 2 to 4 grow with the array count: type 3 with 4 elements needs 12 floats, while type
// 7 needs 9 whatever the count.
uint32_t GetUploadFloats(uint32_t type, uint32_t arrayCount)
{
    // A count of 0 marks a plain value and is sized as one element.
    const uint32_t count = arrayCount ? arrayCount : 1;
    switch (type)
    {
    case 0:
    case 1:
        return 1;
    case 2:
        return 2 * count;
    case 3:
        return 3 * count;
    case 4:
        return 4 * count;
    case 5:
        return 1;
    case 6:
        return 4;
    case 7:
        return 9;
    case 8:
        return 16;
    case 10:
        return 4;
    case 15:
        return 9;
    case 20:
        return 16;
    default:
        return 0;
    }
}
} // namespace ShaderParameterUtil

namespace
{
// Array counts beyond this are no uniform a GL ES 2.0 device could hold.
constexpr uint32_t kMaxArrayCount = 1024;

// Bytes are kept as they are, NULs included, which lets ReadStage look for the terminator itself.
bool ReadText(MemoryReader& reader, std::string& out)
{
    uint32_t length = 0;
    // Checked before the allocation, so a forged length costs nothing.
    if (!reader.ReadU32(length) || length > reader.GetRemaining())
        return false;
    out.resize(length);
    return static_cast<bool>(reader.ReadBytes(length, out.data()));
}

bool ReadStage(MemoryReader& reader, EffectStage& stage, const char* which, std::string& error)
{
    std::string blob;
    if (!ReadText(reader, stage.mName) || !ReadText(reader, blob))
    {
        error = std::string("the ") + which + " shader is cut short";
        return false;
    }
    // The text is only what precedes the blob's NUL; the length is passed to
    // GL, so a blob without one is read no further than its end.
    const size_t nul = blob.find('\0');
    stage.mSource = nul == std::string::npos ? blob : blob.substr(0, nul);
    // Also catches a blob whose first byte is NUL.
    if (stage.mSource.empty())
    {
        error = std::string("the ") + which + " shader has no source";
        return false;
    }
    return true;
}

bool ReadList(MemoryReader& reader, EffectStage& stage, uint32_t numParameters, const char* which, std::string& error)
{
    uint32_t count = 0;
    // Dividing the bytes left avoids the overflow that count * 4 could have in 32 bits. With 10
    // bytes left, at most 2 indices are accepted.
    if (!reader.ReadU32(count) || count > reader.GetRemaining() / 4)
    {
        error = std::string("the ") + which + " parameter list is cut short";
        return false;
    }
    stage.mParameters.resize(count);
    for (uint32_t& index : stage.mParameters)
    {
        // The result needs no test, because the check above proved that all the indices are
        // present.
        reader.ReadU32(index);
        if (index >= numParameters)
        {
            char text[96];
            snprintf(text, sizeof(text), "the %s parameter list names parameter %u of %u", which, index, numParameters);
            error = text;
            return false;
        }
    }
    return true;
}
} // namespace

bool ParseEffectFile(const uint8_t* data, uint32_t size, EffectFile& out, std::string& error)
{
    MemoryReader reader(size, data);
    uint32_t numParameters = 0;
    if (!ReadText(reader, out.mName) || !reader.ReadU32(numParameters))
    {
        error = "the header is cut short";
        return false;
    }
    // Each parameter takes at least 16 bytes, so the count is bounded by the file.
    if (numParameters > reader.GetRemaining() / 16)
    {
        error = "the parameter count is larger than the file";
        return false;
    }
    // The 16 bytes are two string lengths, the type and the array count, so 160 bytes left admit
    // at most 10 parameters.
    out.mParameters.resize(numParameters);
    for (uint32_t i = 0; i < numParameters; ++i)
    {
        EffectParameter& p = out.mParameters[i];
        // snprintf cuts a long parameter name to fit this buffer.
        char text[128];
        if (!ReadText(reader, p.mName) || !ReadText(reader, p.mSecondName) || !reader.ReadU32(p.mType) ||
            !reader.ReadU32(p.mArrayCount))
        {
            snprintf(text, sizeof(text), "parameter %u is cut short", i);
            error = text;
            return false;
        }
        uint32_t rows, columns;
        // Samplers are recognised first because GetRowsAndColumns rejects their types. For the
        // others only its true or false matters here.
        const bool sampler = ShaderParameterUtil::IsSampler(p.mType);
        if (!sampler && !ShaderParameterUtil::GetRowsAndColumns(p.mType, rows, columns))
        {
            snprintf(text, sizeof(text), "parameter %s has the unknown type %u", p.mName.c_str(), p.mType);
            error = text;
            return false;
        }
        if (p.mArrayCount > (sampler ? ShaderParameterUtil::kMaxSamplerElements : kMaxArrayCount))
        {
            snprintf(text, sizeof(text), "parameter %s has %u array elements", p.mName.c_str(), p.mArrayCount);
            error = text;
            return false;
        }
        if (sampler)
            continue;
        uint32_t numValues = 0;
        if (!reader.ReadU32(numValues) || numValues > reader.GetRemaining() / 4)
        {
            snprintf(text, sizeof(text), "the default values of %s are cut short", p.mName.c_str());
            error = text;
            return false;
        }
        // The defaults are not used: values come from the shader constants.
        for (uint32_t v = 0; v < numValues; ++v)
        {
            // Still read one by one, since the next parameter starts right behind them.
            uint32_t ignored;
            reader.ReadU32(ignored);
        }
    }
    // The first failure ends the chain, so error describes the earliest broken part.
    if (!ReadStage(reader, out.mVertex, "vertex", error) || !ReadStage(reader, out.mPixel, "pixel", error))
        return false;
    if (!ReadList(reader, out.mVertex, numParameters, "vertex", error) ||
        !ReadList(reader, out.mPixel, numParameters, "pixel", error))
        return false;
    return true;
}
