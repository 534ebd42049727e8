#pragma once

// Text typed into the game window, as the window's messages carry it: one
// WM_CHAR per code point, in order. Control characters are the keys' business
// (Backspace, Return, Ctrl shortcuts arrive as key messages), so they are
// left out; a sequence that is not UTF-8 never becomes a character.

#include "systemlib/messages.h"

#include <cstddef>
#include <vector>

// Appends the characters of the text; false when some of it was not UTF-8
// (that part is dropped, the rest still appended).
bool AppendTextMessages(const char* text, size_t length, std::vector<Message>& out);
