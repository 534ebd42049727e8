#pragma once

// The scripts' handle on the frame's post processor. It keeps nothing of its
// own: each setter writes the one post processor of the renderer, so two
// entities with the component write the same settings and the later call
// wins. A run without a renderer has no post processor; the setters then do
// nothing. Main thread only.

#include "simlib/component.h"

#include <cstdint>

class PostProcessor;

class PostProcessorComponent : public Component
{
public:
    static ::ComponentID ComponentID();
    ::ComponentID GetTypeId() const override { return ComponentID(); }
    const char* GetName() const override { return "PostProcessor"; }

    void SetEffectTime(float time);
    // Index 0 sets the blend of pair 0, any other that of pair 1.
    void SetColourCubeLerp(int64_t index, float value);
    // Pair 0 or 1 takes the already loaded textures of those names (nothing
    // is loaded here). Another index, or a name of no loaded texture, is
    // refused with a log line and leaves the pair as it was.
    bool SetColourCubeData(int64_t index, const char* source, const char* destination);
    void SetDistortionFactor(float factor);
    void SetDistortionRadii(float x, float y);
    void SetColourModifier(float modifier);
    void SetBlurEnabled(bool enabled);
    void SetBlurParams(float first, float second);
    void SetBlurCenter(float x, float y);

    // The renderer's post processor, or null in a run without one.
    PostProcessor* GetPostProcessor() const;
};
