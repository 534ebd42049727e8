#pragma once

#include <iosfwd>
#include <string>
#include <vector>

// Small text functions the system layer shares.

// Decimal text, a minus sign for negatives.
std::string IntToString(int value);

// A copy with every byte passed through tolower.
std::string ToLower(const std::string& text);

// Compares as strcmp does with the ASCII letters folded to lower case (other
// bytes compare as they are); the second form looks at most n bytes.
int CompareNoCase(const char* a, const char* b);
int CompareNoCase(const char* a, const char* b, size_t n);

// Splits at each delimiter, reading pieces the way std::getline does: a text
// without the delimiter gives no pieces, a trailing delimiter a last empty
// piece. Appends to out; returns the number of entries now in out.
size_t SplitString(const std::string& text, char delimiter, std::vector<std::string>& out);

// Splits at each occurrence of separator; empty pieces are kept only with
// keepEmpty. Appends to out; returns the number of entries now in out.
size_t SplitStringBy(const std::string& text, const std::string& separator, std::vector<std::string>& out,
                     bool keepEmpty);

struct json_t;

// The JSON text as the indented dump of DumpJsonValue; an empty text when it
// does not parse as JSON.
std::string PrettyPrintJson(const std::string& json);

// Writes a JSON value for reading in a log: an object as a newline and one
// line per member (indent + 2 spaces, the name left-aligned in 25 columns and
// a blank, then the value at indent + 2); an array as its elements at
// indent + 2; a scalar as its text and a newline ("True", "False", "Null").
void DumpJsonValue(std::ostream& out, const json_t* value, int indent);
