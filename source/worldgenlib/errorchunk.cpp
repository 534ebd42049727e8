#include "worldgenlib/errorchunk.h"

std::string MakeErrorChunk(const std::string& message)
{
    // The long string ends at the first closing bracket of its level, which
    // may begin inside the message (a message ending in "]" and the "]]"
    // after it): the level is the lowest whose closing form first occurs
    // where the message ends.
    std::string close;
    for (size_t level = 0;; ++level)
    {
        close = "]" + std::string(level, '=') + "]";
        if ((message + close).find(close) == message.size())
            break;
    }
    const std::string open = "[" + close.substr(1, close.size() - 2) + "[";
    // The same character again: a line feed and a carriage return in a row
    // would be skipped as one line break.
    const bool leadingBreak = !message.empty() && (message[0] == '\n' || message[0] == '\r');
    const std::string skipped = leadingBreak ? std::string(1, message[0]) : std::string();
    return "error = " + open + skipped + message + close + "return error";
}
