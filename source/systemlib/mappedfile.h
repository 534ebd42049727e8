#pragma once

// Files read through a descriptor and mapped into memory whole, for readers
// (the zip packages) that hand the descriptor to a library and read the same
// bytes directly. The Linux back-end is linux/mappedfile.cpp.

#include <cstdint>
#include <string>

// Opens a regular file for reading: its descriptor and size, or -1 (nothing
// open) for a missing file or anything but a regular file.
int OpenFileForReading(const std::string& path, uint64_t& size);
void CloseFileDescriptor(int descriptor);

// The first size bytes of the open file, mapped read-only; null when they
// cannot be mapped (or size is 0). The mapping outlives the descriptor.
const uint8_t* MapFileForReading(int descriptor, uint64_t size);
void UnmapFile(const uint8_t* data, uint64_t size);
