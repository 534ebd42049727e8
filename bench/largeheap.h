#pragma once

// The heaps the collector benchmark steps through, the same objects for the
// engine's collector and for stock Lua's: small tables, half kept (in the
// global `keep`) and half garbage, about 215 KB per group. The tables hang in
// groups of 1,000, so no single table is large: marking one table is
// indivisible, and one array of all of them would make a single step of its
// own tens of milliseconds long.

#include <string>

inline std::string LargeHeapScript(int groups)
{
    return "keep = {} local garbage = {}\n"
           "for g = 1, " +
           std::to_string(groups) +
           " do\n"
           "  local k, d = {}, {}\n"
           "  for i = 1, 1000 do k[i] = { i, i } d[i] = { i, i } end\n"
           "  keep[g], garbage[g] = k, d\n"
           "end\n"
           "garbage = nil\n";
}

// Groups of the heaps of about 200 MB and 13 MB, and of the one whose live
// half is about 64 MB.
inline constexpr int kLargeHeapGroups = 930;
inline constexpr int kSmallHeapGroups = 62;
inline constexpr int kMediumHeapGroups = 600;
