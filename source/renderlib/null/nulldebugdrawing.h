#pragma once

// The debug drawing of a run without a renderer: nothing is drawn, and
// nothing is logged, since debug texts come every frame.

#include "renderlib/debugdrawing.h"

class NullDebugDrawing : public DebugDrawing
{
public:
    void AddDebugString(const char*, float, float, float, int32_t, int32_t) override {}
};
