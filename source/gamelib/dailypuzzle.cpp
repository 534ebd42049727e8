#include "gamelib/dailypuzzle.h"

#include "systemlib/random.h"

#include <vector>

namespace
{
const char* const kBirdsong[DailyPuzzle::kBirdsongCount] = {
    "9: (2,20)",    "1: (-16,16)", "100: (-14,16)", "300: (-6,13)", "2: (-22,9)",   "10: (-13,8)",
    "400: (-18,6)", "5: (6,2)",    "20: (-22, 1)",  "4: (-11,-4)",  "40: (16, -2)", "8: (20,-2)",
    "7: (-4,-8)",   "50: (13,-7)", "30: (-10,-16)", "3: (10,-16)",  "60: (6,-23)",
};

// Game content: each clue is a sentence of more than five words.
const char* const kClues[DailyPuzzle::kClueCount] = {
    "where the old birch leans over the stream the sailor buried his last compass",
    "count the stones along the shore and turn left at the seventh one",
    "the lantern burns only when the wind comes from the northern hills",
    "beneath the broken mast lies a map drawn in salt and ash",
    "follow the gulls at dawn until the bell rings three times",
};

std::vector<size_t> SpacePositions(const std::string& text)
{
    std::vector<size_t> spaces;
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == ' ')
            spaces.push_back(i);
    return spaces;
}
} // namespace

void DailyPuzzle::Update(int32_t storedStamp, int32_t storedIndex, int64_t now)
{
    mTimeStamp = storedStamp;
    if (now - storedStamp > kDaySeconds)
    {
        int32_t r;
        do
            r = VornRand() % kBirdsongCount;
        while (r == storedIndex);
        mIndex = r;
        mTimeStamp = static_cast<int32_t>(static_cast<uint32_t>(now));
    }
    else
    {
        mIndex = storedIndex;
    }
}

std::string DailyPuzzle::GetBirdsong() const
{
    return (mIndex >= 0 && mIndex < kBirdsongCount) ? kBirdsong[mIndex] : "";
}

std::string DailyPuzzle::GetClue(uint32_t n, bool& atStart, bool& atEnd) const
{
    const int k = static_cast<int>(n % kClueCount);
    const std::string text = kClues[k];
    const std::vector<size_t> spaces = SpacePositions(text);
    const int s = static_cast<int>(spaces.size());
    // The remainder takes the sign of the dividend, as in C. The sum is taken
    // in 64 bits: a stamp near the 32-bit limit (the script hands it back)
    // must not overflow.
    const int start = static_cast<int>((int64_t{mTimeStamp} + 17 * k) % (s - 4));
    const size_t begin = start >= 1 ? spaces[start - 1] + 1 : 0;
    // A stamp far below zero gives a start below -5; the window then ends
    // at the first space instead of before the text.
    const int endSpace = start + 5 < 0 ? 0 : start + 5;
    const size_t end = endSpace < s ? spaces[endSpace] : text.size();
    atStart = begin == 0;
    atEnd = end == text.size();
    return text.substr(begin, end - begin);
}
