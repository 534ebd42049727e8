#include "soundlib/soundmanifest.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
// Passes the length along with the pointer, so a text may be empty or hold a NUL byte, as one of
// the size cases does.
bool Read(const std::string& text, SoundManifest& out, std::string& error)
{
    return ReadSoundManifest(text.data(), text.size(), out, error);
}

TEST(SoundManifestTest, ReadsCategoriesEventsAndPresets)
{
    // The layout varies on purpose: a CR before the first newline, a comment, an empty line,
    // leading spaces and a tab between fields must not change what is read.
    const std::string text = "wildlorn-sound 1\r\n"
                             "# the sample\n"
                             "\n"
                             "category set_music volume=0.8\n"
                             "  category set_ambience\tparent=set_music\n"
                             "event a/tone category=set_ambience audio=dir/tone.ogg loop=true min_distance=2 "
                             "max_distance=40 volume=0.5 param=intensity:0:1 param=wind:-1:1\n"
                             "event a/blip length=0.25\n"
                             "reverb off\n"
                             "reverb cave room=-1000 decay=2.9 diffusion=50\n";
    SoundManifest m;
    std::string error;
    ASSERT_TRUE(Read(text, m, error)) << error;
    ASSERT_EQ(m.mCategories.size(), 2u);
    EXPECT_EQ(m.mCategories[0].mParent, "master");
    EXPECT_FLOAT_EQ(m.mCategories[0].mVolume, 0.8f);
    EXPECT_EQ(m.mCategories[1].mParent, "set_music");
    ASSERT_EQ(m.mEvents.size(), 2u);
    const ManifestEvent& tone = m.mEvents[0];
    EXPECT_EQ(tone.mPath, "a/tone");
    EXPECT_EQ(tone.mCategory, "set_ambience");
    EXPECT_EQ(tone.mAudio, "dir/tone.ogg");
    EXPECT_TRUE(tone.mLoop);
    // No key asks for 3-D: having both min_distance and max_distance makes the event so, and blip
    // below has neither.
    EXPECT_TRUE(tone.mIs3D);
    EXPECT_FLOAT_EQ(tone.mMinDistance, 2.0f);
    EXPECT_FLOAT_EQ(tone.mMaxDistance, 40.0f);
    EXPECT_FLOAT_EQ(tone.mVolume, 0.5f);
    ASSERT_EQ(tone.mParameters.size(), 2u);
    EXPECT_EQ(tone.mParameters[1].mName, "wind");
    EXPECT_FLOAT_EQ(tone.mParameters[1].mMin, -1.0f);
    const ManifestEvent& blip = m.mEvents[1];
    EXPECT_EQ(blip.mCategory, "master");
    EXPECT_FALSE(blip.mIs3D);
    EXPECT_FLOAT_EQ(blip.mLength, 0.25f);
    ASSERT_EQ(m.mReverbs.size(), 2u);
    EXPECT_TRUE(m.mReverbs[0].mReverb == kSoundReverbOff);
    EXPECT_FLOAT_EQ(m.mReverbs[1].mReverb.mDecayTime, 2.9f);
    EXPECT_FLOAT_EQ(m.mReverbs[1].mReverb.mDiffusion, 50.0f);
}

TEST(SoundManifestTest, AnyFaultRefusesTheWholeFileNamingItsLine)
{
    const struct
    {
        const char* text;
        const char* error;
    } cases[] = {
        {"", "line 0: empty file"},
        {"wildlorn-sound 2\n", "line 1: not a sound manifest"},
        {"RIFF\x01\x02\n", "line 1: not a sound manifest"},
        {"wildlorn-sound 1\nsound x\n", "line 2: unknown record 'sound'"},
        {"wildlorn-sound 1\ncategory\n", "line 2: a record needs a kind and a name"},
        {"wildlorn-sound 1\ncategory a colour=red\n", "line 2: unknown key 'colour'"},
        {"wildlorn-sound 1\ncategory a volume\n", "line 2: expected key=value"},
        {"wildlorn-sound 1\ncategory a volume=\n", "line 2: keys and values are"},
        {"wildlorn-sound 1\ncategory a volume=1.5\n", "line 2: volume must be"},
        {"wildlorn-sound 1\ncategory a volume=nan\n", "line 2: volume must be"},
        {"wildlorn-sound 1\ncategory a volume=0.5x\n", "line 2: volume must be"},
        {"wildlorn-sound 1\ncategory a volume=1 volume=1\n", "line 2: key 'volume' given twice"},
        {"wildlorn-sound 1\ncategory a\ncategory a\n", "line 3: category 'a' defined twice"},
        {"wildlorn-sound 1\ncategory master\n", "line 2: category 'master' defined twice"},
        {"wildlorn-sound 1\ncategory a parent=b\ncategory b\n", "line 2: parent 'b' is not defined above"},
        {"wildlorn-sound 1\nevent e\n", "line 2: an event needs a length or an audio file"},
        {"wildlorn-sound 1\nevent e length=0\n", "line 2: length must be"},
        {"wildlorn-sound 1\nevent e length=-1\n", "line 2: length must be"},
        {"wildlorn-sound 1\nevent e length=1e9\n", "line 2: length must be"},
        {"wildlorn-sound 1\nevent e length=inf\n", "line 2: length must be"},
        {"wildlorn-sound 1\nevent e length=1 loop=yes\n", "line 2: loop must be true or false"},
        {"wildlorn-sound 1\nevent e length=1 category=none\n", "line 2: category 'none' is not defined above"},
        {"wildlorn-sound 1\nevent e audio=../secret.ogg\n", "line 2: audio must be a relative path"},
        {"wildlorn-sound 1\nevent e audio=/etc/passwd\n", "line 2: audio must be a relative path"},
        {"wildlorn-sound 1\nevent e audio=a//b.ogg\n", "line 2: audio must be a relative path"},
        {"wildlorn-sound 1\nevent e length=1 min_distance=1\n", "line 2: a 3-D event needs both"},
        {"wildlorn-sound 1\nevent e length=1 min_distance=5 max_distance=1\n", "line 2: min_distance is above"},
        {"wildlorn-sound 1\nevent e length=1 max_distance=1e7 min_distance=1\n", "line 2: max_distance must be"},
        {"wildlorn-sound 1\nevent e length=1 param=p:1\n", "line 2: param must be NAME:MIN:MAX"},
        {"wildlorn-sound 1\nevent e length=1 param=p:1:0\n", "line 2: param must be NAME:MIN:MAX with MIN <= MAX"},
        {"wildlorn-sound 1\nevent e length=1 param=p:0:1 param=p:0:2\n", "line 2: parameter 'p' given twice"},
        {"wildlorn-sound 1\nevent e length=1\nevent e length=2\n", "line 3: event 'e' defined twice"},
        {"wildlorn-sound 1\nreverb r room=loud\n", "line 2: room must be"},
        {"wildlorn-sound 1\nreverb r decay=nan\n", "line 2: decay must be"},
        {"wildlorn-sound 1\nevent e length=1 curve=p:volume:0:0:1:1\n", "line 2: curve over 'p', which no"},
        {"wildlorn-sound 1\nevent e length=1 param=p:0:1 curve=p:volume:0:0\n", "line 2: curve must be"},
        {"wildlorn-sound 1\nevent e length=1 param=p:0:1 curve=p:colour:0:0:1:1\n", "line 2: curve must be"},
        {"wildlorn-sound 1\nevent e length=1 param=p:0:1 curve=p:pitch:0:1:1\n", "line 2: curve must be"},
        {"wildlorn-sound 1\nevent e length=1 param=p:0:1 curve=p:pitch:0:1:1:inf\n", "line 2: curve must be"},
        {"wildlorn-sound 1\nevent e length=1 param=p:0:1 curve=p:volume:1:0:0:1\n", "line 2: curve points must rise"},
        {"wildlorn-sound 1\nreverb r\nreverb r\n", "line 3: reverb 'r' defined twice"},
        {"wildlorn-sound 1\nevent e length=1 # trailing\n", "line 2: expected key=value"},
    };
    for (const auto& c : cases)
    {
        SoundManifest m;
        // Stale events from an earlier use, so the last check shows that a refusal also empties
        // what the caller passed in.
        m.mEvents.resize(3);
        std::string error;
        EXPECT_FALSE(Read(c.text, m, error)) << c.text;
        // Searching backwards from position 0 can match only at the start, so 0 means that the
        // message begins with the expected text.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.text << " gave: " << error;
        EXPECT_TRUE(m.mEvents.empty() && m.mCategories.empty() && m.mReverbs.empty()) << c.text;
    }
}

// Reverb, parameter and curve numbers beyond their limits are moved to the nearest limit and the
// file still loads, whereas a category volume of 1.5 or an event length of 1e9 refuses it.
// Clamping does not extend to decay=nan or a curve point of inf, which are faults in the table
// above.
TEST(SoundManifestTest, ReverbAndParameterValuesOutOfRangeAreClampedWithAWarning)
{
    const std::string text = "wildlorn-sound 1\n"
                             "reverb r room=500 decay=0 diffusion=250\n"
                             "event e length=1 param=p:0:1e12 param=q:0:10 curve=q:volume:-5:2:5:0.5:20:0 "
                             "curve=q:pitch:0:0.1:10:9\n";
    SoundManifest m;
    std::string error;
    ASSERT_TRUE(Read(text, m, error)) << error;
    ASSERT_EQ(m.mReverbs.size(), 1u);
    EXPECT_TRUE((m.mReverbs[0].mReverb == SoundReverb{0.0f, 0.1f, 100.0f}));
    const ManifestEvent& e = m.mEvents.at(0);
    EXPECT_FLOAT_EQ(e.mParameters[0].mMax, 1e9f);
    ASSERT_EQ(e.mCurves.size(), 2u);
    const ManifestCurve& volume = e.mCurves[0];
    EXPECT_EQ(volume.mParameter, 1u);
    EXPECT_EQ(volume.mTarget, CURVE_VOLUME);
    using Points = std::vector<std::pair<float, float>>;
    // X is held to the range of q, 0 to 10, and a volume to 0 to 1: the point -5:2 becomes 0:1 and
    // 20:0 becomes 10:0, while 5:0.5 stays.
    EXPECT_EQ(volume.mPoints, (Points{{0.0f, 1.0f}, {5.0f, 0.5f}, {10.0f, 0.0f}}));
    EXPECT_EQ(e.mCurves[1].mTarget, CURVE_PITCH);
    EXPECT_EQ(e.mCurves[1].mPoints, (Points{{0.0f, 0.25f}, {10.0f, 4.0f}}));
    // Every clamped value has its line.
    ASSERT_EQ(m.mWarnings.size(), 9u);
    EXPECT_EQ(m.mWarnings[0], "line 2: room 500 is outside -10000 to 0, clamped to 0");
    EXPECT_EQ(m.mWarnings[3], "line 3: param MAX 1e+12 is outside -1e+09 to 1e+09, clamped to 1e+09");

    // Between and beyond its points a curve is linear and held.
    const struct
    {
        float x, y;
    } samples[] = {{-1.0f, 1.0f}, {0.0f, 1.0f}, {2.5f, 0.75f}, {5.0f, 0.5f}, {7.5f, 0.25f}, {99.0f, 0.0f}};
    // 2.5 is halfway from (0, 1) to (5, 0.5), which gives 0.75; 7.5 is halfway from there to (10,
    // 0), which gives 0.25.
    for (const auto& s : samples)
        EXPECT_FLOAT_EQ(volume.Evaluate(s.x), s.y) << s.x;
    // NaN lies between no two points, yet the result must be a usable number: here 1, the value of
    // the first point.
    EXPECT_FLOAT_EQ(volume.Evaluate(std::numeric_limits<float>::quiet_NaN()), 1.0f);
}

TEST(SoundManifestTest, SizesAndCountsAreBounded)
{
    SoundManifest m;
    std::string error;
    const std::string header = "wildlorn-sound 1\n";
    const struct
    {
        // A std::string, because a NUL would end a C string early. The count of 18 given for that
        // text covers 16 visible characters, the NUL and the newline.
        std::string text;
        const char* error;
    } cases[] = {
        {header + "event " + std::string(256, 'e') + " length=1\n", "line 2: names are"},
        {header + "event e length=1 " + std::string(1100, 'x') + "\n", "line 2: line longer than 1024 bytes"},
        {header + std::string("event e length=1\0\n", 18), "line 2: a NUL byte"},
        {header + std::string(soundmanifest::kMaxFileBytes, '#'), "line 0: the file is missing or larger"},
    };
    for (const auto& c : cases)
    {
        EXPECT_FALSE(Read(c.text, m, error));
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
    std::string many = header;
    for (int i = 0; i <= 64; ++i)
        many += "category c" + std::to_string(i) + "\n";
    EXPECT_FALSE(Read(many, m, error));
    EXPECT_EQ(error, "line 65: too many categories");
}
} // namespace
