#pragma once

#include <cstddef>
#include <cstdint>

// Replaces a file so that a reader (or a crash at any moment) sees either the
// old file whole or the new one whole. The bytes go to a hidden temporary file
// in the same folder, which is written, flushed, synced and closed, each step
// checked, and only then renamed over the path. On any failure the temporary
// file is removed, the old file is untouched and the answer is false. "APP:"
// paths are expanded; the folder must exist. `permissions` are the mode bits
// of the new file.
bool WriteFileAtomically(const char* path, const void* data, size_t size, uint32_t permissions = 0644);

// The prefix of the temporary files; listings of user folders skip names that
// begin with '.', so a temporary left by a killed process never shows as a save.
constexpr const char* kAtomicTempPrefix = ".";

// Test seam: after `writesToLetThrough` more atomic writes succeed, the next
// `writesToFail` ones fail after `bytesBeforeFailure` bytes, as on a full disk.
// (0, 0, 0) switches the seam off.
void InjectWriteFailuresForTesting(int writesToLetThrough, int writesToFail, size_t bytesBeforeFailure);
