#pragma once

// The event system heard through SDL2 audio (the audio subsystem only, never
// video): 48 kHz, 16-bit stereo, 64 voices. Events play their decoded Ogg
// Vorbis audio; each category's mix runs its volume and filters; 3-D events
// fade with distance and pan from the listener; parameters' curves set their
// volume and pitch; the reverb in use sounds in the mix.
// The event clock is the count of frames the device has mixed. Each user
// stream's thread fills a ring buffer that the device callback drains.

#include "soundlib/eventsystem.h"

#include <memory>
#include <vector>

class SoundMixer;
struct MixCommand;

class SdlSoundBackend : public EventSystem
{
public:
    SdlSoundBackend();
    ~SdlSoundBackend() override;

    const char* GetName() const override { return "sdl"; }

    // Frames the device has mixed so far.
    uint64_t GetFramesMixed() const;

    // Main thread: queues a command for the device, waiting while the queue is full.
    void Send(const MixCommand& command);
    // Main thread: returns once the device has taken every command sent so far
    // (false when it did not within two seconds).
    bool WaitForDevice();

protected:
    SoundResult StartOutput(const SoundConfig& config) override;
    double Now() override;
    bool KeepsSamples() const override { return true; }
    std::unique_ptr<StreamSink> CreateStreamSink(const SoundStreamDesc& desc) override;
    void OnEventStarted(EventInstance& event) override;
    void OnEventStopped(EventInstance& event) override;
    void OnUpdated() override;
    void OnCategoryChanged(uint32_t category) override;
    void OnReverbChanged() override;
    void OnProjectReleasing(Project& project) override;

private:
    friend class RingSink;
    static void DeviceCallback(void* user, uint8_t* stream, int bytes);
    void Gains(const EventInstance& event, float& left, float& right) const;
    int32_t TakeStreamSlot();
    void FreeStreamSlot(int32_t slot) { mStreamUsed[slot] = false; }

    uint32_t mDevice = 0;
    bool mSubsystem = false;
    uint32_t mRate = 48000;
    std::unique_ptr<SoundMixer> mMixer;
    std::vector<bool> mVoiceUsed;
    std::vector<float> mVoiceSent; // left, right, pitch per voice, as last sent
    std::vector<bool> mStreamUsed;
    // Audio the device may still have held when it stopped answering; freed
    // once the device is closed.
    std::vector<std::shared_ptr<const AudioClip>> mGraveyard;
};
