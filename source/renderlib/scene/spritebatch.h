#pragma once

// Sprites of many scene-graph items drawn together: each item writes its
// triangles already placed in the world, with its multiply and add tints on
// every vertex, and consecutive items whose draw state is the same (effect,
// textures and their sampling, blend, depth test and two four-float
// constants) share one draw. All of it goes to GL in one upload into a
// buffer kept from frame to frame, when the batch is closed or when anything
// else is about to change the renderer's state, so items still draw in the
// order they were given. Drawing is batched only while the batch is open
// (the scene-graph renderer opens it around its items); a node finding it
// closed draws on its own. Main thread only.

#include "renderlib/renderer.h"

#include "systemlib/resourcemanager.h"

#include <cstdint>
#include <vector>

// One vertex, 56 bytes: the world position, the texture coordinate (the
// third component picks an atlas), the multiply tint and the add tint.
struct SpriteVertex
{
    float x, y, z;
    float u, v, w;
    float mult[4];
    float add[4];
};
static_assert(sizeof(SpriteVertex) == 56, "the sprite vertex is 56 bytes");

struct SpriteBatchState
{
    static constexpr uint32_t kNumUnits = 5;
    static constexpr uint8_t kLeave = 0xFF;

    struct Unit
    {
        ResourceHandle mTexture = INVALID_RESOURCE_HANDLE; // invalid: the unit is left as it is
        uint8_t mAddress = kLeave;                         // kLeave: the texture's address mode is kept
        uint8_t mMagFilter = kLeave;                       // kLeave: its filters are kept
        uint8_t mMinFilter = 0;
        uint8_t mMipFilter = 0;
        bool operator==(const Unit&) const = default;
    };

    ResourceHandle mEffect = INVALID_RESOURCE_HANDLE;
    Unit mUnits[kNumUnits];
    uint32_t mBlendMode = 3;
    uint32_t mDepthTest = 8;
    // Two automatic constants of four floats pushed for the draw.
    uint32_t mConstantIndex[2] = {0, 0};
    float mConstants[2][4] = {};

    bool operator==(const SpriteBatchState&) const = default;
};

class SpriteBatch final : public PendingDraws
{
public:
    // Registers the vertex layout; the buffer is made at the first draw.
    explicit SpriteBatch(Renderer& renderer);
    // Releases the layout and the buffer; what is collected is dropped.
    ~SpriteBatch();
    SpriteBatch(const SpriteBatch&) = delete;
    SpriteBatch& operator=(const SpriteBatch&) = delete;

    // While open, Add collects; Close draws what is collected and closes.
    void Open() { mOpen = true; }
    void Close();
    bool IsOpen() const { return mOpen; }

    // Room for count vertices drawn under the state after everything added
    // before; null when the batch is closed. The pointer holds until the
    // next Add or draw.
    SpriteVertex* Add(const SpriteBatchState& state, uint32_t count);

    // Draws what is collected (one upload, one draw per run of equal state).
    void DrawPending() override;

    uint32_t NumVertices() const { return static_cast<uint32_t>(mVertices.size()); }
    uint32_t NumRuns() const { return static_cast<uint32_t>(mRuns.size()); }

    // Opens the batch for a scope and closes it at the end (nothing when
    // there is no batch).
    class Scope
    {
    public:
        explicit Scope(SpriteBatch* batch) : mBatch(batch)
        {
            if (mBatch)
                mBatch->Open();
        }
        ~Scope()
        {
            if (mBatch)
                mBatch->Close();
        }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        SpriteBatch* mBatch;
    };

private:
    struct Run
    {
        SpriteBatchState mState;
        uint32_t mFirst;
        uint32_t mCount;
    };
    void Apply(const SpriteBatchState& state);

    Renderer& mRenderer;
    bool mOpen = false;
    ResourceHandle mVertexDescription = INVALID_RESOURCE_HANDLE;
    ResourceHandle mBuffer = INVALID_RESOURCE_HANDLE;
    std::vector<SpriteVertex> mVertices;
    std::vector<Run> mRuns;
};
