/*
 * Gathers sprite vertices in one array, with a list of runs that mark which stretch is drawn under
 * which state, and later turns them into one buffer upload and one draw per run. The first Add
 * registers the batch as the renderer's pending draws, after flushing whatever was pending before,
 * which keeps the overall draw order. DrawPending takes that registration back, draws and empties
 * both lists, so the next Add starts afresh.
 */
#include "renderlib/scene/spritebatch.h"

#include "renderlib/rendermanagers.h"
#include "renderlib/vertexdescription.h"

SpriteBatch::SpriteBatch(Renderer& renderer) : mRenderer(renderer)
{
    // The elements must follow SpriteVertex in order and size: 3 + 3 + 4 + 4 floats are 14, or 56
    // bytes.
    VertexDescription* description = new VertexDescription();
    description->AddElement(SEMANTIC_POSITION, ELEMENT_FLOAT, 3);
    description->AddElement(SEMANTIC_TEXCOORD0, ELEMENT_FLOAT, 3);
    description->AddElement(SEMANTIC_TEXCOORD0 + 1, ELEMENT_FLOAT, 4);
    description->AddElement(SEMANTIC_TEXCOORD0 + 2, ELEMENT_FLOAT, 4);
    mVertexDescription = mRenderer.GetVertexDescriptionManager()->Add(description);
}

SpriteBatch::~SpriteBatch()
{
    // The renderer must not keep a pointer to a batch that is going away.
    if (mRenderer.GetPendingDraws() == this)
        mRenderer.SetPendingDraws(nullptr);
    if (VertexBufferManager* buffers = mRenderer.GetVertexBufferManager())
        buffers->Unload(mBuffer);
    if (VertexDescriptionManager* descriptions = mRenderer.GetVertexDescriptionManager())
        descriptions->Unload(mVertexDescription);
}

void SpriteBatch::Close()
{
    // If the flush has already drawn this batch, DrawPending finds no vertices and returns early.
    mRenderer.FlushPendingDraws();
    DrawPending();
    mOpen = false;
}

SpriteVertex* SpriteBatch::Add(const SpriteBatchState& state, uint32_t count)
{
    if (!mOpen)
        return nullptr;
    // Whatever else the renderer was about to draw goes first.
    if (mRenderer.GetPendingDraws() != this)
    {
        mRenderer.FlushPendingDraws();
        mRenderer.SetPendingDraws(this);
    }
    const uint32_t first = static_cast<uint32_t>(mVertices.size());
    // Only the last run can be extended, since merging with an earlier one would change the draw
    // order. Six vertices each for states A, A, B, A give three runs: A from 0 with 12, B from 12
    // with 6, A from 18 with 6.
    if (mRuns.empty() || !(mRuns.back().mState == state))
        mRuns.push_back({state, first, 0});
    mRuns.back().mCount += count;
    // Growing may move the array, which is why pointers from an earlier Add do not hold.
    mVertices.resize(first + size_t(count));
    return mVertices.data() + first;
}

void SpriteBatch::Apply(const SpriteBatchState& state)
{
    Renderer& r = mRenderer;
    r.SetEffect(state.mEffect);
    for (uint32_t i = 0; i < SpriteBatchState::kNumUnits; ++i)
    {
        const SpriteBatchState::Unit& unit = state.mUnits[i];
        if (unit.mTexture == INVALID_RESOURCE_HANDLE)
            continue;
        r.SetTexture(i, unit.mTexture);
        if (unit.mAddress != SpriteBatchState::kLeave)
            r.SetTextureAddressMode(i, unit.mAddress);
        if (unit.mMagFilter != SpriteBatchState::kLeave)
            r.SetTextureFilter(i, unit.mMagFilter, unit.mMinFilter, unit.mMipFilter);
    }
    r.SetBlendMode(state.mBlendMode);
    r.SetDepthTest(state.mDepthTest);
    r.SetVertexDescription(mVertexDescription);
    r.SetVertexBuffer(mBuffer);
    r.SetColourWriteEnabled(true);
}

void SpriteBatch::DrawPending()
{
    // Done before any state is set below, so that a flush caused by those changes does not come
    // back into this batch.
    if (mRenderer.GetPendingDraws() == this)
        mRenderer.SetPendingDraws(nullptr);
    // An Add of zero vertices still leaves a run behind, which is dropped here.
    if (mVertices.empty())
    {
        mRuns.clear();
        return;
    }
    const uint32_t count = static_cast<uint32_t>(mVertices.size());
    bool filled = false;
    if (mBuffer == INVALID_RESOURCE_HANDLE)
    {
        // Creating the buffer uploads the vertices too; later draws refill the same handle.
        mBuffer = mRenderer.CreateVertexBuffer(BUFFER_STREAM, count, sizeof(SpriteVertex), mVertices.data());
        filled = mRenderer.GetVertexBufferManager()->IsValid(mBuffer);
    }
    else
        filled = mRenderer.RefillVertexBuffer(mBuffer, count, mVertices.data());
    // If the upload fails nothing is drawn, and the sprites are still dropped below instead of
    // being kept for another try.
    if (filled)
    {
        for (const Run& run : mRuns)
        {
            Apply(run.mState);
            for (uint32_t c = 0; c < 2; ++c)
                mRenderer.PushShaderConstant(run.mState.mConstantIndex[c], 4, run.mState.mConstants[c]);
            mRenderer.DrawRange(run.mFirst, run.mCount, PRIMITIVE_TRIANGLES);
            // Pops in the reverse order of the pushes, 1 then 0, as the constant set can take back
            // only its newest floats.
            for (uint32_t c = 2; c-- > 0;)
                mRenderer.PopShaderConstant(run.mState.mConstantIndex[c]);
        }
    }
    mVertices.clear();
    mRuns.clear();
}
