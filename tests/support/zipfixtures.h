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
                  "path = " +
                  PyBytes(path) +
                  ".decode()\n"
                  "with zipfile.ZipFile(path, 'w', " +
                  std::to_string(method) +
                  ") as z:\n"
                  "    z.writestr(" +
                  PyBytes(name) + ".decode(), " + PyBytes(content) +
                  ")\n"
                  "b = bytearray(open(path, 'rb').read())\n"
                  "struct.pack_into('<I', b, 22, " +
                  std::to_string(claimed) +
                  ")\n"
                  "cd = b.find(b'PK\\x01\\x02')\n"
                  "struct.pack_into('<I', b, cd + 24, " +
                  std::to_string(claimed) +
                  ")\n"
                  "open(path, 'wb').write(b)\n");
}

// A copy of the archive `from` at `to` with entry `name` damaged one way:
// "flip" inverts one byte in the middle of its data; "shift" lengthens the
// extra field its local header claims by two bytes, so its data seems to
// start two bytes later; "garbage" overwrites all of its data with 0xFF bytes.
// The directory is left as it was, so the damage shows only in the data.
inline int DamageZip(const std::string& from, const std::string& to, const std::string& name, const std::string& kind)
{
    return Python("import zipfile, struct\n"
                  "src = " +
                  PyBytes(from) +
                  ".decode()\n"
                  "kind = " +
                  PyBytes(kind) +
                  ".decode()\n"
                  "info = zipfile.ZipFile(src).getinfo(" +
                  PyBytes(name) +
                  ".decode())\n"
                  "b = bytearray(open(src, 'rb').read())\n"
                  "h = info.header_offset\n"
                  "n, m = struct.unpack_from('<HH', b, h + 26)\n"
                  "data, size = h + 30 + n + m, info.compress_size\n"
                  "if kind == 'flip': b[data + size // 2] ^= 0xFF\n"
                  "elif kind == 'shift': struct.pack_into('<H', b, h + 28, m + 2)\n"
                  "elif kind == 'garbage': b[data:data + size] = b'\\xff' * size\n"
                  "else: raise SystemExit(2)\n"
                  "open(" +
                  PyBytes(to) + ".decode(), 'wb').write(b)\n");
}

// Rewrites the archive's directory so that every entry's local header offset
// is given in a zip64 extra field, as archives beyond 4 GiB give it.
inline int MoveOffsetsToZip64(const std::string& path)
{
    return Python("import struct\n"
                  "path = " +
                  PyBytes(path) +
                  ".decode()\n"
                  "b = open(path, 'rb').read()\n"
                  "end = b.rfind(b'PK\\x05\\x06')\n"
                  "count, = struct.unpack_from('<H', b, end + 10)\n"
                  "start, = struct.unpack_from('<I', b, end + 16)\n"
                  "out, p = bytearray(b[:start]), start\n"
                  "for i in range(count):\n"
                  "    n, m, k = struct.unpack_from('<HHH', b, p + 28)\n"
                  "    rec = bytearray(b[p:p + 46 + n + m + k])\n"
                  "    offset, = struct.unpack_from('<I', rec, 42)\n"
                  "    struct.pack_into('<I', rec, 42, 0xFFFFFFFF)\n"
                  "    struct.pack_into('<H', rec, 30, m + 12)\n"
                  "    out += rec[:46 + n + m] + struct.pack('<HHQ', 1, 8, offset) + rec[46 + n + m:]\n"
                  "    p += 46 + n + m + k\n"
                  "tail = bytearray(b[end:])\n"
                  "struct.pack_into('<I', tail, 12, len(out) - start)\n"
                  "open(path, 'wb').write(out + tail)\n");
}

// An archive whose directory holds the same name twice, first "first" then "second".
inline int WriteDuplicateZip(const std::string& path, const std::string& name)
{
    return Python("import zipfile, warnings\n"
                  "warnings.simplefilter('ignore')\n"
                  "with zipfile.ZipFile(" +
                  PyBytes(path) +
                  ".decode(), 'w') as z:\n"
                  "    z.writestr(" +
                  PyBytes(name) +
                  ".decode(), 'first')\n"
                  "    z.writestr(" +
                  PyBytes(name) + ".decode(), 'second')\n");
}
} // namespace zipfixtures
