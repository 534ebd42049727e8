#pragma once

// World-space diagnostics that a script attaches to an entity: texts, lines,
// circles, rectangles and triangles lying in a horizontal plane. The records
// stay until Flush and are handed to the world debug renderer only when the
// component is asked to draw: on every paused update while its render loop
// is on, and through the simulation's pass over selected entities. Script
// points (x, y) become world points (x, height, y). Main thread only.

#include "renderlib/passes/debugrenderer.h"
#include "simlib/component.h"

#include <string>
#include <utility>
#include <vector>

struct DebugCircle
{
    Vector3 mCentre;
    float mRadius = 0.0f;
    PackedColour mColour;
};

struct DebugBox
{
    Vector3 mCorner;
    Vector3 mExtents;
    PackedColour mColour;
};

class DebugRenderComponent : public Component
{
public:
    static ::ComponentID ComponentID();
    ::ComponentID GetTypeId() const override { return ComponentID(); }
    const char* GetName() const override { return "DebugRenderComponent"; }

    // Draws into the world renderer while the render loop is on.
    void PausedUpdate(float dt) override;
    // Every stored record into the world renderer (the second one is not
    // used); the lists are left as they are. A null renderer draws nothing.
    void DebugRender(DebugRenderer* world, DebugRenderer* frontEnd) override;

    void Flush();
    // Only records added afterwards take the new height.
    void SetZ(float z) { mZ = z; }
    float GetZ() const { return mZ; }
    void SetRenderLoop(bool on) { mRenderLoop = on; }
    bool GetRenderLoop() const { return mRenderLoop; }

    // Lines and texts sit a tenth above the height, the rest at it.
    void AddLine(float x1, float y1, float x2, float y2, PackedColour colour);
    void AddString(std::string text, float x, float y, float size);
    void AddCircle(float x, float y, float radius, PackedColour colour);
    void AddBox(float x, float y, float width, float depth, PackedColour colour);
    void AddTriangle(float x1, float y1, float x2, float y2, float x3, float y3, PackedColour colour);
    // A fan about the centre: one triangle per point, the last one closing
    // back to the first. No points add nothing.
    void AddPoly(float cx, float cy, const std::vector<std::pair<float, float>>& points, PackedColour colour);

    const std::vector<DebugString>& GetStrings() const { return mStrings; }
    const std::vector<DebugLine>& GetLines() const { return mLines; }
    const std::vector<DebugCircle>& GetCircles() const { return mCircles; }
    const std::vector<DebugBox>& GetBoxes() const { return mBoxes; }
    const std::vector<DebugTriangle>& GetTriangles() const { return mTriangles; }

private:
    float LineHeight() const;

    float mZ = 0.0f;
    bool mRenderLoop = false;
    std::vector<DebugString> mStrings;
    std::vector<DebugLine> mLines;
    std::vector<DebugCircle> mCircles;
    std::vector<DebugBox> mBoxes;
    std::vector<DebugTriangle> mTriangles;
};
