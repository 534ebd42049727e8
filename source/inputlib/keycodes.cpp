/*
 * Turns virtual keys into the key codes of events and scripts through a 256-entry table, expanded
 * once from a short list of runs. Both lookups check their argument and answer 0 for anything out
 * of range, so callers need no check of their own.
 */
#include "inputlib/keycodes.h"

#include <array>

namespace
{
struct Range
{
    // Both ends of a run are included, so a single key has mFirstKey equal to mLastKey.
    uint32_t mFirstKey, mLastKey, mFirstCode;
};

// The table of the keys scripts know: a run of virtual keys to a run of codes.
constexpr Range kRanges[] = {
    {65, 90, 97},    {48, 57, 48},    {8, 8, 8},       {9, 9, 9},       {13, 13, 13},    {19, 19, 19},
    {27, 27, 27},    {32, 32, 32},    {12, 12, 261},   {101, 101, 261}, {16, 16, 402},   {17, 17, 401},
    {18, 18, 400},   {20, 20, 301},   {144, 144, 300}, {145, 145, 302}, {33, 33, 280},   {34, 34, 281},
    {35, 35, 279},   {36, 36, 278},   {37, 37, 276},   {38, 38, 273},   {39, 39, 275},   {40, 40, 274},
    {44, 44, 316},   {45, 45, 277},   {46, 46, 127},   {91, 91, 311},   {92, 92, 312},   {93, 93, 319},
    {96, 100, 256},  {102, 105, 262}, {106, 106, 268}, {107, 107, 270}, {108, 108, 271}, {109, 109, 269},
    {110, 110, 266}, {111, 111, 267}, {112, 126, 282}, {160, 160, 304}, {161, 161, 303}, {162, 162, 306},
    {163, 163, 305}, {164, 164, 308}, {165, 165, 307}, {186, 186, 59},  {187, 187, 61},  {188, 188, 44},
    {189, 189, 45},  {190, 190, 46},  {191, 191, 47},  {192, 192, 96},  {219, 219, 91},  {220, 220, 92},
    {221, 221, 93},  {222, 222, 39},
};

// A key that no run covers keeps the 0 of the value-initialised table. In the run {65, 90, 97},
// key 66 gets 97 + 66 - 65 = 98.
std::array<uint16_t, 256> BuildTable()
{
    std::array<uint16_t, 256> table{};
    for (const Range& range : kRanges)
        for (uint32_t key = range.mFirstKey; key <= range.mLastKey; ++key)
            table[key] = static_cast<uint16_t>(range.mFirstCode + key - range.mFirstKey);
    return table;
}

const std::array<uint16_t, 256> kTable = BuildTable();
} // namespace

uint32_t Input::KeyCodeOfVirtualKey(uint32_t virtualKey)
{
    return virtualKey < NumVirtualKeys ? kTable[virtualKey] : 0;
}

// Bit 3 gives 160 + 3 = 163, the right Ctrl key.
uint32_t Input::ModifierVirtualKey(uint32_t bit)
{
    return bit < NumModifierKeys ? VK_LSHIFT + bit : 0;
}
