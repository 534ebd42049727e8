/*
 * Builds the survey's JSON text by appending to one string. FormatHardwareStats nests short-lived
 * writers over that string: a writer puts its opening brace when made and its closing brace when
 * destroyed, so object lifetimes decide the shape of the output. Names and text values pass
 * through AppendString, while numbers are appended as plain decimals. FormatProcessorFeatures
 * stands apart and only turns two register words into a list. CollectHardwareStats runs survey and
 * formatting in one call.
 */
#include "systemlib/hardwaresurvey.h"

#include "systemlib/utf8.h"

namespace
{
// A JSON string as jq writes it: '"' and '\\' escaped, \b \f \n \r \t in
// their short form, every other byte below 0x20 and 0x7F as \u00xx, the
// rest as it is; a sequence that is not UTF-8 becomes U+FFFD.
void AppendString(std::string& out, const std::string& text)
{
    out += '"';
    for (size_t at = 0; at < text.size();)
    {
        uint32_t codePoint;
        bool valid;
        // The length moves the loop on for bad sequences too, so it must be at least 1 whatever
        // the bytes are.
        const size_t length = DecodeUtf8(text.data() + at, text.size() - at, codePoint, valid);
        if (!valid)
        {
            char replacement[4];
            // U+FFFD takes three bytes in UTF-8; the returned count is passed on, so the buffer
            // needs no terminator.
            out.append(replacement, EncodeUtf8(kReplacementCharacter, replacement));
        }
        else if (length > 1)
        {
            out.append(text, at, length);
        }
        else
        {
            const char c = text[at];
            switch (c)
            {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                {
                    static const char kHex[] = "0123456789abcdef";
                    out += "\\u00";
                    out += kHex[(c >> 4) & 0xF];
                    out += kHex[c & 0xF];
                }
                else
                {
                    out += c;
                }
            }
        }
        at += length;
    }
    out += '"';
}

// Members of one object, written in the order they are added.
class ObjectWriter
{
public:
    explicit ObjectWriter(std::string& out) : mOut(out) { mOut += '{'; }
    ~ObjectWriter() { mOut += '}'; }
    ObjectWriter& Text(const char* name, const std::string& value)
    {
        Name(name);
        AppendString(mOut, value);
        return *this;
    }
    ObjectWriter& Number(const char* name, uint64_t value)
    {
        Name(name);
        mOut += std::to_string(value);
        return *this;
    }
    // Writes the name and colon only; the caller must append exactly one value before adding
    // another member.
    std::string& Open(const char* name)
    {
        Name(name);
        return mOut;
    }

private:
    void Name(const char* name)
    {
        if (!mFirst)
            mOut += ',';
        mFirst = false;
        AppendString(mOut, name);
        mOut += ':';
    }
    std::string& mOut;
    bool mFirst = true;
};
} // namespace

std::string FormatHardwareStats(const HardwareStats& stats)
{
    std::string out;
    {
        // The block ends root's life before the return, so the last brace is already in the
        // returned text.
        ObjectWriter root(out);
        // Each nested writer is a temporary that dies at the end of its statement, which closes
        // its object before root writes the next comma and name.
        ObjectWriter(root.Open("OS"))
            .Text("name", stats.os.name)
            .Text("version", stats.os.version)
            .Text("architecture", stats.os.architecture)
            .Text("platformSpecific", stats.os.platformSpecific);
        ObjectWriter(root.Open("CPU"))
            .Text("name", stats.cpu.name)
            .Text("manufacturer", stats.cpu.manufacturer)
            .Text("features", stats.cpu.features)
            .Number("numCores", stats.cpu.numCores)
            .Number("clockSpeed", stats.cpu.clockSpeed);
        ObjectWriter(root.Open("RAM")).Number("megsOfRam", stats.megsOfRam);
        ObjectWriter(root.Open("GPU"))
            .Text("name", stats.gpu.name)
            .Number("megsOfRam", stats.gpu.megsOfRam)
            .Text("driverVersion", stats.gpu.driverVersion)
            .Text("driverDate", stats.gpu.driverDate)
            .Text("videoModeDescription", stats.gpu.videoModeDescription)
            .Number("refreshRate", stats.gpu.refreshRate);
    }
    return out;
}

std::string FormatProcessorFeatures(uint32_t ecx, uint32_t edx)
{
    struct Feature
    {
        const char* name;
        bool inEdx;
        int bit;
    };
    // The table order is the output order.
    static const Feature kFeatures[] = {
        {"SSE", true, 25},    {"SSE2", true, 26},   {"SSE3", false, 0}, {"SSSE3", false, 9},
        {"SSE41", false, 19}, {"SSE42", false, 20}, {"AVX", false, 28},
    };
    std::string out;
    for (const Feature& feature : kFeatures)
    {
        // With edx 0x06000000 and ecx 1, bits 25 and 26 of edx and bit 0 of ecx give
        // "SSE,SSE2,SSE3".
        if ((((feature.inEdx ? edx : ecx) >> feature.bit) & 1) == 0)
            continue;
        if (!out.empty())
            out += ',';
        out += feature.name;
    }
    return out;
}

// Surveys afresh on each call; nothing is cached here.
std::string* CollectHardwareStats()
{
    return new std::string(FormatHardwareStats(SurveyHardware(HardwareSurveyOptions())));
}
