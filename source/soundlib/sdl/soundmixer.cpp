/*
 * Mixes voices and user streams into interleaved 16-bit stereo on the device thread, steered by
 * commands from the main thread. Commands cross in a lock-free ring: Push fills a slot and Mix
 * applies the waiting ones before it produces sound. Each block then resamples the active voices
 * into their buses, adds the streams to bus 0, and runs the buses from last to first so that each
 * one is finished before its parent uses it. Gains and bus volumes move to their targets across a
 * block, which avoids clicks. The mixer holds raw pointers to clips and stream rings, so their
 * owners must keep them alive until the device has taken the command that removes them.
 */
#include "soundlib/sdl/soundmixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

StreamRing::StreamRing(uint32_t channels, uint32_t rate, uint32_t capacityFrames)
    : mChannels(channels), mRate(rate), mCapacity(capacityFrames),
      mSamples(static_cast<size_t>(capacityFrames) * channels)
{
}

// Both counters run on without wrapping, so their difference is the fill level: with a capacity of
// 4800, 5000 written and 1000 read, 800 frames are free. The acquire on mRead pairs with the
// device's release, so a slot counts as free only after the device has finished reading it. A
// stale value can only understate the space.
uint32_t StreamRing::FreeFrames() const
{
    return mCapacity -
           static_cast<uint32_t>(mWritten.load(std::memory_order_relaxed) - mRead.load(std::memory_order_acquire));
}

// Does not check for room, so the caller must not pass more frames than FreeFrames reports, or
// unread audio is overwritten.
void StreamRing::Write(const float* samples, uint32_t frames)
{
    uint64_t at = mWritten.load(std::memory_order_relaxed);
    for (uint32_t f = 0; f < frames; ++f, ++at)
    {
        float* slot = &mSamples[(at % mCapacity) * mChannels];
        for (uint32_t c = 0; c < mChannels; ++c)
        {
            // A stream's own samples never carry a NaN or a blast into the mix.
            const float s = samples[f * mChannels + c];
            slot[c] = std::isfinite(s) ? std::clamp(s, -4.0f, 4.0f) : 0.0f;
        }
    }
    // The release store publishes the samples with the counter. Moving the counter earlier would
    // let the device read slots that are not filled yet.
    mWritten.store(at, std::memory_order_release);
}

// All storage is sized here: with blocks of 512 frames, the buses take 64 * 512 * 2 floats.
SoundMixer::SoundMixer(uint32_t outputRate, uint32_t maxBlockFrames)
    : mRate(outputRate), mMaxBlock(maxBlockFrames), mQueue(kQueueSize),
      mBusSamples(static_cast<size_t>(kBuses) * maxBlockFrames * 2)
{
}

// Meant for a single pushing thread, since the tail is read and stored without a lock. A full
// queue drops nothing: the command is refused and the caller has to try again.
bool SoundMixer::Push(const MixCommand& command)
{
    const uint64_t tail = mTail.load(std::memory_order_relaxed);
    if (tail - mHead.load(std::memory_order_acquire) >= kQueueSize)
        return false;
    mQueue[tail % kQueueSize] = command;
    // The slot must be complete before this release store, because the device may copy from it as
    // soon as it sees the new tail.
    mTail.store(tail + 1, std::memory_order_release);
    mSubmitted.store(tail + 1, std::memory_order_relaxed);
    return true;
}

BiquadCoefficients SoundMixer::LowPass(float cutoff, uint32_t rate)
{
    // The upper limit keeps the cutoff below half the sample rate, where the formula breaks down:
    // at 48000 Hz it is 21600 Hz.
    const double fc = std::clamp<double>(cutoff, 10.0, 0.45 * rate);
    // Dividing by twice 0.7071 sets a Q of 0.7071, the flattest response without a peak. A cutoff
    // of 12000 at a rate of 48000 gives c = 0 and alpha = 0.7071, so mB0 is 0.293, mB1 0.586, mA1
    // 0 and mA2 0.172. A constant input passes with gain 1.
    const double w = 2.0 * M_PI * fc / rate, c = std::cos(w), alpha = std::sin(w) / (2.0 * M_SQRT1_2);
    const double a0 = 1.0 + alpha;
    BiquadCoefficients k;
    k.mB0 = static_cast<float>((1.0 - c) / 2.0 / a0);
    k.mB1 = static_cast<float>((1.0 - c) / a0);
    k.mB2 = k.mB0;
    k.mA1 = static_cast<float>(-2.0 * c / a0);
    k.mA2 = static_cast<float>((1.0 - alpha) / a0);
    return k;
}

// Shares the poles of LowPass and differs only in the mB terms, which sum to zero so that a
// constant input is removed.
BiquadCoefficients SoundMixer::HighPass(float cutoff, uint32_t rate)
{
    const double fc = std::clamp<double>(cutoff, 10.0, 0.45 * rate);
    const double w = 2.0 * M_PI * fc / rate, c = std::cos(w), alpha = std::sin(w) / (2.0 * M_SQRT1_2);
    const double a0 = 1.0 + alpha;
    BiquadCoefficients k;
    k.mB0 = static_cast<float>((1.0 + c) / 2.0 / a0);
    k.mB1 = static_cast<float>(-(1.0 + c) / a0);
    k.mB2 = k.mB0;
    k.mA1 = static_cast<float>(-2.0 * c / a0);
    k.mA2 = static_cast<float>((1.0 - alpha) / a0);
    return k;
}

void SoundMixer::Apply(const MixCommand& command)
{
    switch (command.mType)
    {
    case MixCommand::VOICE_START:
    {
        // An unusable start is ignored and the voice keeps what it was playing. The frame count
        // must not be zero, since MixVoice computes mFrames - 1.
        if (command.mIndex >= kVoices || command.mBus >= kBuses || !command.mSamples || command.mFrames == 0)
            return;
        Voice& v = mVoices[command.mIndex];
        v.mActive = true;
        v.mSamples = command.mSamples;
        v.mFrames = command.mFrames;
        v.mChannels = command.mChannels == 2 ? 2 : 1;
        v.mPosition = 0.0;
        // Source frames per output frame: a 44100 Hz clip on a 48000 Hz device advances 0.91875
        // each time.
        v.mStep = static_cast<double>(command.mRate) / mRate;
        v.mLoop = command.mLoop;
        v.mBus = command.mBus;
        // Gain and target start equal, so a new sound begins at full level instead of ramping up
        // from the slot's previous gain.
        v.mGain[0] = v.mTarget[0] = command.mGainLeft;
        v.mGain[1] = v.mTarget[1] = command.mGainRight;
        return;
    }
    case MixCommand::VOICE_STOP:
        if (command.mIndex < kVoices)
            mVoices[command.mIndex] = Voice();
        return;
    case MixCommand::VOICE_GAIN:
        if (command.mIndex < kVoices)
        {
            mVoices[command.mIndex].mTarget[0] = command.mGainLeft;
            mVoices[command.mIndex].mTarget[1] = command.mGainRight;
        }
        return;
    case MixCommand::BUS_SET:
    {
        if (command.mIndex >= kBuses)
            return;
        Bus& b = mBuses[command.mIndex];
        // A bus that sounded in the last block ramps to its new volume; a
        // silent one takes it at once, so its next sound starts at that level.
        if (!b.mExists || !b.mFed)
            b.mVolume = command.mVolume;
        b.mExists = true;
        // Only an earlier bus can be a parent, so one pass from the last bus
        // to the first feeds every bus before its parent runs.
        b.mParent = command.mParent < static_cast<int16_t>(command.mIndex) ? command.mParent : -1;
        b.mTargetVolume = command.mVolume;
        const uint8_t count = std::min<uint8_t>(command.mFilterCount, MixCommand::kFiltersPerBus);
        // Coefficients change at once while the delay state of filters already in place is kept,
        // so moving a cutoff does not restart the filter.
        for (uint8_t i = 0; i < count; ++i)
            b.mFilters[i] = command.mFilters[i];
        // A filter that is new in its place starts from rest.
        for (uint8_t i = b.mFilterCount; i < count; ++i)
            memset(b.mState[i], 0, sizeof(b.mState[i]));
        b.mFilterCount = count;
        return;
    }
    case MixCommand::STREAM_ADD:
        if (command.mIndex < kStreams && command.mRing)
        {
            StreamVoice& s = mStreams[command.mIndex];
            // Resetting the slot clears the interpolation state, so nothing of an earlier stream
            // is heard in the new one.
            s = StreamVoice();
            s.mRing = command.mRing;
            s.mStep = static_cast<double>(command.mRing->mRate) / mRate;
        }
        return;
    case MixCommand::STREAM_REMOVE:
        if (command.mIndex < kStreams)
            mStreams[command.mIndex] = StreamVoice();
        return;
    }
}

void SoundMixer::Mix(int16_t* out, uint32_t frames)
{
    uint64_t head = mHead.load(std::memory_order_relaxed);
    const uint64_t tail = mTail.load(std::memory_order_acquire);
    for (; head < tail; ++head)
        Apply(mQueue[head % kQueueSize]);
    // Released only after the commands are applied: mHead lets Push reuse the slots, and mDone
    // tells the main thread that stopped voices and removed streams are no longer referenced.
    mHead.store(head, std::memory_order_release);
    mDone.store(head, std::memory_order_release);

    while (frames > 0)
    {
        // The bus buffers hold mMaxBlock frames, so a longer request is cut up: 1000 frames with a
        // limit of 512 become 512 and 488.
        const uint32_t n = std::min(frames, mMaxBlock);
        MixBlock(out, n);
        out += static_cast<size_t>(n) * 2;
        frames -= n;
        mFramesMixed.fetch_add(n, std::memory_order_acq_rel);
    }
}

void SoundMixer::MixVoice(Voice& v, float* bus, uint32_t frames)
{
    const float scale = 1.0f / 32768.0f;
    float gain[2] = {v.mGain[0], v.mGain[1]};
    const float step[2] = {(v.mTarget[0] - gain[0]) / frames, (v.mTarget[1] - gain[1]) / frames};
    const int16_t* s = v.mSamples;
    const uint32_t ch = v.mChannels;
    const uint64_t last = v.mFrames - 1;
    double pos = v.mPosition;
    for (uint32_t f = 0; f < frames; ++f)
    {
        const uint64_t i = static_cast<uint64_t>(pos);
        const float t = static_cast<float>(pos - static_cast<double>(i));
        // The frame to interpolate towards. At the end a looping clip wraps to frame 0, which
        // keeps the seam smooth, and a one-shot repeats its last frame rather than reading past
        // the buffer.
        const uint64_t j = i < last ? i + 1 : (v.mLoop ? 0 : last);
        const float l0 = s[i * ch], l1 = s[j * ch];
        const float left = (l0 + (l1 - l0) * t) * scale;
        float right = left;
        if (ch == 2)
        {
            const float r0 = s[i * ch + 1], r1 = s[j * ch + 1];
            right = (r0 + (r1 - r0) * t) * scale;
        }
        gain[0] += step[0];
        gain[1] += step[1];
        bus[f * 2] += left * gain[0];
        bus[f * 2 + 1] += right * gain[1];
        pos += v.mStep;
        if (pos >= static_cast<double>(v.mFrames))
        {
            if (!v.mLoop)
            {
                v.mActive = false;
                break;
            }
            // A step can be longer than the whole clip (a clip of a frame or
            // two at a high rate), so one subtraction may not be enough.
            pos = std::fmod(pos, static_cast<double>(v.mFrames));
        }
    }
    v.mPosition = pos;
    // Set to the exact target so that rounding from the ramp does not build up over blocks.
    v.mGain[0] = v.mTarget[0];
    v.mGain[1] = v.mTarget[1];
}

void SoundMixer::MixStream(StreamVoice& s, float* bus, uint32_t frames)
{
    StreamRing& ring = *s.mRing;
    // Returning before anything is read leaves the queued audio in place, so playback resumes
    // where it paused.
    if (ring.mPaused.load(std::memory_order_acquire))
        return;
    const float volume = ring.mVolume.load(std::memory_order_relaxed);
    uint64_t read = ring.mRead.load(std::memory_order_relaxed);
    // Taken once per block; frames written after this wait for the next one.
    const uint64_t written = ring.mWritten.load(std::memory_order_acquire);
    const uint32_t ch = ring.mChannels;
    auto take = [&](float* frame) {
        if (read >= written)
            return false;
        const float* slot = &ring.mSamples[(read % ring.mCapacity) * ch];
        frame[0] = slot[0];
        frame[1] = ch >= 2 ? slot[1] : slot[0];
        ++read;
        return true;
    };
    // Interpolation needs two frames in hand, so a new or starved stream stays silent until it has
    // both.
    if (!s.mPrimed)
    {
        if (!take(s.mPrevious) || !take(s.mCurrent))
        {
            ring.mRead.store(read, std::memory_order_release);
            return;
        }
        s.mPrimed = true;
    }
    for (uint32_t f = 0; f < frames; ++f)
    {
        const float t = static_cast<float>(s.mPhase);
        bus[f * 2] += (s.mPrevious[0] + (s.mCurrent[0] - s.mPrevious[0]) * t) * volume;
        bus[f * 2 + 1] += (s.mPrevious[1] + (s.mCurrent[1] - s.mPrevious[1]) * t) * volume;
        s.mPhase += s.mStep;
        bool starved = false;
        // Moves on by whole source frames. A 96000 Hz stream takes two frames per output frame; at
        // 44100 Hz some output frames take none.
        while (s.mPhase >= 1.0)
        {
            s.mPhase -= 1.0;
            s.mPrevious[0] = s.mCurrent[0];
            s.mPrevious[1] = s.mCurrent[1];
            if (!take(s.mCurrent))
            {
                // An underrun: silence until the stream catches up.
                s.mPrimed = false;
                s.mPhase = 0.0;
                starved = true;
                break;
            }
        }
        if (starved)
            break;
    }
    // Hands the used slots back to the writer in one step, after the last read from them.
    ring.mRead.store(read, std::memory_order_release);
}

void SoundMixer::RunBus(Bus& b, float* samples, uint32_t frames)
{
    for (uint8_t i = 0; i < b.mFilterCount; ++i)
    {
        const BiquadCoefficients& k = b.mFilters[i];
        for (int c = 0; c < 2; ++c)
        {
            // The two delay values are kept per filter and channel between blocks; without them
            // each block border would click. Filters run in series, each working on the output of
            // the one before.
            float z1 = b.mState[i][c][0], z2 = b.mState[i][c][1];
            for (uint32_t f = 0; f < frames; ++f)
            {
                const float x = samples[f * 2 + c];
                const float y = k.mB0 * x + z1;
                z1 = k.mB1 * x - k.mA1 * y + z2;
                z2 = k.mB2 * x - k.mA2 * y;
                samples[f * 2 + c] = y;
            }
            b.mState[i][c][0] = z1;
            b.mState[i][c][1] = z2;
        }
    }
    float volume = b.mVolume;
    const float step = (b.mTargetVolume - volume) / frames;
    for (uint32_t f = 0; f < frames; ++f)
    {
        // Stepping before the multiplication makes the last frame of the block land on the target
        // volume.
        volume += step;
        samples[f * 2] *= volume;
        samples[f * 2 + 1] *= volume;
    }
    b.mVolume = b.mTargetVolume;
}

void SoundMixer::MixBlock(int16_t* out, uint32_t frames)
{
    const size_t stride = static_cast<size_t>(mMaxBlock) * 2;
    for (uint32_t b = 0; b < kBuses; ++b)
        mBuses[b].mFed = false;
    // Clears a bus on its first use in the block, so idle buses cost no clearing or filtering.
    auto busSamples = [&](uint32_t b) {
        float* samples = &mBusSamples[b * stride];
        if (!mBuses[b].mFed)
        {
            memset(samples, 0, frames * 2 * sizeof(float));
            mBuses[b].mFed = true;
        }
        return samples;
    };
    // The master bus is prepared even when nothing plays, so the output is silence and not the
    // previous block.
    busSamples(0);
    for (Voice& v : mVoices)
        if (v.mActive)
            MixVoice(v, busSamples(mBuses[v.mBus].mExists ? v.mBus : 0), frames);
    for (StreamVoice& s : mStreams)
        if (s.mRing)
            MixStream(s, busSamples(0), frames);
    for (uint32_t b = kBuses; b-- > 0;)
    {
        Bus& bus = mBuses[b];
        if (!bus.mFed)
        {
            // A silent bus has nothing to ramp, so a pending volume change is completed at once.
            bus.mVolume = bus.mTargetVolume;
            continue;
        }
        float* samples = &mBusSamples[b * stride];
        RunBus(bus, samples, frames);
        if (b == 0)
            break;
        float* parent = busSamples(bus.mParent >= 0 ? static_cast<uint32_t>(bus.mParent) : 0);
        for (uint32_t i = 0; i < frames * 2; ++i)
            parent[i] += samples[i];
    }
    const float* master = &mBusSamples[0];
    for (uint32_t i = 0; i < frames * 2; ++i)
    {
        const float s = master[i] * 32767.0f;
        // Clamped before the cast, because converting a float outside the 16-bit range is
        // undefined: a sum of 1.5 scales to 49150 and becomes 32767.
        out[i] = static_cast<int16_t>(std::clamp(s, -32768.0f, 32767.0f));
    }
}
