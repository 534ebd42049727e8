/*
 * Text helpers for comparing, splitting and lowering strings, plus a JSON dump. The comparisons
 * fold ASCII by hand, while ToLower goes through the C locale. Both splitters append to the
 * caller's vector and return its total size, so earlier entries count too. PrettyPrintJson parses
 * and owns the tree, and DumpJsonValue walks it recursively.
 */
#include "systemlib/textutil.h"

#include <cctype>
#include <cstdio>
#include <jansson.h>
#include <ostream>
#include <sstream>

std::string IntToString(int value)
{
    return std::to_string(value);
}

namespace
{
// Taking unsigned char keeps bytes from 0x80 up positive, so they sort after ASCII.
int FoldAscii(unsigned char c)
{
    return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}
} // namespace

int CompareNoCase(const char* a, const char* b)
{
    // The largest size_t serves as no limit; the terminator ends the loop.
    return CompareNoCase(a, b, static_cast<size_t>(-1));
}

int CompareNoCase(const char* a, const char* b, size_t n)
{
    for (size_t i = 0; i < n; ++i)
    {
        const int x = FoldAscii(static_cast<unsigned char>(a[i]));
        const int y = FoldAscii(static_cast<unsigned char>(b[i]));
        // Equal zero bytes end both texts, so nothing past the terminator is read. Folding to
        // lower case decides the order of the characters in between: '_' (95) sorts before 'A',
        // which counts as 97.
        if (x != y || x == 0)
            return x - y;
    }
    return 0;
}

std::string ToLower(const std::string& text)
{
    std::string out(text);
    // The cast matters because tolower is undefined for negative values other than EOF.
    for (char& c : out)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return out;
}

size_t SplitString(const std::string& text, char delimiter, std::vector<std::string>& out)
{
    std::istringstream in(text);
    std::string piece;
    // Fails at once for an empty text, which therefore adds nothing.
    if (!std::getline(in, piece, delimiter))
        return out.size();
    // The first read reached the end: no delimiter, no pieces.
    if (in.eof())
        return out.size();
    // From here at least one delimiter was found: "a,b" gives "a" and "b", and "a," gives "a" and
    // an empty piece.
    out.push_back(piece);
    while (true)
    {
        if (!std::getline(in, piece, delimiter))
        {
            // The text ended right after a delimiter: one last empty piece.
            out.emplace_back();
            break;
        }
        out.push_back(piece);
        if (in.eof())
            break;
    }
    return out.size();
}

size_t SplitStringBy(const std::string& text, const std::string& separator, std::vector<std::string>& out,
                     bool keepEmpty)
{
    // Only a vector without storage is reserved for. Counting the separator's first character
    // gives an upper bound: "a--b" split by "--" counts 2 and reserves 3 for 2 pieces.
    if (out.capacity() == 0 && !separator.empty())
    {
        size_t count = 0;
        for (char c : text)
            if (c == separator[0])
                ++count;
        out.reserve(count + 1);
    }
    // An empty separator would be found at every position without moving start, so the text is
    // taken whole.
    if (separator.empty())
    {
        if (!text.empty() || keepEmpty)
            out.push_back(text);
        return out.size();
    }
    size_t start = 0;
    // For "a,,b" the second comma is found at start itself, an empty piece that is dropped unless
    // keepEmpty is set.
    for (size_t found; (found = text.find(separator, start)) != std::string::npos; start = found + separator.size())
        if (found > start || keepEmpty)
            out.push_back(text.substr(start, found - start));
    if (start < text.size() || keepEmpty)
        out.push_back(text.substr(start));
    return out.size();
}

std::string PrettyPrintJson(const std::string& json)
{
    json_error_t error;
    // JSON_DECODE_ANY also accepts a bare scalar as the root, not just an object or array.
    json_t* root = json_loadb(json.data(), json.size(), JSON_DECODE_ANY, &error);
    if (!root)
        return std::string();
    std::ostringstream out;
    DumpJsonValue(out, root, 0);
    // Members and elements are borrowed from the root, so this one release frees the tree, and it
    // must follow the dump.
    json_decref(root);
    return out.str();
}

void DumpJsonValue(std::ostream& out, const json_t* value, int indent)
{
    if (!value)
        return;
    switch (json_typeof(value))
    {
    case JSON_OBJECT:
    {
        out << '\n';
        const char* name;
        json_t* member;
        // json_object_foreach wants a non-const object; it only reads it.
        json_t* object = const_cast<json_t*>(value);
        json_object_foreach(object, name, member)
        {
            char column[64];
            // Names longer than the buffer are written whole, unpadded.
            if (snprintf(column, sizeof(column), "%-25s ", name) < static_cast<int>(sizeof(column)))
                out << std::string(indent + 2, ' ') << column;
            else
                out << std::string(indent + 2, ' ') << name << ' ';
            DumpJsonValue(out, member, indent + 2);
        }
        break;
    }
    case JSON_ARRAY:
        // The deeper indent shows only in objects inside the array, since scalars are written
        // without indentation.
        for (size_t i = 0; i < json_array_size(value); ++i)
            DumpJsonValue(out, json_array_get(value, i), indent + 2);
        break;
    case JSON_STRING:
        // Written by length, so a zero byte inside the string doesn't cut it short.
        out.write(json_string_value(value), static_cast<std::streamsize>(json_string_length(value)));
        out << '\n';
        break;
    case JSON_INTEGER:
        out << static_cast<long long>(json_integer_value(value)) << '\n';
        break;
    case JSON_REAL:
        out << json_real_value(value) << '\n';
        break;
    case JSON_TRUE:
        out << "True\n";
        break;
    case JSON_FALSE:
        out << "False\n";
        break;
    case JSON_NULL:
        out << "Null\n";
        break;
    }
}
