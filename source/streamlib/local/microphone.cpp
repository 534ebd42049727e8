#include "streamlib/local/microphone.h"

#include "systemlib/logger.h"

#include <SDL2/SDL.h>

Microphone::~Microphone()
{
    Close();
}

bool Microphone::Open()
{
    if (mDevice)
        return true;
    // Audio only: SDL counts the users of its subsystem, the game's sound
    // output among them, and shuts it only after the last one.
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
    {
        LogMessage(LOG_WARNING, LOG_SOUND, "Microphone: SDL audio could not start (%s); the stream has none",
                   SDL_GetError());
        return false;
    }
    mSubsystem = true;
    // The stream's own rate and one channel, whatever the device takes: SDL
    // converts, so the samples need no more work here.
    SDL_AudioSpec want = {};
    want.freq = static_cast<int>(kRate);
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 1024;
    want.callback = &Microphone::Captured;
    want.userdata = this;
    SDL_AudioSpec have = {};
    mSamples.Attach();
    mDevice = SDL_OpenAudioDevice(nullptr, 1, &want, &have, 0);
    if (mDevice == 0)
    {
        LogMessage(LOG_WARNING, LOG_SOUND, "Microphone: no capture device opened (%s: %s); the stream has none",
                   SDL_GetCurrentAudioDriver() ? SDL_GetCurrentAudioDriver() : "no driver", SDL_GetError());
        Close();
        return false;
    }
    LogMessage(LOG_INFO, LOG_SOUND, "Microphone: the default capture device of SDL audio driver %s, %d Hz",
               SDL_GetCurrentAudioDriver(), have.freq);
    SDL_PauseAudioDevice(mDevice, 0);
    return true;
}

void Microphone::Close()
{
    if (mDevice)
        SDL_CloseAudioDevice(mDevice); // waits for a callback under way
    mDevice = 0;
    mSamples.Detach();
    if (mSubsystem)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    mSubsystem = false;
}

void Microphone::Captured(void* self, uint8_t* bytes, int length)
{
    Microphone* microphone = static_cast<Microphone*>(self);
    microphone->mSamples.Write(reinterpret_cast<const int16_t*>(bytes), static_cast<uint32_t>(length) / 2, 1, kRate);
}
