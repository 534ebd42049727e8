#include "systemlib/textutil.h"

#include <cctype>
#include <sstream>

std::string IntToString(int value)
{
    return std::to_string(value);
}

std::string ToLower(const std::string& text)
{
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return out;
}

size_t SplitString(const std::string& text, char delimiter, std::vector<std::string>& out)
{
    std::istringstream in(text);
    std::string piece;
    if (!std::getline(in, piece, delimiter))
        return out.size();
    // The first read reached the end: no delimiter, no pieces.
    if (in.eof())
        return out.size();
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
    if (out.capacity() == 0 && !separator.empty())
    {
        size_t count = 0;
        for (char c : text)
            if (c == separator[0])
                ++count;
        out.reserve(count + 1);
    }
    if (separator.empty())
    {
        if (!text.empty() || keepEmpty)
            out.push_back(text);
        return out.size();
    }
    size_t start = 0;
    for (size_t found; (found = text.find(separator, start)) != std::string::npos; start = found + separator.size())
        if (found > start || keepEmpty)
            out.push_back(text.substr(start, found - start));
    if (start < text.size() || keepEmpty)
        out.push_back(text.substr(start));
    return out.size();
}
