#pragma once

#include <string>
#include <vector>

// Small text functions the system layer shares.

// Decimal text, a minus sign for negatives.
std::string IntToString(int value);

// A copy with every byte passed through tolower.
std::string ToLower(const std::string& text);

// Splits at each delimiter, reading pieces the way std::getline does: a text
// without the delimiter gives no pieces, a trailing delimiter a last empty
// piece. Appends to out; returns the number of entries now in out.
size_t SplitString(const std::string& text, char delimiter, std::vector<std::string>& out);

// Splits at each occurrence of separator; empty pieces are kept only with
// keepEmpty. Appends to out; returns the number of entries now in out.
size_t SplitStringBy(const std::string& text, const std::string& separator, std::vector<std::string>& out,
                     bool keepEmpty);
