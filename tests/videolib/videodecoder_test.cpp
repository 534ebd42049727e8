// The video decoder over clips that ffmpeg makes for each run: its frames
// against ffmpeg's own decode, its sound against the tone that went in, its
// queue bound, its ends (clips that finish, inputs that are no clip) and its
// stops, on real threads.

#include "videolib/cliptools.h"
#include "videolib/videoaudiofill.h"
#include "videolib/videodecoder.h"

#include "support/logcapture.h"
#include "support/tempfolder.h"
#include "systemlib/logger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <thread>

using namespace cliptools;
using Clock = std::chrono::steady_clock;

namespace
{
// The arguments of MakeClip for one clip. A tone of 0 Hz means that the clip has no sound stream
// at all.
struct ClipRecipe
{
    int mWidth, mHeight, mRate;
    double mSeconds;
    int mToneHz;
    const char* mPixelFormat;
    int mChannels;
};

// Each clip is made the first time a test asks for it, once per process.
const std::map<std::string, ClipRecipe> kClips = {
    {"tone", {80, 60, 30, 3.0, 440, "yuv420p", 1}}, // its picture is cropped from a 80x64 frame
    {"video_only", {64, 48, 30, 2.0, 0, "yuv420p", 1}}, {"short", {64, 48, 25, 1.0, 440, "yuv420p", 1}},
    {"stereo", {64, 48, 30, 1.0, 440, "yuv420p", 2}},   {"chroma444", {64, 48, 30, 0.5, 0, "yuv444p", 1}},
    {"chroma422", {64, 48, 30, 0.5, 0, "yuv422p", 1}},
};

// One folder for the whole process, so a clip made for one test is still there for the next.
TempFolder& Folder()
{
    static TempFolder folder(false);
    return folder;
}

// Returns the path of a clip and makes it on first use. The reference stays valid, because adding
// to a std::map does not move its entries. An unknown name throws from at(). A failed make is
// reported as a test failure, yet the path is remembered and the make is not tried again.
const std::string& ClipPath(const std::string& name)
{
    static std::map<std::string, std::string> made;
    auto found = made.find(name);
    if (found != made.end())
        return found->second;
    const ClipRecipe& recipe = kClips.at(name);
    const std::string path = Folder() / (name + ".ogv");
    EXPECT_TRUE(MakeClip(path, recipe.mWidth, recipe.mHeight, recipe.mRate, recipe.mSeconds, recipe.mToneHz,
                         recipe.mPixelFormat, recipe.mChannels))
        << "ffmpeg could not make " << name;
    return made[name] = path;
}

std::string ClipBytes(const std::string& name)
{
    return TempFolder::Read(ClipPath(name));
}

// What DecodeAll collected from one run. mFrames and mTimes run in parallel, one entry per frame;
// the sizes, rates and channel count are those of the last frame or packet taken.
struct Decoded
{
    bool mInitialized = false;
    bool mFinished = false; // decoding ended before the deadline
    bool mHasVideo = false;
    bool mHasAudio = false;
    std::vector<std::string> mFrames;
    std::vector<uint32_t> mTimes;
    uint32_t mWidth = 0, mHeight = 0;
    double mFps = 0.0;
    // Interleaved when there are several channels, so the number of sample frames is size() /
    // mChannels.
    std::vector<float> mSamples;
    int32_t mChannels = 0, mFreq = 0;
    // Wall-clock time from the start of decoding until the loop below ended.
    double mSeconds = 0.0;
};

// Takes everything the decoder gives until it ends or the deadline passes.
Decoded DecodeAll(MemoryInput& input, uint32_t maxFrames = 60, double deadlineSeconds = 20.0)
{
    Decoded out;
    const auto start = Clock::now();
    THEORAPLAY_Decoder* decoder = THEORAPLAY_startDecode(&input.mIo, maxFrames, THEORAPLAY_VIDFMT_IYUV);
    EXPECT_NE(decoder, nullptr);
    while (std::chrono::duration<double>(Clock::now() - start).count() < deadlineSeconds)
    {
        // Asked before the queues are emptied. If it were asked afterwards, the worker could queue
        // its last frame and end between the two steps, and that frame would be missed. In this
        // order, "not decoding" followed by empty queues means that nothing can come any more.
        const bool decoding = THEORAPLAY_isDecoding(decoder);
        bool took = false;
        while (THEORAPLAY_VideoFrame* frame = THEORAPLAY_getVideo(decoder))
        {
            EXPECT_EQ(frame->format, THEORAPLAY_VIDFMT_IYUV);
            // Copied, because the frame goes back to the decoder's library a few lines below.
            out.mFrames.emplace_back(reinterpret_cast<const char*>(frame->pixels),
                                     THEORAPLAY_FrameBytes(frame->width, frame->height));
            out.mTimes.push_back(frame->playms);
            out.mWidth = frame->width;
            out.mHeight = frame->height;
            out.mFps = frame->fps;
            THEORAPLAY_freeVideo(frame);
            took = true;
        }
        while (THEORAPLAY_AudioPacket* packet = THEORAPLAY_getAudio(decoder))
        {
            // A packet holds frames × channels floats; 100 stereo frames add 200 values.
            out.mSamples.insert(out.mSamples.end(), packet->samples,
                                packet->samples + static_cast<size_t>(packet->frames) * packet->channels);
            out.mChannels = packet->channels;
            out.mFreq = packet->freq;
            THEORAPLAY_freeAudio(packet);
            took = true;
        }
        if (!decoding && !took)
        {
            out.mFinished = true;
            break;
        }
        // Sleeps only when a round brought nothing, so a full queue is emptied at full speed.
        if (!took)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    out.mSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    // These three are asked while the decoder still exists; THEORAPLAY_stopDecode ends its life.
    out.mInitialized = THEORAPLAY_isInitialized(decoder);
    out.mHasVideo = THEORAPLAY_hasVideoStream(decoder);
    out.mHasAudio = THEORAPLAY_hasAudioStream(decoder);
    THEORAPLAY_stopDecode(decoder);
    // Whatever the clip and however decoding ended, the input must have been closed exactly once
    // by now.
    EXPECT_EQ(input.mCloses.load(), 1);
    return out;
}

// The input lives in this function and DecodeAll stops the decoder before returning, so the worker
// never outlives the bytes it reads.
Decoded DecodeClip(const std::string& name)
{
    MemoryInput input(ClipBytes(name));
    return DecodeAll(input);
}

// Power of one frequency in a run of samples (Goertzel).
double Power(const std::vector<float>& samples, size_t first, size_t count, double hz, double rate)
{
    // For 440 Hz at 44100 samples per second this is about 1.996. The recurrence below resonates
    // at that frequency, and the last two states give the power. The result is not divided by the
    // count, so only powers over equally long runs compare. The caller must make sure that first +
    // count does not exceed the number of samples.
    const double coefficient = 2.0 * std::cos(2.0 * M_PI * hz / rate);
    double s1 = 0.0, s2 = 0.0;
    for (size_t i = first; i < first + count; ++i)
    {
        const double s0 = samples[i] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - coefficient * s1 * s2;
}
// Polls until the decoder shows what is asked for; false only after a cap
// that a working decoder never reaches, however loaded the machine.
template <typename Condition>
bool WaitUntil(Condition reached)
{
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (!reached())
    {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
} // namespace

// The clips repeat some frames (an encoder's empty packets): the decoder
// gives every frame of the clip's timeline, a repeat being its predecessor.
TEST(VideoDecoderTest, EveryFrameEqualsFfmpegsOwnDecodeByteForByte)
{
    for (const char* name : {"tone", "video_only"})
    {
        SCOPED_TRACE(name);
        const ClipRecipe& recipe = kClips.at(name);
        const std::string raw = Folder() / (std::string(name) + ".yuv");
        ASSERT_TRUE(DecodeRaw(ClipPath(name), raw));
        const std::string reference = TempFolder::Read(raw);
        // One number per coded frame. The raw file leaves repeated frames out, so these numbers
        // are what links its frames to places on the clip's timeline.
        const std::vector<uint32_t> numbers = CodedFrameNumbers(ClipPath(name), recipe.mRate);
        const Decoded decoded = DecodeClip(name);
        ASSERT_TRUE(decoded.mFinished);
        EXPECT_EQ(decoded.mWidth, static_cast<uint32_t>(recipe.mWidth));
        EXPECT_EQ(decoded.mHeight, static_cast<uint32_t>(recipe.mHeight));
        EXPECT_DOUBLE_EQ(decoded.mFps, recipe.mRate);
        const size_t frameBytes = THEORAPLAY_FrameBytes(recipe.mWidth, recipe.mHeight);
        // Both tools must agree on how many frames are coded, or the offsets into the reference
        // would point at the wrong frames.
        ASSERT_EQ(numbers.size(), reference.size() / frameBytes);
        ASSERT_EQ(numbers[0], 0u);
        // Repeats included: 3 s × 30 = 90 frames for "tone", 2 s × 30 = 60 for "video_only".
        EXPECT_EQ(decoded.mFrames.size(), static_cast<size_t>(std::lround(recipe.mSeconds * recipe.mRate)));
        size_t coded = 0;
        for (size_t i = 0; i < decoded.mFrames.size(); ++i)
        {
            // Moves on to the last coded frame that is not later than frame i. With numbers 0, 1,
            // 3, frame 2 still compares with coded frame 1, since it repeats that one, and frame 3
            // moves on to coded frame 2.
            while (coded + 1 < numbers.size() && numbers[coded + 1] <= i)
                ++coded;
            // Compared with == inside ASSERT_TRUE, so a mismatch prints the two frame numbers and
            // not thousands of raw bytes.
            ASSERT_TRUE(decoded.mFrames[i] == reference.substr(coded * frameBytes, frameBytes))
                << "frame " << i << " against ffmpeg's frame " << coded;
            // Whole milliseconds, rounded down: at 30 frames per second the frames start at 0, 33,
            // 66, 100.
            EXPECT_EQ(decoded.mTimes[i], static_cast<uint32_t>(i * 1000 / recipe.mRate)) << "frame " << i;
        }
        // The walk must have used up the reference; a coded frame left over would mean that the
        // decoder lost the end.
        EXPECT_EQ(coded + 1, numbers.size());
    }
}

TEST(VideoDecoderTest, FinerChromaIsTakenAtEveryOtherSample)
{
    for (const char* name : {"chroma444", "chroma422"})
    {
        SCOPED_TRACE(name);
        const ClipRecipe& recipe = kClips.at(name);
        const bool full444 = std::string(name) == "chroma444";
        const std::string raw = Folder() / (std::string(name) + ".yuv");
        ASSERT_TRUE(DecodeRaw(ClipPath(name), raw, recipe.mPixelFormat));
        const std::string reference = TempFolder::Read(raw);
        const Decoded decoded = DecodeClip(name);
        ASSERT_TRUE(decoded.mFinished);
        ASSERT_FALSE(decoded.mFrames.empty());
        // Width of a chroma row in the reference: 64 for 4:4:4 and 32 for 4:2:2. Both keep the
        // full height, so a reference chroma plane has cw × h bytes, while the decoder's has (w /
        // 2) × (h / 2).
        const size_t w = recipe.mWidth, h = recipe.mHeight, cw = full444 ? w : w / 2;
        const std::string& frame = decoded.mFrames[0];
        // The brightness plane needs no conversion and must match byte for byte.
        EXPECT_EQ(frame.substr(0, w * h), reference.substr(0, w * h));
        for (size_t plane = 0; plane < 2; ++plane)
            for (size_t y = 0; y < h / 2; ++y)
                for (size_t x = 0; x < w / 2; ++x)
                {
                    // Every other row is taken, and for 4:4:4 every other column too. For plane 0,
                    // x = 3, y = 2 in a 64 × 48 clip, the 4:4:4 sample is at 3072 + 4 × 64 + 6 =
                    // 3334 and the 4:2:2 one at 3072 + 4 × 32 + 3 = 3203. The decoder's frame has
                    // it at 3072 + 2 × 32 + 3 = 3139.
                    const char expected = reference[w * h + plane * cw * h + (2 * y) * cw + (full444 ? 2 * x : x)];
                    ASSERT_EQ(frame[w * h + plane * (w / 2) * (h / 2) + y * (w / 2) + x], expected)
                        << "plane " << plane << " at " << x << "," << y;
                }
    }
}

TEST(VideoDecoderTest, TheSoundIsTheTonesFrequencyAndLength)
{
    const Decoded decoded = DecodeClip("tone");
    ASSERT_TRUE(decoded.mFinished);
    EXPECT_TRUE(decoded.mHasAudio);
    EXPECT_EQ(decoded.mChannels, 1);
    EXPECT_EQ(decoded.mFreq, 44100);
    // 132300 samples, give or take about 46 ms for what the audio coder adds or drops at the ends.
    EXPECT_NEAR(static_cast<double>(decoded.mSamples.size()), 3.0 * 44100, 2048);
    // A hard stop, because the loops below index up to two seconds into the samples.
    ASSERT_GT(decoded.mSamples.size(), 2u * 44100);
    double sum = 0.0;
    // Leaves out the first half second. A sine with a peak of 1/8 has a root mean square of about
    // 0.088, so 0.05 tells it clearly from silence.
    for (size_t i = 22050; i < 2 * 44100; ++i)
        sum += decoded.mSamples[i] * decoded.mSamples[i];
    EXPECT_GT(std::sqrt(sum / (2 * 44100 - 22050)), 0.05); // the tone's level is 1/8
    double best = 0.0, bestHz = 0.0;
    // Each candidate is measured over the same one-second run, so the powers compare directly.
    // Steps of 5 Hz from 100 hit 440 exactly.
    for (double hz = 100.0; hz <= 2000.0; hz += 5.0)
    {
        const double power = Power(decoded.mSamples, 22050, 44100, hz, 44100.0);
        if (power > best)
        {
            best = power;
            bestHz = hz;
        }
    }
    EXPECT_NEAR(bestHz, 440.0, 5.0);
}

TEST(VideoDecoderTest, ShortAndSilentClipsFinishPromptly)
{
    struct Case
    {
        const char* mName;
        size_t mFrames;
        bool mHasAudio;
    };
    // The counts are length × rate: 1 s × 25 and 2 s × 30.
    for (const Case& c : {Case{"short", 25, true}, Case{"video_only", 60, false}})
    {
        SCOPED_TRACE(c.mName);
        const Decoded decoded = DecodeClip(c.mName);
        EXPECT_TRUE(decoded.mFinished);
        EXPECT_LT(decoded.mSeconds, 2.0);
        EXPECT_TRUE(decoded.mInitialized);
        EXPECT_TRUE(decoded.mHasVideo);
        EXPECT_EQ(decoded.mHasAudio, c.mHasAudio);
        EXPECT_EQ(decoded.mFrames.size(), c.mFrames);
    }
}

TEST(VideoDecoderTest, AtMostTheAskedNumberOfFramesIsQueued)
{
    MemoryInput input(ClipBytes("video_only"));
    THEORAPLAY_Decoder* decoder = THEORAPLAY_startDecode(&input.mIo, 5, THEORAPLAY_VIDFMT_IYUV);
    // Fills to the bound and stays there; taking one lets exactly one more in.
    for (int round = 0; round < 2; ++round)
    {
        // The clip has 60 frames, so the worker reaches the bound of 5 long before it runs out.
        ASSERT_TRUE(WaitUntil([&] { return THEORAPLAY_availableVideo(decoder) >= 5; })) << "round " << round;
        // Watches for a while, since a sixth frame might only turn up a moment after the fifth.
        const auto watchEnd = Clock::now() + std::chrono::milliseconds(50);
        while (Clock::now() < watchEnd)
            ASSERT_EQ(THEORAPLAY_availableVideo(decoder), 5u) << "round " << round;
        // Five frames and still decoding: the worker is held up by the bound and has not finished.
        EXPECT_TRUE(THEORAPLAY_isDecoding(decoder));
        // Makes room for one frame, which the second round expects to see filled again.
        THEORAPLAY_freeVideo(THEORAPLAY_getVideo(decoder));
    }
    THEORAPLAY_stopDecode(decoder);
}

TEST(VideoDecoderTest, SoundTakenOnAnotherThreadWhileFramesAreTaken)
{
    MemoryInput input(ClipBytes("tone"));
    THEORAPLAY_Decoder* decoder = THEORAPLAY_startDecode(&input.mIo, 4, THEORAPLAY_VIDFMT_IYUV);
    std::atomic<bool> done{false};
    // Not atomic: only the sound thread writes it, and this thread reads it after join().
    uint64_t audioFrames = 0;
    std::thread audio([&] {
        while (!done)
        {
            if (THEORAPLAY_AudioPacket* packet = THEORAPLAY_getAudio(decoder))
            {
                audioFrames += static_cast<uint64_t>(packet->frames);
                THEORAPLAY_freeAudio(packet);
            }
            else
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        // Packets may have been queued between the last empty look and the flag, so the rest is
        // collected once more.
        while (THEORAPLAY_AudioPacket* packet = THEORAPLAY_getAudio(decoder))
        {
            audioFrames += static_cast<uint64_t>(packet->frames);
            THEORAPLAY_freeAudio(packet);
        }
    });
    size_t frames = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    for (;;)
    {
        // Asked before taking a frame, for the same reason as in DecodeAll.
        const bool decoding = THEORAPLAY_isDecoding(decoder);
        THEORAPLAY_VideoFrame* frame = THEORAPLAY_getVideo(decoder);
        if (frame)
            ++frames;
        // Also reached with a null frame, when nothing was queued.
        THEORAPLAY_freeVideo(frame);
        if ((!frame && !decoding) || Clock::now() > deadline)
            break;
        if (!frame)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Set only after the video loop ends, as the decoder is then finished or timed out. The join
    // has to come before THEORAPLAY_stopDecode, because the thread still uses the decoder until it
    // returns.
    done = true;
    audio.join();
    THEORAPLAY_stopDecode(decoder);
    EXPECT_EQ(frames, 90u);
    EXPECT_NEAR(static_cast<double>(audioFrames), 3.0 * 44100, 2048);
}

TEST(VideoDecoderTest, InputsThatAreNoPlayableClipFailPromptlyAndAreClosed)
{
    const std::string tone = ClipBytes("tone");
    const std::vector<Page> pages = Pages(tone);
    ASSERT_GE(pages.size(), 4u);
    // The cuts below rely on this layout: the first two pages open the two streams, and the
    // remaining headers begin on the third.
    ASSERT_TRUE(pages[0].mBos && pages[1].mBos && !pages[2].mBos);
    std::string text;
    while (text.size() < 3000)
        text += "This is a text file with a video's name.\n";
    std::string bigText;
    while (bigText.size() < 2 * 1024 * 1024)
        bigText += text;
    std::string zeroRate = tone;
    // The four bytes at offset 22 are the numerator of the frame rate.
    PatchTheoraHeader(zeroRate, 22, 0, 4);
    std::string huge = tone;
    // 0xFFFF macroblocks of 16 pixels make 0xFFFF0 pixels, the picture size set below, so picture
    // and frame agree and only their size is absurd.
    PatchTheoraHeader(huge, 10, 0xFFFF, 2);  // frame width in macroblocks
    PatchTheoraHeader(huge, 12, 0xFFFF, 2);  // frame height in macroblocks
    PatchTheoraHeader(huge, 14, 0xFFFF0, 3); // picture width
    PatchTheoraHeader(huge, 17, 0xFFFF0, 3); // picture height
    std::string wide = tone;
    // 0x200 × 16 = 8192 = 0x2000. The height is left alone, so the width is the one thing out of
    // range.
    PatchTheoraHeader(wide, 10, 0x200, 2);  // 8192 wide frame
    PatchTheoraHeader(wide, 14, 0x2000, 3); // 8192 wide picture
    std::string large = tone;               // 4096 × 4096: each side allowed, the area not
    PatchTheoraHeader(large, 10, 0x100, 2);
    PatchTheoraHeader(large, 12, 0x100, 2);
    PatchTheoraHeader(large, 14, 0x1000, 3);
    PatchTheoraHeader(large, 17, 0x1000, 3);
    // The picture now fills the whole frame, so any offset left from the cropped original would
    // push it outside.
    PatchTheoraHeader(large, 21, 0, 1); // the picture's offset from the frame's bottom
    const std::string flac = Folder() / "flac.ogg";
    // A well-formed Ogg file whose only stream is neither Theora nor Vorbis.
    ASSERT_TRUE(Ffmpeg("-f lavfi -i sine=frequency=440 -t 0.5 -c:a flac -f ogg " + Quote(flac)));

    const struct
    {
        const char* mName;
        std::string mData;
        // The end of the log line that has to give the reason for the refusal.
        const char* mReason;
    } cases[] = {
        {"an empty file", "", "it is not an Ogg file"},
        {"a renamed text file", text, "it is not an Ogg file"},
        {"a large renamed text file", bigText, "it is not an Ogg file"},
        {"the first 100 bytes of a clip", tone.substr(0, 100), "it ends inside its headers"},
        {"only the heads of its streams", tone.substr(0, pages[2].mOffset), "it ends inside its headers"},
        {"headers cut short", tone.substr(0, pages[3].mOffset), "it ends before the headers of its streams"},
        // libtheora itself refuses these two headers.
        {"a zero frame rate", zeroRate, "its Theora identification header is damaged"},
        {"an absurd frame size", huge, "its Theora identification header is damaged"},
        {"a picture too wide", wide, "its picture size is out of range"},
        {"a picture too large", large, "its picture size is out of range"},
        {"an Ogg file of another codec", TempFolder::Read(flac), "it has no Theora or Vorbis stream"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mName);
        LogCapture log;
        MemoryInput input(c.mData);
        const Decoded decoded = DecodeAll(input, 60, 5.0);
        EXPECT_TRUE(decoded.mFinished);
        // Far below the deadline of 5 s given to DecodeAll, so a refusal that merely waits for
        // time to run out does not pass.
        EXPECT_LT(decoded.mSeconds, 1.0);
        EXPECT_FALSE(decoded.mInitialized);
        EXPECT_FALSE(decoded.mHasVideo);
        EXPECT_TRUE(decoded.mFrames.empty());
        EXPECT_LE(input.mBytesRead.load(), 5u * 1024 * 1024);
        EXPECT_NE(log.Text().find(std::string("Video: the clip cannot be played: ") + c.mReason), std::string::npos)
            << log.Text();
    }
}

TEST(VideoDecoderTest, ANonOggFileIsRefusedWithoutBeingReadToItsEnd)
{
    std::string bigText;
    while (bigText.size() < 4 * 1024 * 1024)
        bigText += "Not a clip at all, only a long text.\n";
    MemoryInput input(bigText);
    const Decoded decoded = DecodeAll(input, 60, 5.0);
    EXPECT_TRUE(decoded.mFinished);
    // At most 128 KiB of more than 4 MiB: the decision has to come from the start of the file.
    EXPECT_LE(input.mBytesRead.load(), 128u * 1024);
}

TEST(VideoDecoderTest, DamagedAndCutClipsPlayWhatTheyHoldAndEnd)
{
    const std::string tone = ClipBytes("tone");
    std::string damaged = tone;
    // Starts a third of the way in, which leaves the headers whole, and changes one byte in 997.
    for (size_t i = tone.size() / 3; i < tone.size(); i += 997)
        damaged[i] = static_cast<char>(damaged[i] ^ 0x5A);
    std::string unsealed = tone;
    // Spoils only page bodies and leaves the stored checksums as they were, so these pages no
    // longer match them.
    for (const Page& page : Pages(unsealed))
        if (!page.mBos && page.mOffset > tone.size() / 3)
            for (size_t i = page.mBody; i < page.mOffset + page.mSize; i += 7)
                unsealed[i] = static_cast<char>(unsealed[i] ^ 0xFF);
    std::string resealed = unsealed; // damaged packets with valid checksums reach the decoders
    for (const Page& page : Pages(resealed))
        Reseal(resealed, page);
    const struct
    {
        const char* mName;
        std::string mData;
    } cases[] = {
        {"the first half", tone.substr(0, tone.size() / 2)},
        {"bytes flipped in its data", damaged},
        {"data pages with wrong checksums", unsealed},
        {"damaged packets with valid checksums", resealed},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mName);
        MemoryInput input(c.mData);
        const Decoded decoded = DecodeAll(input, 60, 10.0);
        EXPECT_TRUE(decoded.mFinished);
        EXPECT_TRUE(decoded.mInitialized);
        EXPECT_GT(decoded.mFrames.size(), 0u);
        // Damage may cost frames but must not add any: the whole clip has 3 s × 30 = 90.
        EXPECT_LE(decoded.mFrames.size(), 90u);
    }
}

TEST(VideoDecoderTest, AReadErrorEndsTheClipWithALogLine)
{
    LogCapture log;
    MemoryInput input(ClipBytes("tone"));
    // Set before decoding starts. The first read that would pass the middle of the clip returns
    // -1.
    input.mFailAt = input.mData.size() / 2;
    const Decoded decoded = DecodeAll(input, 60, 5.0);
    EXPECT_TRUE(decoded.mFinished);
    EXPECT_TRUE(decoded.mInitialized);
    // What came before the failed read is still delivered, but not the whole clip.
    EXPECT_GT(decoded.mFrames.size(), 0u);
    EXPECT_LT(decoded.mFrames.size(), 90u);
    EXPECT_NE(log.Text().find("Video: reading the clip failed"), std::string::npos) << log.Text();
}

TEST(VideoDecoderTest, StoppingAtAnyMomentIsCleanAndPrompt)
{
    const std::string tone = ClipBytes("tone");
    // Right after the start, over and over.
    for (int i = 0; i < 20; ++i)
    {
        // A new input for each round, since the number of closes is checked per start.
        MemoryInput input(tone);
        THEORAPLAY_stopDecode(THEORAPLAY_startDecode(&input.mIo, 60, THEORAPLAY_VIDFMT_IYUV));
        EXPECT_EQ(input.mCloses.load(), 1);
    }
    // While the worker waits for room, with a frame taken that outlives the decoder.
    MemoryInput input(tone);
    THEORAPLAY_Decoder* decoder = THEORAPLAY_startDecode(&input.mIo, 2, THEORAPLAY_VIDFMT_IYUV);
    ASSERT_TRUE(WaitUntil([&] { return THEORAPLAY_availableVideo(decoder) >= 2; }));
    // Belongs to the caller from here on, so it has to survive the decoder and be freed
    // separately.
    THEORAPLAY_VideoFrame* kept = THEORAPLAY_getVideo(decoder);
    ASSERT_NE(kept, nullptr);
    // The worker fills the place the taken frame left, then waits for room.
    ASSERT_TRUE(WaitUntil([&] { return THEORAPLAY_availableVideo(decoder) >= 2; }));
    EXPECT_TRUE(THEORAPLAY_isDecoding(decoder));
    const auto stopStart = Clock::now();
    THEORAPLAY_stopDecode(decoder);
    // The worker is waiting for room that nobody will make; the stop has to wake it rather than
    // wait for it.
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - stopStart).count(), 0.5);
    EXPECT_EQ(input.mCloses.load(), 1);
    // Touches the last byte of the picture after the decoder is gone. volatile keeps the compiler
    // from dropping a read whose value is not used.
    volatile uint8_t last = kept->pixels[THEORAPLAY_FrameBytes(kept->width, kept->height) - 1];
    (void)last;
    THEORAPLAY_freeVideo(kept);
}

TEST(VideoDecoderTest, BadArgumentsStartNothingAndCloseTheInput)
{
    MemoryInput input(ClipBytes("short"));
    // A bound of 0 frames starts nothing, yet the input is closed, so the caller must not close it
    // again after a null result.
    EXPECT_EQ(THEORAPLAY_startDecode(&input.mIo, 0, THEORAPLAY_VIDFMT_IYUV), nullptr);
    EXPECT_EQ(input.mCloses.load(), 1);
    EXPECT_EQ(THEORAPLAY_startDecode(nullptr, 60, THEORAPLAY_VIDFMT_IYUV), nullptr);
    // The calls from here on accept a null decoder: stopping does nothing, and the questions
    // answer "no" or null.
    THEORAPLAY_stopDecode(nullptr);
    EXPECT_FALSE(THEORAPLAY_isDecoding(nullptr));
    EXPECT_EQ(THEORAPLAY_getVideo(nullptr), nullptr);
}

// A sound callback asks for byte counts of its own choosing: it gets whole
// sample frames of the clip in order and zeros after them, at once even for
// counts below one frame.
TEST(VideoAudioFillTest, WholeSampleFramesInOrderThenZeros)
{
    // A full decode of the same clip is the yardstick for the pieces collected below.
    const Decoded reference = DecodeClip("stereo");
    ASSERT_EQ(reference.mChannels, 2);
    MemoryInput input(ClipBytes("stereo"));
    THEORAPLAY_Decoder* decoder = THEORAPLAY_startDecode(&input.mIo, 60, THEORAPLAY_VIDFMT_IYUV);
    VideoAudioCursor cursor;
    // A stereo sample frame is 2 floats, 8 bytes. 1, 3 and 7 bytes hold no whole frame; 806 bytes
    // hold 100 frames and 6 spare bytes; 4101 hold 512 and 5 spare. Neither the spare bytes nor
    // the small requests may shift the sound.
    const uint32_t requests[] = {1, 3, 7, 8 * 100 + 6, 4096 + 5, 8 * 37, 8 * 4000 + 4};
    std::vector<float> played;
    // The limit on calls ends the loop if the fill stops delivering.
    for (size_t call = 0; played.size() < reference.mSamples.size() && call < 1000; ++call)
    {
        const uint32_t bytes = requests[call % std::size(requests)];
        // Filled with a value other than 0, so bytes that the fill leaves untouched are noticed.
        std::vector<uint8_t> buffer(bytes, 0xAB);
        const uint32_t frames = FillVideoAudio(decoder, cursor, 2, buffer.data(), bytes, 1000);
        const size_t remaining = (reference.mSamples.size() - played.size()) / 2;
        // As many whole frames as fit, or what is left of the clip on the last call. A shorter
        // result in the middle would mean a gap in the sound.
        ASSERT_EQ(frames, std::min<size_t>(bytes / 8, remaining)) << "call " << call;
        const size_t first = played.size();
        played.resize(first + 2 * frames);
        if (frames > 0)
            std::memcpy(played.data() + first, buffer.data(), 8 * frames);
        for (size_t i = 8 * frames; i < bytes; ++i)
            ASSERT_EQ(buffer[i], 0) << "call " << call << " byte " << i;
    }
    EXPECT_TRUE(played == reference.mSamples);
    // After the end: zeros, at once.
    const auto start = Clock::now();
    std::vector<uint8_t> buffer(4096, 0xAB);
    EXPECT_EQ(FillVideoAudio(decoder, cursor, 2, buffer.data(), 4096, 1000), 0u);
    // The call was allowed to wait longer than this, but after the end there is nothing to wait
    // for.
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 0.5);
    EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0), 4096);
    ReleaseVideoAudio(cursor);
    THEORAPLAY_stopDecode(decoder);
}

// While nobody takes the frames the decoder stops reading, so its sound runs
// dry although it is still decoding: the fill waits only as long as it may.
TEST(VideoAudioFillTest, AStalledDecoderIsWaitedForOnlyBriefly)
{
    MemoryInput input(ClipBytes("tone"));
    // Room for one frame, and none is ever taken in this test, so the worker soon stops at the
    // bound.
    THEORAPLAY_Decoder* decoder = THEORAPLAY_startDecode(&input.mIo, 1, THEORAPLAY_VIDFMT_IYUV);
    VideoAudioCursor cursor;
    // 1024 frames of mono sound at 4 bytes each.
    std::vector<uint8_t> buffer(4 * 1024);
    double longest = 0.0;
    uint32_t frames = 1024;
    // Goes on while the fills are complete; the first short one shows that the queued sound has
    // run out.
    for (int call = 0; call < 1000 && frames == 1024; ++call)
    {
        const auto start = Clock::now();
        frames = FillVideoAudio(decoder, cursor, 1, buffer.data(), 4 * 1024, 50);
        longest = std::max(longest, std::chrono::duration<double>(Clock::now() - start).count());
    }
    EXPECT_LT(frames, 1024u);
    // Tells a stall from the end of the clip, which would also give a short fill.
    EXPECT_TRUE(THEORAPLAY_isDecoding(decoder));
    // The longest call includes the one that waited in vain. The margin over the 50 passed in
    // leaves room for a loaded machine.
    EXPECT_LT(longest, 0.5);
    ReleaseVideoAudio(cursor);
    THEORAPLAY_stopDecode(decoder);
}
