#pragma once

// The bounding circle of a set of points as the physics library gives it for
// a two-dimensional convex hull of them: the centre of the hull's bounding
// box and half its diagonal, the box grown by the hull's collision margin on
// every axis (z included). Pure arithmetic, so both script threads may ask.

#include <vector>

struct MinimumRadius
{
    float centreX = 0.0f;
    float centreY = 0.0f;
    float radius = 0.0f;
};

// The collision margin of a convex hull shape.
constexpr float kHullCollisionMargin = 0.04f;

// Points as x, y pairs (an odd last value is ignored). No points: the circle
// of the margin alone, around the origin.
MinimumRadius GetMinimumRadius(const std::vector<float>& xy);
