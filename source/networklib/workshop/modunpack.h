#pragma once

// Unpacking one workshop mod, a zip archive held in memory, into its folder.
// Everything in the archive is the mod author's word: names, sizes, the
// layout of its entries. Before anything is written each entry's name is
// checked (see NormaliseModEntryName) and its declared size judged by the
// zip layer's entry-size rule and the ceilings below; entries then stream to
// disk in pieces, as plain files (mode 0644 less the umask) opened without
// following links, and must deliver exactly the declared bytes with a good
// CRC-32. Entries whose data overlap, names given twice and links, devices
// or modes the archive describes are refused or ignored: the archive makes
// files and folders, nothing else. Each failure is logged and fails the
// whole unpack; the caller removes the folder.

#include <cstddef>
#include <cstdint>
#include <string>

struct ModUnpackLimits
{
    // Ceilings of one entry's declared size, of the sum of all of them and
    // of the number of entries.
    uint64_t mMaxEntryBytes = 1ull << 30;
    uint64_t mMaxTotalBytes = 1ull << 30;
    uint32_t mMaxEntries = 16384;
    // The size of the pieces entries are inflated and written in.
    size_t mPieceBytes = 64 * 1024;
};

// Longest entry name, in bytes; a longer one is refused, never cut.
constexpr size_t kMaxModEntryNameBytes = 260;

// The name an entry is written under: "\\" becomes "/"; a trailing "/" marks
// a folder (folder set). Refused (false, with the reason) when empty,
// absolute, longer than kMaxModEntryNameBytes, holding a control byte or
// an empty, "." or ".." component. The leading-"." rule is UnzipMod's.
bool NormaliseModEntryName(const std::string& raw, std::string& name, bool& folder, const char*& reason);

// Unzips the archive into folder, which exists and is empty. False on the
// first failure (logged at error level).
bool UnzipMod(const std::string& folder, const void* zip, size_t size, const ModUnpackLimits& limits = {});

// The text with control bytes shown as '?', for log lines.
std::string PrintableModText(const std::string& text);
