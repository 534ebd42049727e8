/*
 * Keeps debug shapes in one list per kind and replays them into a renderer on request. The Add
 * methods bake the current height into each record, so drawing needs no further state.
 * PausedUpdate finds the renderer through the entity's simulation and hands it to DebugRender,
 * which only reads the lists, so the same shapes appear again on the next draw until Flush empties
 * them.
 */
#include "game/components/render/debugrendercomponent.h"

#include "simlib/entity.h"
#include "simlib/simhost.h"

::ComponentID DebugRenderComponent::ComponentID()
{
    // Made on the first call and reused afterwards. The leading :: is needed because inside the
    // class ComponentID names this function, not the type.
    static const ::ComponentID id = MakeComponentID("debugrendercomponent");
    return id;
}

void DebugRenderComponent::PausedUpdate(float)
{
    // The tests run left to right, so the entity is known to exist before its simulation is asked
    // for.
    if (!mRenderLoop || !GetEntity() || !GetEntity()->GetSim())
        return;
    // The renderer goes in unchecked, since DebugRender returns at once on null.
    DebugRender(GetEntity()->GetSim()->GetWorldDebugRenderer(), nullptr);
}

void DebugRenderComponent::DebugRender(DebugRenderer* world, DebugRenderer*)
{
    if (!world)
        return;
    for (const DebugString& text : mStrings)
        world->AddString(text);
    for (const DebugLine& line : mLines)
        world->AddLine(line);
    for (const DebugCircle& circle : mCircles)
        world->AddCircle(circle.mCentre.x, circle.mCentre.y, circle.mCentre.z, circle.mRadius, circle.mColour,
                         Vector3(0.0f, 1.0f, 0.0f), Vector3(1.0f, 0.0f, 0.0f));
    // The outline is derived here from a corner and extents. Corner (1, 0, 2) with extents (3, 0,
    // 4) gives far (4, 0, 6), alongX (4, 0, 2) and alongZ (1, 0, 6); two edges leave each of the
    // opposite corners c and far.
    for (const DebugBox& box : mBoxes)
    {
        const Vector3& c = box.mCorner;
        const Vector3 far = c + box.mExtents;
        const Vector3 alongX = c + Vector3(box.mExtents.x, 0.0f, 0.0f);
        const Vector3 alongZ = c + Vector3(0.0f, 0.0f, box.mExtents.z);
        world->AddLine({c, alongX, box.mColour});
        world->AddLine({c, alongZ, box.mColour});
        world->AddLine({far, alongX, box.mColour});
        world->AddLine({far, alongZ, box.mColour});
    }
    for (const DebugTriangle& triangle : mTriangles)
        world->AddTriangle(triangle);
}

void DebugRenderComponent::Flush()
{
    mStrings.clear();
    mLines.clear();
    mCircles.clear();
    mBoxes.clear();
    mTriangles.clear();
}

float DebugRenderComponent::LineHeight() const
{
    // Added in double and then narrowed; at height 0 the result is exactly 0.1f.
    return static_cast<float>(static_cast<double>(mZ) + static_cast<double>(0.1f));
}

void DebugRenderComponent::AddLine(float x1, float y1, float x2, float y2, PackedColour colour)
{
    const float h = LineHeight();
    mLines.push_back({Vector3(x1, h, y1), Vector3(x2, h, y2), colour});
}

void DebugRenderComponent::AddString(std::string text, float x, float y, float size)
{
    DebugString record;
    record.mText = std::move(text);
    record.x = x;
    record.y = LineHeight();
    record.z = y;
    record.mSize = size;
    record.mHAnchor = 1;
    record.mVAnchor = 1;
    mStrings.push_back(std::move(record));
}

void DebugRenderComponent::AddCircle(float x, float y, float radius, PackedColour colour)
{
    mCircles.push_back({Vector3(x, mZ, y), radius, colour});
}

void DebugRenderComponent::AddBox(float x, float y, float width, float depth, PackedColour colour)
{
    // The extents are offsets, not a second corner. Their y of 0 keeps the rectangle flat, and a
    // negative width reaches the other way along x.
    mBoxes.push_back({Vector3(x, mZ, y), Vector3(width, 0.0f, depth), colour});
}

void DebugRenderComponent::AddTriangle(float x1, float y1, float x2, float y2, float x3, float y3, PackedColour colour)
{
    DebugTriangle triangle;
    triangle.mCorners[0].mPosition = Vector3(x1, mZ, y1);
    triangle.mCorners[1].mPosition = Vector3(x2, mZ, y2);
    triangle.mCorners[2].mPosition = Vector3(x3, mZ, y3);
    triangle.mColour = colour;
    mTriangles.push_back(triangle);
}

void DebugRenderComponent::AddPoly(float cx, float cy, const std::vector<std::pair<float, float>>& points,
                                   PackedColour colour)
{
    if (points.empty())
        return;
    // Points A, B, C give centre-A-B and centre-B-C here, and the call after the loop adds
    // centre-A-C. A single point skips the loop and yields one triangle with two equal corners.
    for (size_t i = 0; i + 1 < points.size(); ++i)
        AddTriangle(cx, cy, points[i].first, points[i].second, points[i + 1].first, points[i + 1].second, colour);
    AddTriangle(cx, cy, points.front().first, points.front().second, points.back().first, points.back().second, colour);
}
