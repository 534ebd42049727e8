#pragma once

// Runs a Python reference of ours over an input text and reads back what it
// prints: one row of numbers a line.

#include "support/tempfolder.h"

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

inline std::vector<std::vector<double>> RunPythonReference(const TempFolder& folder, const char* script,
                                                           const std::string& input)
{
    TempFolder::Write(folder / "reference_input.txt", input);
    const std::string command = std::string("python3 ") + script + " < " + (folder / "reference_input.txt");
    std::vector<std::vector<double>> rows;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return rows;
    char line[4096];
    while (fgets(line, sizeof(line), pipe))
    {
        std::istringstream in(line);
        std::vector<double> row;
        for (double v; in >> v;)
            row.push_back(v);
        rows.push_back(row);
    }
    pclose(pipe);
    return rows;
}
