/*
 * Turns quads into already transformed vertices on the CPU and sends each run of equal draw state
 * out as one draw call. A setter that sees a new value calls Flush before storing it, so the
 * collected vertices are drawn with the state they were added under. AddQuad reads none of that
 * state, so callers set it first and add quads after. The last run stays undrawn until a later
 * state change or an explicit Flush.
 */
#include "renderlib/scene/quadbatch.h"

#include "renderlib/passes/layermatrices.h"
#include "renderlib/renderer.h"
#include "renderlib/rendermanagers.h"
#include "renderlib/vertexdescription.h"

#include "systemlib/logger.h"

namespace
{
// The unit quad's corners as two triangles: (x, y) with u from x and v from y.
constexpr float kUnitQuad[6][2] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f},
                                   {-0.5f, -0.5f}, {0.5f, 0.5f},  {-0.5f, 0.5f}};
} // namespace

// The layers are kept by reference and read at each draw, so they must outlive the batch's last
// Flush; the renderer is used even in the destructor.
QuadBatch::QuadBatch(Renderer& renderer, const LayerMatrices& layers) : mRenderer(&renderer), mLayers(layers)
{
    // The array has no initialiser in the class, and SetTexture and Flush both compare against its
    // entries.
    for (ResourceHandle& texture : mTextures)
        texture = INVALID_RESOURCE_HANDLE;
    VertexDescription* description = new VertexDescription();
    // The elements follow QuadVertex's field order and sizes: 12 + 8 + 4 = 24 bytes.
    description->AddElement(SEMANTIC_POSITION, ELEMENT_FLOAT, 3);
    description->AddElement(SEMANTIC_TEXCOORD0, ELEMENT_FLOAT, 2);
    description->AddElement(SEMANTIC_DIFFUSE, ELEMENT_UBYTE4_NORMAL, 4);
    mVertexDescription = mRenderer->GetVertexDescriptionManager()->Add(description);
    mVertices.reserve(1024);
}

QuadBatch::~QuadBatch()
{
    if (VertexBufferManager* buffers = mRenderer->GetVertexBufferManager())
        buffers->Unload(mBuffer);
    if (VertexDescriptionManager* descriptions = mRenderer->GetVertexDescriptionManager())
        descriptions->Unload(mVertexDescription);
}

void QuadBatch::SetTexture(uint32_t sampler, ResourceHandle handle)
{
    if (sampler >= kNumSamplers)
    {
        LogMessage(LOG_ERROR, LOG_RENDER, "QuadBatch::SetTexture: no sampler %u", sampler);
        return;
    }
    if (mTextures[sampler] == handle)
        return;
    Flush();
    mTextures[sampler] = handle;
}

void QuadBatch::SetBlendMode(uint32_t mode)
{
    if (mBlendMode == mode)
        return;
    Flush();
    mBlendMode = mode;
}

void QuadBatch::SetEffect(ResourceHandle handle)
{
    if (mEffect == handle)
        return;
    Flush();
    mEffect = handle;
}

void QuadBatch::SetParams2(float a, float b)
{
    if (mParams2[0] == a && mParams2[1] == b)
        return;
    Flush();
    mParams2[0] = a;
    mParams2[1] = b;
}

void QuadBatch::SetParams4(float a, float b, float c, float d)
{
    // Equal values are not enough: after a draw the numbers remain but the mark is gone, and quads
    // added since then without these parameters must go out before the mark returns.
    if (mParams4Set && mParams4[0] == a && mParams4[1] == b && mParams4[2] == c && mParams4[3] == d)
        return;
    Flush();
    mParams4[0] = a;
    mParams4[1] = b;
    mParams4[2] = c;
    mParams4[3] = d;
    mParams4Set = true;
}

void QuadBatch::AddQuad(const Matrix4& transform, PackedColour colour, float uA, float vA, float uB, float vB)
{
    for (const auto& corner : kUnitQuad)
    {
        Vector3 p;
        Matrix4::TransformPoint(&p, transform, {corner[0], corner[1], 0.0f});
        QuadVertex v;
        v.x = p.x;
        v.y = p.y;
        v.z = p.z;
        // The corner (-0.5, 0.5), for example, gets uA and vB.
        v.u = corner[0] < 0.0f ? uA : uB;
        v.v = corner[1] < 0.0f ? vA : vB;
        v.colour = colour;
        mVertices.push_back(v);
    }
}

void QuadBatch::Flush()
{
    // Returning here keeps the parameters-4 mark, so values set before the first quad survive
    // further state changes.
    if (mVertices.empty())
        return;
    mRenderer->SetEffect(mEffect);
    mRenderer->SetVertexDescription(mVertexDescription);
    for (uint32_t sampler = 0; sampler < kNumSamplers; ++sampler)
        if (mTextures[sampler] != INVALID_RESOURCE_HANDLE)
            mRenderer->SetTexture(sampler, mTextures[sampler]);
    mRenderer->SetBlendMode(mBlendMode);

    // One buffer serves every draw of the batch, refilled (its storage
    // orphaned) each time rather than made and released per draw.
    const uint32_t count = static_cast<uint32_t>(mVertices.size());
    // The first draw has no buffer yet and goes straight to creation; a failed refill also ends
    // there, giving up the old handle before it is overwritten.
    if (mBuffer == INVALID_RESOURCE_HANDLE || !mRenderer->RefillVertexBuffer(mBuffer, count, mVertices.data()))
    {
        mRenderer->GetVertexBufferManager()->Unload(mBuffer);
        mBuffer = mRenderer->CreateVertexBuffer(BUFFER_STREAM, count, sizeof(QuadVertex), mVertices.data());
    }
    const ResourceHandle buffer = mBuffer;
    // The quads are already placed: projection times view, no world matrix.
    Matrix4 pv;
    Matrix4::Multiply(&pv, mLayers.GetLayerMatrix(1), mLayers.GetLayerMatrix(0));
    mRenderer->PushShaderConstantMatrixByIndex(AUTO_MATRIX_PVW, pv);
    mRenderer->PushShaderConstantByName(kQuadParams2Hash, 2, mParams2);
    const bool params4 = mParams4Set;
    if (params4)
        mRenderer->PushShaderConstantByName(kQuadParams4Hash, 4, mParams4);

    mRenderer->SetVertexBuffer(buffer);
    mRenderer->Draw(0, PRIMITIVE_TRIANGLES);

    // Pops mirror the pushes in reverse order, under the same condition.
    if (params4)
        mRenderer->PopShaderConstantByName(kQuadParams4Hash);
    mRenderer->PopShaderConstantByName(kQuadParams2Hash);
    mRenderer->PopShaderConstant(AUTO_MATRIX_PVW);

    mVertices.clear();
    mParams4Set = false;
}
