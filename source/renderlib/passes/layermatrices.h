#pragma once

// The view (0) and projection (1) matrices of the render layer on top of the
// game renderer's stack: what the drawing helpers the game renderer owns (its
// font, debug and interface drawing, the quad batch) need of it besides the
// renderer, so they depend on it and not on the game renderer.

#include "mathlib/matrix4.h"

#include <cstdint>

class LayerMatrices
{
public:
    virtual const Matrix4& GetLayerMatrix(uint32_t which) const = 0;

protected:
    ~LayerMatrices() = default;
};
