#pragma once

// The debug drawing on the GL renderer's front-end debug layer.

#include "renderlib/debugdrawing.h"

class GameRenderer;

class GLDebugDrawing : public DebugDrawing
{
public:
    explicit GLDebugDrawing(GameRenderer& renderer) : mRenderer(renderer) {}
    void AddDebugString(const char* text, float x, float y, float size, int32_t hAnchor, int32_t vAnchor) override;

private:
    GameRenderer& mRenderer;
};
