// The error chunk read back by Debian's own interpreter and compiler: it
// returns the message and runs nothing else, whatever brackets the message
// holds.

#include "support/tempfolder.h"

#include "worldgenlib/errorchunk.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace
{
// Runs a command; its standard output, and its exit status in `status`.
std::string Shell(const std::string& command, int& status)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
    {
        status = -1;
        return out;
    }
    char buffer[512];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        out.append(buffer, n);
    status = pclose(pipe);
    return out;
}
} // namespace

TEST(ErrorChunk, AMessageWithoutClosingBracketsKeepsTheExactForm)
{
    EXPECT_EQ(MakeErrorChunk("boom"), "error = [[boom]]return error");
    EXPECT_EQ(MakeErrorChunk(""), "error = [[]]return error");
}

TEST(ErrorChunk, StockLuaReturnsTheMessageAndRunsNothingElse)
{
    TempFolder folder(false);
    // The reader runs the chunk with no globals but a marker it may not set.
    TempFolder::Write(folder / "read.lua", "local f = assert(loadfile(arg[1]))\n"
                                           "local env = {}\n"
                                           "setfenv(f, env)\n"
                                           "local message = f()\n"
                                           "assert(env.ran == nil, 'the message ran as code')\n"
                                           "io.write(message)\n");
    const std::string messages[] = {
        "boom",
        "",
        "]]",
        "a]]ran = true --",
        "]=]",
        "]] ran = true return 'x' --[[",
        "ends with ]",
        "ends with ]=",
        "[[ opens ]==] and ]=] and ]]",
        "line one\nline two\n",
        "\nstarts with a line break",
        "\n\nstarts with two",
        "scripts/worldgen_main.lua:3: bad\nstack traceback:\n\t[C]: in function 'error'",
    };
    for (const std::string& message : messages)
    {
        const std::string chunk = MakeErrorChunk(message);
        EXPECT_EQ(chunk.rfind("error = [", 0), 0u) << message;
        EXPECT_EQ(chunk.substr(chunk.size() - 12), "return error") << message;
        TempFolder::Write(folder / "chunk.lua", chunk);
        int status = 0;
        Shell("luac5.1 -p " + (folder / "chunk.lua") + " 2>&1", status);
        EXPECT_EQ(status, 0) << chunk;
        const std::string back = Shell("lua5.1 " + (folder / "read.lua") + " " + (folder / "chunk.lua"), status);
        EXPECT_EQ(status, 0) << chunk;
        EXPECT_EQ(back, message) << chunk;
    }
}
