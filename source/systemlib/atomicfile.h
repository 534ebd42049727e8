#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Replaces a file so that a reader (or a crash at any moment) sees either the
// old file whole or the new one whole. The bytes go to a hidden temporary file
// in the same folder, which is written, flushed and synced, each step checked,
// and only then renamed over the path; the writer holds a lock on the
// temporary until it is renamed. On any failure the temporary file is removed,
// the old file is untouched, errno tells why and the answer is false. "APP:"
// paths are expanded; the folder must exist. `permissions` are the mode bits
// of the new file.
bool WriteFileAtomically(const char* path, const void* data, size_t size, uint32_t permissions = 0644);

// The prefix of the temporary files; listings of user folders skip names that
// begin with '.', so a temporary left by a killed process never shows as a save.
constexpr const char* kAtomicTempPrefix = ".";

// Whether a file name is one WriteFileAtomically gives its temporaries:
// "." + the target's name + ".tmp." + six letters or digits.
bool IsAtomicTempName(const char* fileName);

// Removes the temporaries that writers killed before their rename left in the
// folder ("APP:" expanded), and with `recursive` in every folder below it
// (links are not followed). A temporary whose write is still going on, in this
// process or another, is locked by its writer and kept. Answers how many were removed.
size_t RemoveStaleAtomicTemporaries(const std::string& folder, bool recursive);

// Test seam: after `writesToLetThrough` more atomic writes succeed, the next
// `writesToFail` ones fail after `bytesBeforeFailure` bytes, as on a full disk.
// (0, 0, 0) switches the seam off.
void InjectWriteFailuresForTesting(int writesToLetThrough, int writesToFail, size_t bytesBeforeFailure);
