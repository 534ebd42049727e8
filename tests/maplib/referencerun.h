#pragma once

// Runs one of the map library's Python references over an input text and
// gives back each line it printed.

#include "support/tempfolder.h"

#include <cstdio>
#include <string>
#include <vector>

inline std::vector<std::string> RunReferenceLines(const char* script, const std::string& input)
{
    TempFolder folder(false);
    TempFolder::Write(folder / "input.txt", input);
    const std::string command = std::string("python3 ") + script + " < " + (folder / "input.txt");
    std::vector<std::string> lines;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return lines;
    std::string line;
    for (int c; (c = fgetc(pipe)) != EOF;)
    {
        if (c == '\n')
        {
            lines.push_back(line);
            line.clear();
        }
        else
            line += static_cast<char>(c);
    }
    pclose(pipe);
    return lines;
}
