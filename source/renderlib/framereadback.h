#pragma once

// Reads the pixels of the frame just drawn into the window's back buffer,
// before it is presented: the width x height block whose bottom-left pixel
// is (x, y) counted from the bottom left, as RGBA bytes, rows from the
// bottom of the picture up. The caller holds the GL context (the main thread) and,
// so the read never meets a buffer swap, the window mutex. False when the
// read failed or no GL is loaded.

#include <cstdint>

bool ReadBackBufferPixels(uint32_t x, uint32_t y, uint32_t width, uint32_t height, uint8_t* rgba);
