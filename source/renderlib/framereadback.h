#pragma once

// Reads the pixels of the frame just drawn into the window's back buffer,
// before it is presented: the width x height block whose bottom-left pixel
// is (x, y) counted from the bottom left, four bytes a pixel (blue, green,
// red, alpha when blueFirst, else red, green, blue, alpha), rows from the
// bottom of the picture up. The caller holds the GL context (the main
// thread) and, so the read never meets a buffer swap, the window mutex.
// False when the read failed or no GL is loaded.

#include <cstdint>

bool ReadBackBufferPixels(uint32_t x, uint32_t y, uint32_t width, uint32_t height, bool blueFirst, uint8_t* pixels);

// The order the driver reads the back buffer in without converting it, so
// the read is a copy of its rows: true for blue first. Red first without GL.
bool IsBackBufferReadBlueFirst();
