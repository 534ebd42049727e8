#pragma once

// Zip archives for tests, made at test time by the real tools: Info-ZIP `zip`
// and Python's zipfile.

#include <cstdlib>
#include <string>
#include <sys/wait.h>

namespace zipfixtures
{
inline std::string Quote(const std::string& text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs a shell command; its exit code.
inline int Shell(const std::string& command)
{
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// `zip -q <options> archive <names>` run inside folder.
inline int Zip(const std::string& folder, const std::string& options, const std::string& archive,
               const std::string& names)
{
    return Shell("cd " + Quote(folder) + " && zip -q -X " + options + " " + Quote(archive) + " " + names);
}

// A Python bytes literal of any text.
inline std::string PyBytes(const std::string& text)
{
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : text)
    {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return "bytes.fromhex('" + hex + "')";
}

inline int Python(const std::string& script)
{
    return Shell("python3 -c " + Quote(script));
}

// One entry whose uncompressed size in both headers is claimed instead of the
// real one. Method 0 stores, 8 deflates.
inline int WriteLyingZip(const std::string& path, const std::string& name, const std::string& content,
                         unsigned long long claimed, int method)
{
    return Python("import zipfile, struct\n"
                  "path = " + PyBytes(path) + ".decode()\n"
                  "with zipfile.ZipFile(path, 'w', " + std::to_string(method) + ") as z:\n"
                  "    z.writestr(" + PyBytes(name) + ".decode(), " + PyBytes(content) + ")\n"
                  "b = bytearray(open(path, 'rb').read())\n"
                  "struct.pack_into('<I', b, 22, " + std::to_string(claimed) + ")\n"
                  "cd = b.find(b'PK\\x01\\x02')\n"
                  "struct.pack_into('<I', b, cd + 24, " + std::to_string(claimed) + ")\n"
                  "open(path, 'wb').write(b)\n");
}

// An archive whose directory holds the same name twice, first "first" then "second".
inline int WriteDuplicateZip(const std::string& path, const std::string& name)
{
    return Python("import zipfile, warnings\n"
                  "warnings.simplefilter('ignore')\n"
                  "with zipfile.ZipFile(" + PyBytes(path) + ".decode(), 'w') as z:\n"
                  "    z.writestr(" + PyBytes(name) + ".decode(), 'first')\n"
                  "    z.writestr(" + PyBytes(name) + ".decode(), 'second')\n");
}
} // namespace zipfixtures
