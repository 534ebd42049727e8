#pragma once

// Scene nodes for tests: a node whose opacity, transparency, sort order and
// bounds are set by the test and that records how it was collected and
// drawn; and a quad node that draws a flat-coloured square at its world
// place through the top layer's matrices, as the game's drawable nodes do.

#include "renderlib/passes/gamerenderer.h"
#include "renderlib/scene/scenegraphnode.h"

#include "systemlib/hashedstring.h"

#include <string>
#include <vector>

class TestNode : public SceneGraphNode
{
public:
    explicit TestNode(const char* name = "TEST") : SceneGraphNode(HashedString(name)), mLabel(name) {}

    bool IsTransparent() const override { return mTransparent; }
    bool IsOpaque() const override { return mOpaque; }
    uint32_t GetSortOrder() const override { return mSortOrder; }
    void Collect(GameRenderer* renderer, const RenderView& view, const Matrix4& parentWorld,
                 std::vector<RenderItem>& items, uint32_t keyLo, uint32_t keyHi) override
    {
        ++mCollects;
        SceneGraphNode::Collect(renderer, view, parentWorld, items, keyLo, keyHi);
    }
    // A box of the half size around the world translation, when one is set.
    void GetBounds(AABB& out, const Matrix4& world, const Matrix4& view) const override
    {
        const Vector3 at(world.m[3], world.m[7], world.m[11]);
        out = AABB(at - mHalfSize, at + mHalfSize);
    }

    void Place(float x, float y, float z)
    {
        Matrix4 m;
        SetLocalTransform(*Matrix4::Translation(&m, x, y, z));
    }

    bool mTransparent = false;
    bool mOpaque = false;
    uint32_t mSortOrder = 0;
    Vector3 mHalfSize{0.0f, 0.0f, 0.0f};
    int mCollects = 0;
    // The name as given (a hashed name keeps its text only with a string pool).
    std::string mLabel;
};

// Draws a square of the size, centred on its world place, in one colour.
class QuadNode : public TestNode
{
public:
    QuadNode(ResourceHandle effect, ResourceHandle layout, ResourceHandle quad, std::vector<std::string>* log,
             const char* name)
        : TestNode(name), mEffect(effect), mLayout(layout), mQuad(quad), mLog(log)
    {
        mOpaque = true;
    }
    void Render(GameRenderer* renderer, const Matrix4& world, const RenderView& view) override
    {
        if (mLog)
            mLog->push_back(mLabel + " pass " + std::to_string(renderer->GetRenderPass()) + " layer " +
                            std::to_string(renderer->GetTopLayer()));
        const Matrix4 pvw = renderer->GetLayerMatrix(1) * renderer->GetLayerMatrix(0) * world;
        renderer->PushShaderConstantMatrix(StringHash("matrixpvw"), pvw);
        renderer->SetEffect(mEffect);
        renderer->SetVertexDescription(mLayout);
        renderer->SetVertexBuffer(mQuad);
        renderer->SetCullMode(2);
        renderer->SetDepthTest(8);
        renderer->Draw(0, PRIMITIVE_TRIANGLES);
        renderer->PopShaderConstantByName(StringHash("matrixpvw"));
    }

    ResourceHandle mEffect, mLayout, mQuad;
    std::vector<std::string>* mLog;
};
