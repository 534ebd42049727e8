/*
 * Plays events and user streams through one SDL audio device. The main thread never touches the
 * mixing directly: it queues MixCommands with Send, and the device callback has SoundMixer produce
 * each block. The event clock is the count of frames mixed, so event lifetimes follow the device
 * and not wall time. Commands carry raw pointers to clip samples and stream rings, so that memory
 * may be freed only after the stop or remove command is sent and WaitForDevice confirms it was
 * taken.
 */
#include "soundlib/sdl/sdlsoundbackend.h"

#include "soundlib/sdl/soundmixer.h"
#include "systemlib/logger.h"
#include "systemlib/soundtap.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <dlfcn.h>
#include <thread>

namespace
{
// At 48000 Hz a block lasts about 21 ms, which is also roughly how long a queued command can wait.
constexpr uint32_t kBlockFrames = 1024;

void IgnoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

// SDL's ALSA driver loads the ALSA library, which writes every step of a
// failed open to standard error (eight lines on a machine without a sound
// card) before SDL answers with its own error, which is logged. The
// library's lines are dropped: its handler is the process's, so setting it
// through a handle of our own reaches the copy SDL uses. Without the
// library there is nothing to quiet.
void QuietAlsa()
{
    // A static local runs its initializer once per process, however many back-ends are started.
    static const bool done = [] {
        void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
        if (!alsa)
            return false;
        using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
        using SetHandler = int (*)(Handler);
        // A library without this symbol gives null, and its messages are then left as they are.
        if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler")))
            set(&IgnoreAlsaError);
        // The handle stays open: the handler must outlive every use of the library.
        return true;
    }();
    (void)done;
}
} // namespace

// A user stream's ring buffer, fed by its thread and drained by the device.
class RingSink : public StreamSink
{
public:
    // The ring holds three decode buffers or a quarter second, whichever is more. At 48000 Hz,
    // 1024 decode frames give 3072, so 12000 is used; 8192 give 24576. The clamp keeps a decode
    // buffer between 64 frames and one second.
    RingSink(SdlSoundBackend& owner, int32_t slot, const SoundStreamDesc& desc)
        : mOwner(owner), mSlot(slot),
          mRing(std::make_unique<StreamRing>(
              desc.mChannels, desc.mSampleRate,
              std::max(std::clamp(desc.mDecodeBufferFrames, 64u, desc.mSampleRate) * 3, desc.mSampleRate / 4)))
    {
        MixCommand add;
        add.mType = MixCommand::STREAM_ADD;
        add.mIndex = static_cast<uint16_t>(slot);
        // The mixer only borrows the ring; this sink owns it until Detach.
        add.mRing = mRing.get();
        mOwner.Send(add);
    }
    ~RingSink() override { Detach(); }

    uint32_t FramesWanted() override { return mRing->FreeFrames(); }
    void Deliver(const float* samples, uint32_t frames) override { mRing->Write(samples, frames); }
    // Counts what the device has read from the ring, not what was written, so buffered frames are
    // not reported as played.
    uint64_t FramesPlayed() const override { return mRing->mRead.load(std::memory_order_acquire); }
    void SetPaused(bool paused) override { mRing->mPaused.store(paused, std::memory_order_release); }
    void SetVolume(float volume) override { mRing->mVolume.store(volume, std::memory_order_relaxed); }
    // Safe to repeat: the first call sets the slot to -1, and the destructor's call then returns
    // at once.
    void Detach() override
    {
        if (mSlot < 0)
            return;
        MixCommand remove;
        remove.mType = MixCommand::STREAM_REMOVE;
        remove.mIndex = static_cast<uint16_t>(mSlot);
        // If the wait that follows times out, the ring is given up without being deleted, because
        // the callback may still be reading it.
        mOwner.Send(remove);
        // The ring may be freed only once the device has let go of it.
        if (!mOwner.WaitForDevice())
            (void)mRing.release();
        // Given back only after the remove command is sent, so a new stream's add for the same
        // slot comes behind it.
        mOwner.FreeStreamSlot(mSlot);
        mSlot = -1;
    }

private:
    SdlSoundBackend& mOwner;
    int32_t mSlot;
    std::unique_ptr<StreamRing> mRing;
};

SdlSoundBackend::SdlSoundBackend()
    : mVoiceUsed(SoundMixer::kVoices, false), mVoiceSent(SoundMixer::kVoices * 2, -1.0f),
      mStreamUsed(SoundMixer::kStreams, false)
{
}

SdlSoundBackend::~SdlSoundBackend()
{
    // The device must still be running here, since stopping streams and releasing projects wait
    // for it to take their commands.
    ShutdownEvents();
    // Ends the callbacks before the mixer, which they use, is destroyed with the members.
    if (mDevice)
        SDL_CloseAudioDevice(mDevice);
    if (mSubsystem)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

SoundResult SdlSoundBackend::StartOutput(const SoundConfig& config)
{
    QuietAlsa();
    // Audio only: the engine never brings up SDL's video.
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
    {
        LogMessage(LOG_WARNING, LOG_SOUND, "SDL audio could not start: %s", SDL_GetError());
        return SOUND_ERR_OUTPUT;
    }
    mSubsystem = true;
    SDL_AudioSpec want = {};
    want.freq = static_cast<int>(config.mSampleRate);
    // Native-endian signed 16-bit, matching the int16_t cast in DeviceCallback.
    want.format = AUDIO_S16SYS;
    want.channels = static_cast<Uint8>(config.mOutputChannels);
    want.samples = kBlockFrames;
    want.callback = &SdlSoundBackend::DeviceCallback;
    want.userdata = this;
    SDL_AudioSpec have = {};
    mRate = config.mSampleRate;
    // Built before the device opens, because the callback uses it without a null check.
    mMixer = std::make_unique<SoundMixer>(mRate, kBlockFrames);
    // No changes allowed: SDL converts to whatever the device takes.
    mDevice = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (mDevice == 0)
    {
        LogMessage(LOG_WARNING, LOG_SOUND, "SDL audio device did not open (%s): %s",
                   SDL_GetCurrentAudioDriver() ? SDL_GetCurrentAudioDriver() : "no driver", SDL_GetError());
        // Without a mixer, Send does nothing, WaitForDevice answers true at once and the clock
        // reads zero.
        mMixer.reset();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        mSubsystem = false;
        return SOUND_ERR_OUTPUT;
    }
    LogMessage(LOG_INFO, LOG_SOUND, "Sound output: SDL audio driver %s, %d Hz, %d channels, %d frames a block",
               SDL_GetCurrentAudioDriver(), have.freq, have.channels, have.samples);
    // SDL opens devices paused; callbacks, and with them the event clock, begin here.
    SDL_PauseAudioDevice(mDevice, 0);
    return SOUND_OK;
}

// Runs on SDL's audio thread, so main-thread state such as the voice table must not be touched
// here.
void SdlSoundBackend::DeviceCallback(void* user, uint8_t* stream, int bytes)
{
    SdlSoundBackend* backend = static_cast<SdlSoundBackend*>(user);
    int16_t* samples = reinterpret_cast<int16_t*>(stream);
    // A frame is two 16-bit samples, four bytes: 4096 bytes are 1024 frames.
    backend->mMixer->Mix(samples, static_cast<uint32_t>(bytes) / 4);
    // A broadcast hears what the device plays; the tap never waits.
    SoundTap::Get().Write(samples, static_cast<uint32_t>(bytes) / 4, 2, backend->mRate);
}

uint64_t SdlSoundBackend::GetFramesMixed() const
{
    return mMixer ? mMixer->GetFramesMixed() : 0;
}

double SdlSoundBackend::Now()
{
    // 96000 frames at 48000 Hz read as 2.0 seconds; if the device stops calling back, time stands
    // still.
    return static_cast<double>(GetFramesMixed()) / mRate;
}

// Blocks the caller while the queue is full, retrying after 1 ms sleeps up to 5000 times before
// the command is dropped.
void SdlSoundBackend::Send(const MixCommand& command)
{
    if (!mMixer)
        return;
    // The device takes the whole queue at every block, so room comes soon.
    for (int tries = 0; !mMixer->Push(command); ++tries)
    {
        if (tries == 5000)
        {
            LogMessage(LOG_ERROR, LOG_SOUND, "SDL audio device is not taking commands; one is lost");
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

bool SdlSoundBackend::WaitForDevice()
{
    if (!mMixer)
        return true;
    // Read once, so the wait covers what was submitted up to now and later commands cannot prolong
    // it.
    const uint64_t target = mMixer->GetSubmitted();
    for (int tries = 0; mMixer->GetDone() < target; ++tries)
    {
        if (tries == 2000)
        {
            LogMessage(LOG_ERROR, LOG_SOUND, "SDL audio device did not answer in two seconds");
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Takes the lowest free slot, or answers -1 when all are in use; RingSink::Detach gives it back.
int32_t SdlSoundBackend::TakeStreamSlot()
{
    for (size_t i = 0; i < mStreamUsed.size(); ++i)
        if (!mStreamUsed[i])
        {
            mStreamUsed[i] = true;
            return static_cast<int32_t>(i);
        }
    return -1;
}

std::unique_ptr<StreamSink> SdlSoundBackend::CreateStreamSink(const SoundStreamDesc& desc)
{
    const int32_t slot = TakeStreamSlot();
    if (slot < 0)
        return nullptr;
    // The sink takes over the slot and frees it when detached.
    return std::make_unique<RingSink>(*this, slot, desc);
}

// Works out the event's own left and right gains. Category volume is not included, as it reaches
// the mixer separately through BUS_SET.
void SdlSoundBackend::Gains(const EventInstance& event, float& left, float& right) const
{
    float gain = event.mVolume;
    float pan = 0.0f;
    const ManifestEvent& def = event.mDef->mManifest;
    if (def.mIs3D)
    {
        const Listener& l = GetListener();
        const float d[3] = {event.mPosition[0] - l.mPosition[0], event.mPosition[1] - l.mPosition[1],
                            event.mPosition[2] - l.mPosition[2]};
        // Inside the minimum distance the gain is full, then it falls as minimum over distance.
        // With a range of 2 to 10, a distance of 4 gives 0.5, and anything past 10 stays at 0.2
        // and never fades to silence.
        const float distance = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        if (distance > def.mMinDistance)
            gain *= def.mMinDistance / std::min(distance, def.mMaxDistance);
        // At the listener's own position there is no direction to divide by, so the sound stays
        // centred.
        if (distance > 1e-6f)
        {
            // Left-handed axes (x right, y up, z forward): right = up x forward.
            const float* u = l.mUp;
            const float* f = l.mForward;
            // With up (0,1,0) and forward (0,0,1) this gives (1,0,0), the x axis.
            const float r[3] = {u[1] * f[2] - u[2] * f[1], u[2] * f[0] - u[0] * f[2], u[0] * f[1] - u[1] * f[0]};
            // Near zero when up and forward are parallel; the pan is then left at the centre.
            const float rl = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
            if (rl > 1e-6f)
                pan = std::clamp((d[0] * r[0] + d[1] * r[1] + d[2] * r[2]) / (distance * rl), -1.0f, 1.0f);
        }
    }
    // Panning only lowers the far side: 0.5 gives left half and right full, and the centre leaves
    // both at full gain.
    left = gain * std::min(1.0f, 1.0f - pan);
    right = gain * std::min(1.0f, 1.0f + pan);
}

void SdlSoundBackend::OnEventStarted(EventInstance& event)
{
    const AudioClip* clip = event.mDef->mClip.get();
    // Returning early leaves mVoice at -1, which the stop and update hooks take as nothing to do.
    if (!clip || clip->mSamples.empty())
        return;
    auto free = std::find(mVoiceUsed.begin(), mVoiceUsed.end(), false);
    if (free == mVoiceUsed.end())
        return; // every voice is taken: the event runs its course unheard
    const int32_t voice = static_cast<int32_t>(free - mVoiceUsed.begin());
    *free = true;
    event.mVoice = voice;
    MixCommand start;
    start.mType = MixCommand::VOICE_START;
    start.mIndex = static_cast<uint16_t>(voice);
    // Points into the clip without holding a reference; OnProjectReleasing keeps the samples alive
    // until the device is done.
    start.mSamples = clip->mSamples.data();
    start.mFrames = clip->mFrames;
    start.mChannels = clip->mChannels;
    start.mRate = clip->mSampleRate;
    start.mLoop = event.mDef->mManifest.mLoop;
    start.mBus = static_cast<uint16_t>(event.mDef->mCategory);
    Gains(event, start.mGainLeft, start.mGainRight);
    // Remembers what the start command carries, so OnUpdated does not send it again. Each voice
    // has a pair: voice 3 uses entries 6 and 7.
    mVoiceSent[voice * 2] = start.mGainLeft;
    mVoiceSent[voice * 2 + 1] = start.mGainRight;
    Send(start);
}

void SdlSoundBackend::OnEventStopped(EventInstance& event)
{
    if (event.mVoice < 0)
        return;
    MixCommand stop;
    stop.mType = MixCommand::VOICE_STOP;
    stop.mIndex = static_cast<uint16_t>(event.mVoice);
    // Sent before the voice is marked free, so a later start on the same voice follows this stop
    // in the queue.
    Send(stop);
    mVoiceUsed[event.mVoice] = false;
    event.mVoice = -1;
}

// Recomputes gains for every event with a voice, which picks up moves of the event or listener and
// volume changes without a hook for each.
void SdlSoundBackend::OnUpdated()
{
    ForEachEvent([this](SoundEventId, EventInstance& event) {
        if (event.mVoice < 0)
            return;
        MixCommand gain;
        gain.mType = MixCommand::VOICE_GAIN;
        gain.mIndex = static_cast<uint16_t>(event.mVoice);
        Gains(event, gain.mGainLeft, gain.mGainRight);
        float* sent = &mVoiceSent[event.mVoice * 2];
        // Exact comparison is enough: unchanged inputs give identical floats, and a still scene
        // queues nothing.
        if (sent[0] == gain.mGainLeft && sent[1] == gain.mGainRight)
            return;
        sent[0] = gain.mGainLeft;
        sent[1] = gain.mGainRight;
        Send(gain);
    });
}

// Sends the whole state of the bus each time, so the command needs no knowledge of what changed.
void SdlSoundBackend::OnCategoryChanged(uint32_t index)
{
    const Category& category = GetCategories()[index];
    MixCommand set;
    set.mType = MixCommand::BUS_SET;
    set.mIndex = static_cast<uint16_t>(index);
    set.mParent = static_cast<int16_t>(category.mParent);
    set.mVolume = category.mVolume;
    for (SoundFilterId id : category.mFilters)
    {
        const Filter* filter = GetFilter(id);
        // Stale filter ids are skipped, and filters beyond the bus's limit are left out in
        // attachment order.
        if (!filter || set.mFilterCount == MixCommand::kFiltersPerBus)
            continue;
        set.mFilters[set.mFilterCount++] = filter->mType == SOUND_FILTER_LOWPASS
                                               ? SoundMixer::LowPass(filter->mCutoff, mRate)
                                               : SoundMixer::HighPass(filter->mCutoff, mRate);
    }
    Send(set);
}

void SdlSoundBackend::OnProjectReleasing(Project& project)
{
    // Its events' voices are stopped; the audio goes once the device has taken that.
    if (WaitForDevice())
        return;
    // On a timeout the graveyard shares ownership of the clips, so their samples outlive the
    // project. Events sharing a clip add it more than once, which only raises its reference count.
    for (std::unique_ptr<EventDef>& def : project.mEvents)
        if (def->mClip)
            mGraveyard.push_back(def->mClip);
}
