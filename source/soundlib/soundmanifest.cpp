/*
 * Turns the text of a sound manifest into categories, events and reverb presets, and evaluates the
 * parameter curves that events carry. ReadSoundManifest walks the text line by line, ParseLine
 * cuts a line into a kind, a name and key=value fields, and Reader checks them and appends the
 * finished record. References work only backwards: a parent, a category or a curve's parameter
 * must already have been read. The first error ends the reading with a message that carries the
 * line number, and the caller then gets an empty manifest. Some numbers outside their range are
 * instead clamped and noted as warnings.
 */
#include "soundlib/soundmanifest.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string_view>

namespace
{
using namespace soundmanifest;

// Both are views into the manifest text, so a field is valid only while that buffer lives.
struct Field
{
    std::string_view mKey;
    std::string_view mValue;
};

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Admits printable ASCII only; bytes of 128 and above fail whether char is signed or not. Since
// '=' is excluded, a=b=c splits at the first sign and its value b=c is then refused. Since '#' is
// excluded too, a comment cannot follow a record on the same line.
bool IsNameChar(char c)
{
    return c > ' ' && c < 127 && c != '=' && c != '#';
}

bool IsValidToken(std::string_view text)
{
    if (text.empty() || text.size() > kMaxNameBytes)
        return false;
    for (char c : text)
        if (!IsNameChar(c))
            return false;
    return true;
}

// A whole finite number, any size a float holds.
bool ParseAnyNumber(std::string_view text, float& out)
{
    if (text.empty() || text.size() > 64)
        return false;
    // strtod needs a terminated string, which a view into the text is not, hence the copy. The
    // limit of 64 characters leaves room for the terminator.
    char buffer[65];
    memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = 0;
    char* end = nullptr;
    errno = 0;
    const double value = strtod(buffer, &end);
    // The end test refuses trailing text such as 1.5x. strtod also accepts inf and nan, which
    // isfinite turns away, and the last test keeps the value within what a float can hold.
    if (end != buffer + text.size() || errno == ERANGE || !std::isfinite(value) || std::fabs(value) > 3.0e38)
        return false;
    out = static_cast<float>(value);
    return true;
}

// A whole finite number in [lo, hi].
bool ParseNumber(std::string_view text, float lo, float hi, float& out)
{
    if (text.empty() || text.size() > 64)
        return false;
    char buffer[65];
    memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = 0;
    char* end = nullptr;
    errno = 0;
    const double value = strtod(buffer, &end);
    // The range is tested on the double, before rounding to float can hide an excess: 1.00000001
    // is refused for a limit of 1 although it would be stored as exactly 1.
    if (end != buffer + text.size() || errno == ERANGE || !std::isfinite(value) || value < lo || value > hi)
        return false;
    out = static_cast<float>(value);
    return true;
}

bool ParseFlag(std::string_view text, bool& out)
{
    if (text == "true")
        out = true;
    else if (text == "false")
        out = false;
    else
        return false;
    return true;
}

// A relative path inside the media folder.
bool IsSafeAudioPath(std::string_view path)
{
    // Reading the first character requires a non-empty path; field values have passed IsValidToken
    // by then.
    if (path.front() == '/' || path.find('\\') != std::string_view::npos)
        return false;
    size_t start = 0;
    // The comparison includes the end of the text so that a trailing slash yields one last empty
    // segment and is refused, as is the doubled slash in music//a.ogg. Only a segment that is
    // exactly two dots is refused, so a..b.ogg passes.
    while (start <= path.size())
    {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        const std::string_view segment = path.substr(start, end - start);
        if (segment.empty() || segment == "..")
            return false;
        start = end + 1;
    }
    return true;
}

// Collects records into the manifest while keeping the state that spans lines: the current line
// number for messages, and the names seen so far, one set per kind. The same name may therefore
// serve a category, an event and a reverb. After a failure the manifest may be half filled and has
// to be discarded.
class Reader
{
public:
    Reader(SoundManifest& out, std::string& error) : mOut(out), mError(error) {}

    bool Record(std::string_view kind, std::string_view name, const std::vector<Field>& fields)
    {
        if (kind == "category")
            return Category(name, fields);
        if (kind == "event")
            return Event(name, fields);
        if (kind == "reverb")
            return Reverb(name, fields);
        return Fail("unknown record '" + std::string(kind) + "'");
    }

    // A number that is read and, when outside [lo, hi], clamped into it
    // with a warning; false only when it is no number at all.
    bool ParseClamped(std::string_view text, const char* what, float lo, float hi, float& out)
    {
        if (!ParseAnyNumber(text, out))
            return false;
        if (out < lo || out > hi)
        {
            // For example, a decay of 30 is stored as 20 and noted. Warnings live in the manifest
            // being built, so they reach the caller only if the rest of the text is accepted.
            const float clamped = std::clamp(out, lo, hi);
            char note[160];
            snprintf(note, sizeof(note), "line %zu: %s %g is outside %g to %g, clamped to %g", mLine, what, out, lo, hi,
                     clamped);
            mOut.mWarnings.push_back(note);
            out = clamped;
        }
        return true;
    }

    // Returns false in every case, so a check can record its message and leave in one statement.
    bool Fail(const std::string& reason)
    {
        mError = "line " + std::to_string(mLine) + ": " + reason;
        return false;
    }

    size_t mLine = 0;

private:
    bool Category(std::string_view name, const std::vector<Field>& fields)
    {
        if (mOut.mCategories.size() >= kMaxCategories)
            return Fail("too many categories");
        // The name master is reserved for the root and cannot be defined. The insert both tests
        // for a duplicate and registers the name for later lines.
        if (name == "master" || !mCategories.insert(std::string(name)).second)
            return Fail("category '" + std::string(name) + "' defined twice");
        ManifestCategory category;
        category.mName = name;
        for (const Field& f : fields)
        {
            if (f.mKey == "parent")
            {
                // Because a parent has to stand above its child, the categories cannot form a
                // cycle.
                if (f.mValue != "master" && !mCategories.count(std::string(f.mValue)))
                    return Fail("parent '" + std::string(f.mValue) + "' is not defined above");
                // The name was registered before its fields were read, so a category naming itself
                // passes the lookup above and has to be caught here.
                if (f.mValue == name)
                    return Fail("a category cannot be its own parent");
                category.mParent = f.mValue;
            }
            else if (f.mKey == "volume")
            {
                if (!ParseNumber(f.mValue, 0.0f, 1.0f, category.mVolume))
                    return Fail("volume must be a number from 0 to 1");
            }
            else
                return Unknown(f);
        }
        mOut.mCategories.push_back(std::move(category));
        return true;
    }

    bool Event(std::string_view path, const std::vector<Field>& fields)
    {
        if (mOut.mEvents.size() >= kMaxEvents)
            return Fail("too many events");
        if (!mEvents.insert(std::string(path)).second)
            return Fail("event '" + std::string(path) + "' defined twice");
        ManifestEvent event;
        event.mPath = path;
        // Presence is tracked apart from the values, because a 3-D event is recognised by its
        // having both keys.
        bool hasMin = false, hasMax = false;
        for (const Field& f : fields)
        {
            if (f.mKey == "category")
            {
                if (f.mValue != "master" && !mCategories.count(std::string(f.mValue)))
                    return Fail("category '" + std::string(f.mValue) + "' is not defined above");
                event.mCategory = f.mValue;
            }
            else if (f.mKey == "audio")
            {
                if (!IsSafeAudioPath(f.mValue))
                    return Fail("audio must be a relative path inside the media folder");
                event.mAudio = f.mValue;
            }
            else if (f.mKey == "length")
            {
                // The second test looks at the stored float: 0 is inside the parsed range, and
                // 1e-50 is above 0 as a double but becomes 0 as a float. The two distances below
                // are tested the same way.
                if (!ParseNumber(f.mValue, 0.0f, kMaxLength, event.mLength) || event.mLength <= 0.0f)
                    return Fail("length must be a number of seconds above 0, at most 3600");
            }
            else if (f.mKey == "loop")
            {
                if (!ParseFlag(f.mValue, event.mLoop))
                    return Fail("loop must be true or false");
            }
            else if (f.mKey == "volume")
            {
                if (!ParseNumber(f.mValue, 0.0f, 1.0f, event.mVolume))
                    return Fail("volume must be a number from 0 to 1");
            }
            else if (f.mKey == "min_distance")
            {
                hasMin = true;
                if (!ParseNumber(f.mValue, 0.0f, kMaxDistance, event.mMinDistance) || event.mMinDistance <= 0.0f)
                    return Fail("min_distance must be above 0, at most 100000");
            }
            else if (f.mKey == "max_distance")
            {
                hasMax = true;
                if (!ParseNumber(f.mValue, 0.0f, kMaxDistance, event.mMaxDistance) || event.mMaxDistance <= 0.0f)
                    return Fail("max_distance must be above 0, at most 100000");
            }
            else if (f.mKey == "param")
            {
                // The method that failed has already set the message, so only the result is passed
                // on. Fields are handled in the order they are written, which is why a param must
                // precede its curves.
                if (!Parameter(f.mValue, event))
                    return false;
            }
            else if (f.mKey == "curve")
            {
                if (!Curve(f.mValue, event))
                    return false;
            }
            else
                return Unknown(f);
        }
        // Equal flags mean both keys or neither, so hasMin alone decides below whether the event
        // is 3-D.
        if (hasMin != hasMax)
            return Fail("a 3-D event needs both min_distance and max_distance");
        if (hasMin && event.mMinDistance > event.mMaxDistance)
            return Fail("min_distance is above max_distance");
        event.mIs3D = hasMin;
        // Audio without a length and a length without audio are both accepted; an event with
        // neither has nothing to tell how long it lasts.
        if (event.mAudio.empty() && event.mLength <= 0.0f)
            return Fail("an event needs a length or an audio file");
        mOut.mEvents.push_back(std::move(event));
        return true;
    }

    bool Parameter(std::string_view value, ManifestEvent& event)
    {
        if (event.mParameters.size() >= kMaxParameters)
            return Fail("too many parameters");
        const size_t first = value.find(':');
        // A missing first colon carries over into second, so one test covers both. For speed:0:10
        // the colons are at 5 and 7, giving the name speed, MIN 0 and MAX 10. A further colon
        // would end up in the MAX text and fail as a number.
        const size_t second = first == std::string_view::npos ? first : value.find(':', first + 1);
        if (second == std::string_view::npos || first == 0)
            return Fail("param must be NAME:MIN:MAX");
        ManifestParameter parameter;
        parameter.mName = value.substr(0, first);
        const float limit = 1e9f;
        // The order is tested after clamping: 2e9 and 3e9 both become 1e9, so that range is
        // accepted with two warnings.
        if (!ParseClamped(value.substr(first + 1, second - first - 1), "param MIN", -limit, limit, parameter.mMin) ||
            !ParseClamped(value.substr(second + 1), "param MAX", -limit, limit, parameter.mMax) ||
            parameter.mMin > parameter.mMax)
            return Fail("param must be NAME:MIN:MAX with MIN <= MAX");
        for (const ManifestParameter& other : event.mParameters)
            if (other.mName == parameter.mName)
                return Fail("parameter '" + parameter.mName + "' given twice");
        event.mParameters.push_back(std::move(parameter));
        return true;
    }

    // PARAM:volume|pitch:X:Y:X:Y..., the parameter named by an earlier param.
    bool Curve(std::string_view value, ManifestEvent& event)
    {
        if (event.mCurves.size() >= kMaxCurves)
            return Fail("too many curves");
        std::vector<std::string_view> parts;
        size_t start = 0;
        // Stops at one part more than the largest curve can have, which is enough to detect an
        // excess without splitting the rest.
        while (parts.size() <= 2 + 2 * kMaxCurvePoints)
        {
            const size_t colon = value.find(':', start);
            parts.push_back(value.substr(start, colon == std::string_view::npos ? colon : colon - start));
            if (colon == std::string_view::npos)
                break;
            start = colon + 1;
        }
        const char* shape = "curve must be PARAM:volume:X:Y:X:Y... or PARAM:pitch:..., 2 to 8 points";
        // The least is a name, a target and two points, six parts in all, as in
        // speed:volume:0:0:10:1. An odd count means a point lacks its Y.
        if (parts.size() < 6 || parts.size() % 2 != 0 || parts.size() > 2 + 2 * kMaxCurvePoints)
            return Fail(shape);
        ManifestCurve curve;
        const ManifestParameter* parameter = nullptr;
        for (size_t i = 0; i < event.mParameters.size(); ++i)
            if (event.mParameters[i].mName == parts[0])
            {
                // The curve stores the parameter's place in this event's list, so that list must
                // keep its order afterwards.
                curve.mParameter = static_cast<uint32_t>(i);
                parameter = &event.mParameters[i];
            }
        if (!parameter)
            return Fail("curve over '" + std::string(parts[0]) + "', which no earlier param names");
        float lo = 0.0f, hi = 1.0f;
        if (parts[1] == "volume")
            curve.mTarget = CURVE_VOLUME;
        else if (parts[1] == "pitch")
        {
            curve.mTarget = CURVE_PITCH;
            lo = kMinPitch;
            hi = kMaxPitch;
        }
        else
            return Fail(shape);
        for (size_t i = 2; i < parts.size(); i += 2)
        {
            float x = 0.0f, y = 0.0f;
            // X is held to the parameter's own range, since a point outside it could not be
            // reached. Y is held to 0 to 1 for volume and to the pitch limits for pitch.
            if (!ParseClamped(parts[i], "curve point", parameter->mMin, parameter->mMax, x) ||
                !ParseClamped(parts[i + 1], parts[1] == "volume" ? "curve volume" : "curve pitch", lo, hi, y))
                return Fail(shape);
            // Equal values are allowed: they describe a sudden step, and they also arise when two
            // points beyond the range are clamped to the same end.
            if (!curve.mPoints.empty() && x < curve.mPoints.back().first)
                return Fail("curve points must rise in parameter value");
            curve.mPoints.emplace_back(x, y);
        }
        event.mCurves.push_back(std::move(curve));
        return true;
    }

    // Values outside the range are clamped here, unlike a category's or event's volume, where they
    // end the reading. A room of -12000 becomes -10000 with a warning; text that is no number
    // still fails.
    bool Reverb(std::string_view name, const std::vector<Field>& fields)
    {
        if (mOut.mReverbs.size() >= kMaxReverbs)
            return Fail("too many reverb presets");
        if (!mReverbs.insert(std::string(name)).second)
            return Fail("reverb '" + std::string(name) + "' defined twice");
        ManifestReverb reverb;
        reverb.mName = name;
        for (const Field& f : fields)
        {
            if (f.mKey == "room")
            {
                if (!ParseClamped(f.mValue, "room", -10000.0f, 0.0f, reverb.mReverb.mRoom))
                    return Fail("room must be a number from -10000 to 0");
            }
            else if (f.mKey == "decay")
            {
                if (!ParseClamped(f.mValue, "decay", 0.1f, 20.0f, reverb.mReverb.mDecayTime))
                    return Fail("decay must be a number from 0.1 to 20 seconds");
            }
            else if (f.mKey == "diffusion")
            {
                if (!ParseClamped(f.mValue, "diffusion", 0.0f, 100.0f, reverb.mReverb.mDiffusion))
                    return Fail("diffusion must be a number from 0 to 100");
            }
            else
                return Unknown(f);
        }
        mOut.mReverbs.push_back(std::move(reverb));
        return true;
    }

    // A misspelt key ends the reading instead of being skipped silently.
    bool Unknown(const Field& f) { return Fail("unknown key '" + std::string(f.mKey) + "'"); }

    SoundManifest& mOut;
    std::string& mError;
    std::set<std::string> mCategories;
    std::set<std::string> mEvents;
    std::set<std::string> mReverbs;
};

// Splits a line into tokens; false on a character no token may hold.
bool Tokenise(std::string_view line, std::vector<std::string_view>& tokens)
{
    tokens.clear();
    size_t i = 0;
    while (i < line.size())
    {
        // Skipping whole runs of blanks means that no empty token is produced, which ParseLine
        // relies on when it looks at a token's first character.
        while (i < line.size() && IsBlank(line[i]))
            ++i;
        if (i == line.size())
            break;
        const size_t start = i;
        while (i < line.size() && !IsBlank(line[i]))
            ++i;
        tokens.push_back(line.substr(start, i - start));
    }
    return true;
}

// The two vectors belong to the caller and are refilled for each line, so their memory is reused
// over the whole text.
bool ParseLine(Reader& reader, std::string_view line, std::vector<std::string_view>& tokens, std::vector<Field>& fields)
{
    Tokenise(line, tokens);
    // Blank lines and lines whose first token starts with '#' count as success without a record.
    if (tokens.empty() || tokens[0].front() == '#')
        return true;
    if (tokens.size() < 2)
        return reader.Fail("a record needs a kind and a name");
    if (!IsValidToken(tokens[0]) || !IsValidToken(tokens[1]))
        return reader.Fail("names are 1 to 255 printable characters without '=' or '#'");
    fields.clear();
    for (size_t t = 2; t < tokens.size(); ++t)
    {
        const size_t eq = tokens[t].find('=');
        if (eq == std::string_view::npos || eq == 0)
            return reader.Fail("expected key=value, found '" + std::string(tokens[t]) + "'");
        Field field{tokens[t].substr(0, eq), tokens[t].substr(eq + 1)};
        if (!IsValidToken(field.mKey) || !IsValidToken(field.mValue))
            return reader.Fail("keys and values are 1 to 255 printable characters without '=' or '#'");
        // Only param and curve may repeat, since an event can have several of each. With any other
        // key a second value would silently replace the first.
        if (field.mKey != "param" && field.mKey != "curve")
            for (const Field& other : fields)
                if (other.mKey == field.mKey)
                    return reader.Fail("key '" + std::string(field.mKey) + "' given twice");
        fields.push_back(field);
    }
    return reader.Record(tokens[0], tokens[1], fields);
}
} // namespace

float ManifestCurve::Evaluate(float x) const
{
    if (mPoints.empty())
        return 1.0f;
    // Written as a negated comparison so that a NaN also takes the first point's value instead of
    // falling through to the last.
    if (!(x > mPoints.front().first))
        return mPoints.front().second;
    for (size_t i = 1; i < mPoints.size(); ++i)
        if (x <= mPoints[i].first)
        {
            const auto& [x0, y0] = mPoints[i - 1];
            const auto& [x1, y1] = mPoints[i];
            return x1 > x0 ? y0 + (y1 - y0) * (x - x0) / (x1 - x0) : y1;
        }
    return mPoints.back().second;
}

bool ReadSoundManifest(const char* data, size_t size, SoundManifest& out, std::string& error)
{
    // The result is emptied first and the records are built in a separate manifest, so a failure
    // never leaves the caller with part of one or with old contents.
    out = SoundManifest();
    error.clear();
    SoundManifest parsed;
    Reader reader(parsed, error);
    if (!data || size > kMaxFileBytes)
        return reader.Fail("the file is missing or larger than 1 MiB");
    const std::string_view text(data, size);
    std::vector<std::string_view> tokens;
    std::vector<Field> fields;
    size_t start = 0;
    while (start < text.size())
    {
        ++reader.mLine;
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        // When the last line has no newline, this moves past the end and the loop finishes. A
        // final newline does not produce an extra empty line.
        start = end + 1;
        // Accepts Windows line ends. The carriage return is removed before the length is tested
        // and before the first line is compared.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.size() > kMaxLineBytes)
            return reader.Fail("line longer than 1024 bytes");
        if (line.find('\0') != std::string_view::npos)
            return reader.Fail("a NUL byte");
        if (reader.mLine == 1)
        {
            // The match is exact, so even a trailing blank or a comment above this line makes the
            // text be refused.
            if (line != "wildlorn-sound 1")
                return reader.Fail("not a sound manifest (expected 'wildlorn-sound 1')");
            continue;
        }
        if (!ParseLine(reader, line, tokens, fields))
            return false;
    }
    // The loop counts at least one line for any text that is not empty, so zero means a size of 0.
    if (reader.mLine == 0)
        return reader.Fail("empty file");
    out = std::move(parsed);
    return true;
}
