#pragma once

// The player's microphone for a stream: SDL2's default capture device, read
// on SDL's own thread into a ring the encoder drains on its thread (the
// device never waits for it; what does not fit is dropped). A machine
// without a capture device, or whose device does not open, gives a stream
// without the microphone: Open answers false and logs why, once.

#include "systemlib/soundtap.h"

#include <cstdint>

class Microphone
{
public:
    Microphone() = default;
    ~Microphone();
    Microphone(const Microphone&) = delete;
    Microphone& operator=(const Microphone&) = delete;

    // Opens the device and starts capturing. The caller's thread, as Close.
    bool Open();
    void Close();
    bool IsOpen() const { return mDevice != 0; }

    // What the device captured: 16-bit stereo at its rate (the mono device
    // on both sides).
    SoundTap& GetSamples() { return mSamples; }

    static constexpr uint32_t kRate = 48000;

private:
    static void Captured(void* self, uint8_t* bytes, int length);

    SoundTap mSamples;
    uint32_t mDevice = 0;
    bool mSubsystem = false;
};
