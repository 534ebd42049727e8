#pragma once

// The game renderer as tests and benchmarks drive it: no window of its own
// to show an error in, so it keeps the texts it was asked to show.

#include "renderlib/passes/gamerenderer.h"

#include <cstdint>
#include <string>
#include <vector>

class TestGameRenderer : public GameRenderer
{
public:
    explicit TestGameRenderer(uint32_t commandReserve = 64) : GameRenderer(commandReserve) {}
    void ShowError(const char* title, const char* text) override { mErrors.push_back(text); }
    std::vector<std::string> mErrors;
};
