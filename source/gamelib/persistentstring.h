#pragma once

// The save-text header every persistent string begins with: "VORN", the
// format version 1 as six right-aligned characters, then "D" when the rest is
// a compressed text envelope or a space when it is the plain text.

#include <cstddef>
#include <string>

constexpr size_t kPersistentHeaderSize = 11;
constexpr int kPersistentFormatVersion = 1;

// The stored form of a text: the header, then the text or its envelope.
// False (out cleared, logged) when the text cannot be encoded: it is too long
// for an envelope, or holds a zero byte, which an envelope cannot carry.
bool BuildPersistentString(const std::string& text, bool encode, std::string& out);

// The text stored in size bytes. With the header, the flag character says
// whether the payload is an envelope; without it (fewer than 11 bytes or
// another magic) encodedDefault decides. False (out cleared) when an envelope
// does not decode.
bool ReadPersistentString(const void* data, size_t size, bool encodedDefault, std::string& out);
