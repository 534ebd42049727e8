#pragma once

// The renderer's debug drawing as scripts reach it. A sub-service of
// RenderServices: the GL back-end draws on the front-end debug layer, the
// null one draws nothing (quietly: debug texts come every frame).

#include "systemlib/polymorphicbase.h"

#include <cstdint>

class DebugDrawing : public PolymorphicBase
{
public:
    // A text for the front-end debug layer, drawn with the next frame.
    // Anchor codes 0 to 2 per axis.
    virtual void AddDebugString(const char* text, float x, float y, float size, int32_t hAnchor, int32_t vAnchor) = 0;
};
