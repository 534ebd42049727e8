#pragma once

// The text a failed generation hands back: a Lua chunk that, loaded and run,
// returns the error message and does nothing else.

#include <string>

// "error = [[" + message + "]]return error" when the message allows it;
// otherwise the long brackets get the lowest level whose closing form the
// message cannot end early, and a message that starts with a line break
// gets one more (the first line break after an opening bracket is skipped
// when the chunk is read). Carriage returns read back as line feeds.
std::string MakeErrorChunk(const std::string& message);
