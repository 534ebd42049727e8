#pragma once

// The heap both collector benchmarks step through, so the engine's collector
// and stock Lua's are measured on exactly the same objects: about 200 MB of
// small tables, half kept and half garbage. The tables hang in groups of
// 1,000, so no single table is large: marking one table is indivisible, and
// one array of all of them would make a single step of its own tens of
// milliseconds long.
inline constexpr const char* kLargeHeapScript = "keep = {} local garbage = {}\n"
                                                "for g = 1, 930 do\n"
                                                "  local k, d = {}, {}\n"
                                                "  for i = 1, 1000 do k[i] = { i, i } d[i] = { i, i } end\n"
                                                "  keep[g], garbage[g] = k, d\n"
                                                "end\n"
                                                "garbage = nil\n";
