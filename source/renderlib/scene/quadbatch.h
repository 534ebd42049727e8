#pragma once

// Coloured, textured quads collected for as long as the draw state (three
// sampler textures, blend mode, effect and two parameter sets) stays the
// same, and drawn in one call when it changes or when flushed. The image,
// text and video nodes of the user interface share the UI renderer's batch.
// Main thread only.

#include "renderlib/packedcolour.h"

#include "mathlib/matrix4.h"
#include "systemlib/resourcemanager.h"

#include <cstdint>
#include <vector>

class LayerMatrices;
class Renderer;

// One vertex of the batch, 24 bytes: position, texture coordinates, colour.
struct QuadVertex
{
    float x, y, z;
    float u, v;
    PackedColour colour;
};
static_assert(sizeof(QuadVertex) == 24, "the quad vertex is 24 bytes");

// The shader constants of the two parameter sets ("alpha_range" and
// "image_params" by name).
constexpr uint32_t kQuadParams2Hash = 0xC298C5BCu;
constexpr uint32_t kQuadParams4Hash = 0x58B7D9EAu;

class QuadBatch
{
public:
    static constexpr uint32_t kNumSamplers = 3;

    // Registers the batch's vertex layout; room for 1024 vertices.
    QuadBatch(Renderer& renderer, const LayerMatrices& layers);
    // Releases the layout; quads still collected are dropped.
    ~QuadBatch();
    QuadBatch(const QuadBatch&) = delete;
    QuadBatch& operator=(const QuadBatch&) = delete;

    // Each setter draws the quads collected so far first when the value
    // changes. Floats compare by value. A sampler outside 0-2 is refused.
    void SetTexture(uint32_t sampler, ResourceHandle handle);
    void SetBlendMode(uint32_t mode);
    void SetEffect(ResourceHandle handle);
    void SetParams2(float a, float b);
    // Also draws (and marks the values set) when the values were not set
    // since the last draw.
    void SetParams4(float a, float b, float c, float d);

    // The unit quad (-0.5 to 0.5) through the matrix, with the divide by w;
    // uA/uB at x = -0.5/0.5, vA/vB at y = -0.5/0.5, one colour.
    void AddQuad(const Matrix4& transform, PackedColour colour, float uA, float vA, float uB, float vB);

    // Draws what is collected with the top layer's projection times view;
    // nothing when empty. Clears the parameters-4 mark after a draw.
    void Flush();

    uint32_t NumVertices() const { return static_cast<uint32_t>(mVertices.size()); }
    ResourceHandle GetTexture(uint32_t sampler) const
    {
        return sampler < kNumSamplers ? mTextures[sampler] : INVALID_RESOURCE_HANDLE;
    }
    ResourceHandle GetEffect() const { return mEffect; }
    uint32_t GetBlendMode() const { return mBlendMode; }
    bool AreParams4Set() const { return mParams4Set; }

private:
    Renderer* mRenderer;
    const LayerMatrices& mLayers;
    ResourceHandle mTextures[kNumSamplers];
    ResourceHandle mVertexDescription = INVALID_RESOURCE_HANDLE;
    ResourceHandle mBuffer = INVALID_RESOURCE_HANDLE;
    uint32_t mBlendMode = 3;
    ResourceHandle mEffect = INVALID_RESOURCE_HANDLE;
    float mParams2[2] = {0.0f, 0.0f};
    float mParams4[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    bool mParams4Set = false;
    std::vector<QuadVertex> mVertices;
};
