#pragma once

// The daily puzzle of the front end: one birdsong entry chosen anew each day,
// and a window of words from one of five clue texts. The game object keeps
// the state for the run, across resets (the script keeps its own copy
// between runs).

#include <cstdint>
#include <string>

struct DailyPuzzle
{
    static constexpr int kBirdsongCount = 17;
    static constexpr int kClueCount = 5;
    static constexpr int64_t kDaySeconds = 86400;

    int32_t mIndex = -1;
    int32_t mTimeStamp = -1;

    // Takes the script's stored stamp and index; when more than a day has
    // passed since the stamp, draws a new index (different from the stored
    // one) and stamps it with now.
    void Update(int32_t storedStamp, int32_t storedIndex, int64_t now);
    // The entry of the current index, empty outside 0 to 16.
    std::string GetBirdsong() const;
    // The clue window of clue n mod 5, and whether it begins at the beginning
    // and ends at the end of the clue.
    std::string GetClue(uint32_t n, bool& atStart, bool& atEnd) const;
};
