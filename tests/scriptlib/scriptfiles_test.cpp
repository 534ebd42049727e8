// Script file access through the file layer: the io library, the loader and
// the module search, with the paths scripts may and may not reach.

#include "scripttestutil.h"

#include "scriptlib/scriptfiles.h"

#include "systemlib/filesystem/zipfilesystem.h"

#include "support/permissions.h"
#include "support/zipfixtures.h"

#include <algorithm>
#include <filesystem>

using ScriptFilesTest = ScriptTest;

TEST_F(ScriptFilesTest, OpenRefusesPathsThatLeaveTheDataArea)
{
    // Reading may climb one level above the data folder and no further. "a/../../x" goes down one
    // and up two, ending one above, and is allowed, while "a\..\..\..\x" ends two above and is
    // refused, which also shows that backslashes separate folders. Writing may not climb at all,
    // so "../x.txt" is fine to read but not to write.
    struct Case
    {
        const char* path;
        const char* mode;
        bool allowed;
    } cases[] = {
        {"scripts/x.lua", "r", true},
        {"../data/x.txt", "r", true},
        {"a/../../x", "r", true},
        {"./.hidden/../x", "r", true},
        {"../../x", "r", false},
        {"/x", "r", false},
        {"c:/x", "r", false},
        {"a\\..\\..\\..\\x", "r", false},
        {"../..hidden/x", "r", false},
        {"\\x", "r", false},
        // Writes never leave the data folder: nothing lands beside the executable.
        {"x.txt", "w", true},
        {"../x.txt", "w", false},
        {"a/../../x", "wb", false},
    };
    for (const Case& c : cases)
    {
        // The file layer judges every stream it opens by the same rule.
        EXPECT_EQ(IsStreamPathAllowed(c.path, c.mode[0] == 'w'), c.allowed) << c.path;
        // Path and mode travel as globals rather than inside the source text, where Lua would take
        // the backslashes for escapes.
        lua_pushstring(L, c.path);
        lua_setglobal(L, "path");
        lua_pushstring(L, c.mode);
        lua_setglobal(L, "mode");
        // A refused path raises an error, while a file that is merely missing makes io.open return
        // nil. The allowed rows therefore pass without their files existing.
        std::string error = Run("local f = io.open(path, mode) if f then f:close() end");
        if (c.allowed)
            EXPECT_EQ(error, "") << c.path;
        else
            EXPECT_NE(error.find("invalid filepath"), std::string::npos) << c.path << ": " << error;
        error = Run("for l in io.lines(path) do end");
        // io.lines always reads, so the rows judged for writing say nothing about it. Allowed rows
        // are skipped because their missing files raise too, only with another message.
        if (!c.allowed && std::string(c.mode) == "r")
        {
            EXPECT_NE(error.find("invalid filepath"), std::string::npos) << c.path;
        }
    }
}

TEST_F(ScriptFilesTest, WritesAndReadsThroughTheDataMount)
{
    WriteData("saves/.keep", ""); // the file layer writes into existing folders
    ASSERT_EQ(Run("local f = assert(io.open('saves/slot.txt', 'wb'))\n"
                  "assert(f:write('line one\\n', 42, ' ', 1.5, '\\n', 'tail'))\n"
                  "assert(f:close())\n"
                  "assert(io.type(f) == 'closed file')\n"),
              "");
    // The numbers are written as text. The size is 9 + 7 + 4 = 20 bytes, which the seek to the end
    // confirms below.
    EXPECT_EQ(ReadData("saves/slot.txt"), "line one\n42 1.5\ntail");
    // Reading 1.5 as a number stops before the newline, so the next single character is that
    // newline. read(0) gives '' while data remains and nil at the end, where '*a' still gives ''.
    // Seeking to 5 skips "line " and lands on "one". io.lines raises for a missing file, while
    // io.open returns nil, a message and a code.
    ASSERT_EQ(Run("local f = assert(io.open('saves/slot.txt'))\n"
                  "assert(f:read('*l') == 'line one')\n"
                  "assert(f:read('*n') == 42 and f:read('*n') == 1.5)\n"
                  "assert(f:read(1) == '\\n' and f:read(0) == '')\n"
                  "assert(f:read('*a') == 'tail' and f:read(0) == nil and f:read('*l') == nil)\n"
                  "assert(f:read('*a') == '')\n"
                  "assert(f:seek('set', 5) == 5 and f:read(3) == 'one' and f:seek('end') == 20)\n"
                  "f:close()\n"
                  "local lines = {} for l in io.lines('saves/slot.txt') do lines[#lines + 1] = l end\n"
                  "assert(#lines == 3 and lines[3] == 'tail')\n"
                  "local ok, err = pcall(io.lines, 'saves/none.txt')\n"
                  "assert(not ok and err:find('saves/none.txt:'), err)\n"
                  "local f2, msg, code = io.open('saves/none.txt')\n"
                  "assert(f2 == nil and msg:find('^saves/none.txt: ') and type(code) == 'number')\n"),
              "");
}

TEST_F(ScriptFilesTest, ModesTheFileLayerCannotServeFailClearly)
{
    WriteData("notes.txt", "keep me");
    EXPECT_EQ(Run("local f, msg = io.open('notes.txt', 'a') assert(f == nil and msg:find('append'))\n"
                  "local g, msg2 = io.open('notes.txt', 'r+') assert(g == nil and msg2:find('invalid mode'))\n"
                  "assert(io.popen == nil or not pcall(io.popen, 'true'))\n"
                  "assert(io.tmpfile() == nil)\n"),
              "");
    // A refused append must not have touched the file on its way to the error.
    EXPECT_EQ(ReadData("notes.txt"), "keep me");
}

TEST_F(ScriptFilesTest, StandardStreamsSwallowAndNeverClose)
{
    // Writes report success although the text goes nowhere, and reads behave as at the end of a
    // file: nil for a line, '' for '*a'. Closing is refused with a message, so the stream still
    // counts as an open file afterwards.
    EXPECT_EQ(Run("assert(io.write('to nowhere', 1) == true)\n"
                  "assert(io.stdout:write('x') == true and io.stderr:write('y') == true)\n"
                  "assert(io.read() == nil and io.stdin:read('*a') == '')\n"
                  "local ok, msg = io.stdout:close() assert(ok == nil and msg:find('standard'))\n"
                  "assert(io.type(io.stdout) == 'file')\n"),
              "");
}

TEST_F(ScriptFilesTest, LoaderReadsEveryByteThroughTheFileLayer)
{
    WriteData("scripts/shebang.lua", "#!\xff\xfe comment line\nlocal x = 5\nerror('at line three')\n");
    WriteData("scripts/empty.lua", "");
    WriteData("scripts/value.lua", "return ...");
    // An empty file loads as a function that does nothing, and a chunk receives its call arguments
    // as '...'. Each failure, a refused path included, comes back as nil and a message and does
    // not raise, unlike io.open with such a path.
    EXPECT_EQ(Run("local ok, err = pcall(dofile, 'scripts/shebang.lua')\n"
                  "assert(err:find('scripts/shebang.lua:3: at line three'), err)\n"
                  "assert(loadfile('scripts/empty.lua'))()\n"
                  "assert(loadfile('scripts/value.lua')(7) == 7)\n"
                  "local f, msg = loadfile('scripts/missing.lua')\n"
                  "assert(f == nil and msg == 'cannot open @scripts/missing.lua: No such file or directory', msg)\n"
                  "local g, msg2 = loadfile('../../etc/passwd')\n"
                  "assert(g == nil and msg2:find('invalid filepath'), msg2)\n"
                  "local h, msg3 = loadfile()\n"
                  "assert(h == nil and msg3:find('stdin'), msg3)\n"),
              "");
    // string.dump gives bytecode, which the loader refuses by content, since the file name looks
    // like any other script.
    EXPECT_EQ(Run("local f = assert(io.open('scripts/bin.lua', 'wb'))\n"
                  "f:write(string.dump(function() return 1 end)) f:close()\n"
                  "local g, msg = loadfile('scripts/bin.lua')\n"
                  "assert(g == nil and msg:find('precompiled chunks are not loaded'), msg)\n"),
              "");
}

TEST_F(ScriptFilesTest, RequireSearchesThePackagePathOnTheDataMount)
{
    // The dot in 'a.b' becomes a folder separator, and the error lists each place tried, in path
    // order. Four backslashes here are two in the Lua source and one in the string.
    EXPECT_EQ(Run("assert(package.path == 'data\\\\scripts\\\\?.lua;data\\\\scriptlibs\\\\?.lua', package.path)\n"
                  "local ok, err = pcall(require, 'a.b')\n"
                  "assert(not ok and err:find(\"no file 'data\\\\scripts\\\\a\\\\b.lua'\", 1, true)\n"
                  "       and err:find(\"no file 'data\\\\scriptlibs\\\\a\\\\b.lua'\", 1, true), err)\n"),
              "");
    // The module exists only under the second entry of the path, so the search has to go on after
    // the first one fails. require passes the module name to the chunk, which is what '...'
    // returns.
    WriteData("data/scriptlibs/a/b.lua", "return {name = ...}");
    EXPECT_EQ(Run("assert(require('a.b').name == 'a.b')"), "");
    // A search path a script points outside its area finds nothing there.
    WriteData("../outside.lua", "return 'escaped'");
    // The first entry climbs two levels and is passed over without stopping the search, and the
    // second reaches the file. package.loaded is cleared before the last attempt, because require
    // would otherwise answer from its cache without searching.
    EXPECT_EQ(Run("package.path = '../../?.lua;../?.lua'\n"
                  "assert(require('outside') == 'escaped', 'one level up is the mods area')\n"
                  "package.path = '../../../?.lua' package.loaded.outside = nil\n"
                  "assert(not pcall(require, 'outside'))\n"),
              "");
}

TEST_F(ScriptFilesTest, RequireLoadsAModuleFromAZipPackage)
{
    TempFolder source(false);
    TempFolder::Write(source / "data/scripts/zipped.lua", "return 'from the package'");
    // The folder "data" is packed as a whole, so the entry is named data/scripts/zipped.lua, the
    // name the default search path leads to.
    ASSERT_EQ(zipfixtures::Zip(source.Path(), "-r", source / "pkg.zip", "data"), 0);
    ASSERT_NE(RegisterFileSystem(new ZipFileSystem(), "DEV=" + source / "pkg.zip", true), nullptr);
    EXPECT_EQ(Run("assert(require('zipped') == 'from the package')\n"
                  "local f = assert(io.open('data/scripts/zipped.lua'))\n"
                  "assert(f:read('*a') == \"return 'from the package'\") f:close()\n"),
              "");
}

TEST_F(ScriptFilesTest, ForgottenFilesAreClosedByTheCollector)
{
    WriteData("a.txt", "x");
    // Each handle is out of reach after its round, yet all 20 stay open until a collection runs
    // their finalisers.
    ASSERT_EQ(Run("for i = 1, 20 do local f = io.open('a.txt') end"), "");
    EXPECT_EQ(GetOpenHandleCount(), 20u);
    mHost.FullGarbageCollection();
    EXPECT_EQ(GetOpenHandleCount(), 0u);
    // A global keeps this file reachable, so no collection can close it while the state lives.
    ASSERT_EQ(Run("kept = io.open('a.txt')"), "");
    // Closing the state closes it too (checked by the fixture).
}

TEST_F(ScriptFilesTest, AFailedOpenReportsItsRealCause)
{
    WriteData("locked.txt", "return 1");
    WriteData("readonly.txt", "x");
    // Both files are written first, since the permissions set here would get in the way of
    // creating their content.
    std::filesystem::permissions(mData + "/locked.txt", std::filesystem::perms::none);
    std::filesystem::permissions(mData + "/readonly.txt", std::filesystem::perms::owner_read);
    // Permission bits do not hold back a privileged user, so the opens below would succeed without
    // this. It stays in force to the end of the test.
    NoPermissionBypass asUser;
    // 13 and 2 are the system's codes for permission denied and no such file. Checking both keeps
    // a locked file from being reported as a missing one, through io.open, io.lines and loadfile
    // alike.
    EXPECT_EQ(Run("local f, msg, code = io.open('locked.txt')\n"
                  "assert(f == nil and msg == 'locked.txt: Permission denied' and code == 13, msg)\n"
                  "f, msg, code = io.open('readonly.txt', 'w')\n"
                  "assert(f == nil and msg == 'readonly.txt: Permission denied' and code == 13, msg)\n"
                  "f, msg, code = io.open('missing.txt')\n"
                  "assert(f == nil and msg == 'missing.txt: No such file or directory' and code == 2, msg)\n"
                  "local ok, err = pcall(io.lines, 'locked.txt')\n"
                  "assert(not ok and err:find('locked.txt: Permission denied', 1, true), err)\n"
                  "local chunk, why = loadfile('locked.txt')\n"
                  "assert(chunk == nil and why == 'cannot open @locked.txt: Permission denied', why)\n"),
              "");
    // The refused write must not have emptied the file.
    EXPECT_EQ(ReadData("readonly.txt"), "x");
}

TEST_F(ScriptFilesTest, FilesWhoseFinaliserWasTakenAwayCloseWithTheirState)
{
    WriteData("a.txt", "x");
    // Files in one state share a metatable, so removing __gc through `kept` affects the later file
    // as well. `stripped` then loses the metatable altogether, so Lua no longer sees it as a file
    // and script code has no method left to close it.
    ASSERT_EQ(Run("kept = io.open('a.txt')\n"
                  "getmetatable(kept).__gc = nil\n"
                  "stripped = io.open('out.txt', 'w')\n"
                  "stripped:write('written')\n"
                  "debug.setmetatable(stripped, nil)\n"),
              "");
    mHost.FullGarbageCollection();
    EXPECT_EQ(GetOpenHandleCount(), 2u);
    // With no finalisers to run, closing the host has to find and close both files itself, and the
    // text written earlier must be on disk afterwards.
    mHost.Close();
    EXPECT_EQ(GetOpenHandleCount(), 0u);
    EXPECT_EQ(ReadData("out.txt"), "written");
    EXPECT_EQ(LogCount("Closed 2 script files left open"), 1u);
}

TEST_F(ScriptFilesTest, ClosingOneStateLeavesTheFilesOfAnotherOpen)
{
    WriteData("a.txt", "abc");
    ScriptHost other;
    other.StartLua(ScriptHostSettings{});
    lua_State* O = other.GetState();
    // The metatable belongs to its own state, so __gc is removed in both, and neither file can be
    // closed by a collector.
    ASSERT_EQ(luaL_dostring(O, "theirs = io.open('a.txt') getmetatable(theirs).__gc = nil"), 0);
    ASSERT_EQ(Run("mine = io.open('a.txt') getmetatable(mine).__gc = nil"), "");
    mHost.Close();
    // Either file may belong to the state still open, so both stay.
    EXPECT_EQ(GetOpenHandleCount(), 2u);
    // An actual read shows that the stream still works, which the handle count alone would not.
    ASSERT_EQ(luaL_dostring(O, "assert(theirs:read('*a') == 'abc')"), 0) << lua_tostring(O, -1);
    // This is the last state, so no file can have an owner left, and both are closed together with
    // a single log entry.
    other.Close();
    EXPECT_EQ(GetOpenHandleCount(), 0u);
    EXPECT_EQ(LogCount("Closed 2 script files left open"), 1u);
}

TEST_F(ScriptFilesTest, SubfolderNamesListFoldersOnly)
{
    WriteData("mods/one/modinfo.lua", "");
    WriteData("mods/two/modinfo.lua", "");
    WriteData("mods/.hidden/x", "");
    WriteData("mods/file.txt", "");
    // The hidden folder and the plain file are left out of the result. The names are sorted
    // because a folder listing has no fixed order, and a folder that does not exist gives an empty
    // list, not an error.
    std::vector<std::string> names = GetSubfolderNames(mData + "/mods");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"one", "two"}));
    EXPECT_TRUE(GetSubfolderNames(mData + "/absent").empty());
}
