// Script debug drawing: the records a script adds, compared with points and
// colours worked out by hand, handed to a real world debug renderer on Mesa
// only while paused with the render loop on or through the selected pass;
// and the script class's refusals.

#include "gamefixture.h"

#include "game/components/render/debugrendercomponent.h"
#include "simlib/entity.h"

#include "renderlib/gamerendertest.h"
#include "simlib/fakes.h"

#include <gtest/gtest.h>

namespace
{
// Lends the component a real renderer in place of a simulation's own. The pointer is borrowed from
// the game that the fixture starts, and stays null until SetUp fills it in.
class DebugRenderSim : public FakeSim
{
public:
    DebugRenderer* GetWorldDebugRenderer() override { return mWorld; }
    DebugRenderer* mWorld = nullptr;
};

class DebugRenderDrawTest : public GameRenderTest
{
protected:
    void SetUp() override
    {
        GameRenderTest::SetUp();
        mSim.mWorld = mGame->GetDebugRenderer(RENDER_LAYER_WORLD_DEBUG);
        ASSERT_NE(mSim.mWorld, nullptr);
        // The pool is registered before AddComponent asks for a component of this type. The paused
        // list entry is what lets Step reach the component while the simulation is paused.
        mSim.mManager.GetFactory().RegisterPool<DebugRenderComponent>(256);
        mSim.mManager.AddToPausedUpdateList(DebugRenderComponent::ComponentID(), 1);
        mEntity = mSim.mManager.CreateEntity();
        mDebug = mSim.mManager.AddComponent<DebugRenderComponent>(mEntity);
        ASSERT_NE(mDebug, nullptr);
    }
    void TearDown() override
    {
        // The renderer was obtained from mGame, so it is emptied before the base class takes its
        // own setup down.
        mSim.mWorld->Clear();
        GameRenderTest::TearDown();
    }
    // One frame of the simulation, then the renderer forgets, as at a frame's end.
    size_t LinesInFrame()
    {
        mSim.Step();
        // Counting before Clear makes each result the lines of a single frame; without the Clear,
        // a second frame would also count the first one's lines.
        const size_t n = mSim.mWorld->GetLines().size();
        mSim.mWorld->Clear();
        return n;
    }
    DebugRenderSim mSim;
    Entity* mEntity = nullptr;
    DebugRenderComponent* mDebug = nullptr;
};

void ExpectPoint(const Vector3& got, float x, float y, float z)
{
    // EXPECT_FLOAT_EQ allows four units in the last place, so heights that went through a sum are
    // not compared bit for bit.
    EXPECT_FLOAT_EQ(got.x, x);
    EXPECT_FLOAT_EQ(got.y, y);
    EXPECT_FLOAT_EQ(got.z, z);
}

TEST_F(DebugRenderDrawTest, RecordsReachTheWorldRendererAtTheirHeights)
{
    const PackedColour red(255, 0, 0, 255);
    mDebug->SetZ(2.0f);
    mDebug->AddLine(0, 0, 1, 1, red);
    mDebug->AddBox(1, 2, 3, 4, red);
    mDebug->AddString("hi", 5, 6, 12);
    mDebug->AddPoly(0, 0, {{1, 0}, {0, 1}, {-1, 0}, {0, -1}}, red);
    // Each record takes the height in force when it is added. Changing it to 5 afterwards must
    // leave the earlier records at 2, as the points below show.
    mDebug->SetZ(5.0f);
    mDebug->DebugRender(mSim.mWorld, nullptr);

    // 2 + 0.1 in double, rounded to single precision.
    const float lineHeight = static_cast<float>(2.0 + static_cast<double>(0.1f));
    const std::vector<DebugLine>& lines = mSim.mWorld->GetLines();
    // One plain line and four box sides, with the plain line first. The line and the string are
    // drawn 0.1 above the set height, while the box and the polygon stay exactly on it.
    ASSERT_EQ(lines.size(), 5u);
    ExpectPoint(lines[0].mStart, 0, lineHeight, 0);
    ExpectPoint(lines[0].mEnd, 1, lineHeight, 1);
    // The rectangle from (1, 2) to (4, 6) at height 2: its four sides.
    const float sides[4][6] = {{1, 2, 4, 2}, {1, 2, 1, 6}, {4, 6, 4, 2}, {4, 6, 1, 6}};
    for (int i = 0; i < 4; ++i)
    {
        ExpectPoint(lines[i + 1].mStart, sides[i][0], 2, sides[i][1]);
        ExpectPoint(lines[i + 1].mEnd, sides[i][2], 2, sides[i][3]);
        EXPECT_EQ(lines[i + 1].mColour, red);
    }
    ASSERT_EQ(mSim.mWorld->GetStrings().size(), 1u);
    const DebugString& text = mSim.mWorld->GetStrings()[0];
    EXPECT_EQ(text.mText, "hi");
    ExpectPoint(Vector3(text.x, text.y, text.z), 5, lineHeight, 6);
    EXPECT_EQ(text.mSize, 12.0f);
    // Four points make four triangles: three round the fan and the closing one.
    const std::vector<DebugTriangle>& triangles = mSim.mWorld->GetTriangles();
    ASSERT_EQ(triangles.size(), 4u);
    // Each row holds the second and third corners as x, z pairs; the first corner is the centre.
    // The closing triangle lists the first point and then the last, so it winds the other way from
    // the three before it.
    const float fan[4][4] = {{1, 0, 0, 1}, {0, 1, -1, 0}, {-1, 0, 0, -1}, {1, 0, 0, -1}};
    for (int i = 0; i < 4; ++i)
    {
        ExpectPoint(triangles[i].mCorners[0].mPosition, 0, 2, 0);
        ExpectPoint(triangles[i].mCorners[1].mPosition, fan[i][0], 2, fan[i][1]);
        ExpectPoint(triangles[i].mCorners[2].mPosition, fan[i][2], 2, fan[i][3]);
    }
    // The lists stay for the next frame.
    EXPECT_EQ(mDebug->GetLines().size(), 1u);
}

TEST_F(DebugRenderDrawTest, DrawnEveryPausedFrameWithTheRenderLoopAndOtherwiseOnlyWhenSelected)
{
    mDebug->AddLine(0, 0, 1, 1, PackedColour(255, 255, 255, 255));
    // State 0 is running and 1 is paused here. The loop is switched on while running to show that
    // the flag alone draws nothing.
    mSim.mState = 0;
    mDebug->SetRenderLoop(true);
    EXPECT_EQ(LinesInFrame(), 0u) << "running";
    mSim.mState = 1;
    // Three frames in a row show that drawing does not use up the component's records, even though
    // the renderer is cleared after each one.
    for (int frame = 0; frame < 3; ++frame)
        EXPECT_EQ(LinesInFrame(), 1u) << "paused frame " << frame;
    mDebug->SetRenderLoop(false);
    EXPECT_EQ(LinesInFrame(), 0u) << "paused without the loop";

    // The simulation's debug pass covers selected entities only.
    mSim.mState = 0;
    // The entity is made awake first, so that the missing selection is the one thing left to keep
    // its line out of the pass.
    mSim.mManager.SetEntitySleeping(mEntity, false);
    mSim.mManager.DebugRender();
    EXPECT_EQ(mSim.mWorld->GetLines().size(), 0u);
    mEntity->SetSelected(true);
    mSim.mManager.DebugRender();
    // At least one rather than exactly one, so the check does not depend on what else the pass may
    // draw for a selected entity.
    EXPECT_GE(mSim.mWorld->GetLines().size(), 1u);
}

class DebugRenderScriptTest : public GameFixture
{
protected:
    void SetUp() override
    {
        GameFixture::SetUp();
        Start("function Start() end\nfunction Update(dt) end\n");
        // Run returns an empty string on success and the error text otherwise. The globals e and d
        // outlive this call, and the test bodies use them in later ones.
        ASSERT_EQ(Run("e = TheSim:CreateEntity(); d = e:AddDebugRender()"), "");
    }
    // Looks the component up through the script's global on each call, so the tests inspect the
    // very object that the script methods changed.
    DebugRenderComponent& Debug() { return *EntityOfGlobal("e")->GetComponent<DebugRenderComponent>(); }
};

TEST_F(DebugRenderScriptTest, ArgumentsBecomeRecords)
{
    // Script coordinates are ground x and z pairs, and SetZ supplies the height: Circle(3, 4, 1.5,
    // ...) becomes centre (3, 2, 4) with radius 1.5. The records hold the plain height, without
    // the 0.1 that is added when lines are drawn.
    ASSERT_EQ(Run("d:SetZ(2); d:Line(0, 0, 1, 1, 2, -1, 0.5); d:Circle(3, 4, 1.5, 0, 1, 0, 1)"
                  "d:Triangle(0, 0, 1, 0, 0, 1, 1, 1, 1, 1); d:String(42, 1, 2, 10)"),
              "");
    ASSERT_EQ(Debug().GetLines().size(), 1u);
    // 2 clamps to 255, -1 to 0, 0.5 truncates to 127, a missing alpha reads 0.
    EXPECT_EQ(Debug().GetLines()[0].mColour, PackedColour(255, 0, 127, 0));
    ASSERT_EQ(Debug().GetCircles().size(), 1u);
    ExpectPoint(Debug().GetCircles()[0].mCentre, 3, 2, 4);
    EXPECT_EQ(Debug().GetCircles()[0].mRadius, 1.5f);
    ASSERT_EQ(Debug().GetTriangles().size(), 1u);
    ExpectPoint(Debug().GetTriangles()[0].mCorners[2].mPosition, 0, 2, 1);
    ASSERT_EQ(Debug().GetStrings().size(), 1u);
    // A number is accepted as text and converted, whereas the next test shows that nil and a table
    // are ignored.
    EXPECT_EQ(Debug().GetStrings()[0].mText, "42");
    ASSERT_EQ(Run("d:Line(0, 0, 1, 1, 1, 1, 1, 1)"), "");
    EXPECT_EQ(Debug().GetLines().size(), 2u) << "lists grow until Flush";
    // A polygon of a single point is accepted without an error, and Flush then empties the lists
    // together.
    ASSERT_EQ(Run("d:Poly(0, 0, 1, 1, 1, 1, {{1, 1}}); d:Flush()"), "");
    EXPECT_TRUE(Debug().GetLines().empty() && Debug().GetTriangles().empty() && Debug().GetStrings().empty() &&
                Debug().GetCircles().empty());
}

TEST_F(DebugRenderScriptTest, EmptyOrBadInputAddsNothingOrRaisesTheScriptError)
{
    // These three calls succeed and add nothing, unlike the cases below, which stop the script
    // with an error.
    ASSERT_EQ(Run("d:Poly(0, 0, 1, 1, 1, 1, {}); d:String(nil, 1, 2, 3); d:String({}, 1, 2, 3)"), "");
    EXPECT_TRUE(Debug().GetTriangles().empty());
    EXPECT_TRUE(Debug().GetStrings().empty());
    struct Case
    {
        const char* code;
        const char* error;
    };
    // With the table left out, the message still says it got a number, because the last argument
    // present is the alpha. The third and fourth cases fail inside the point list, after a valid
    // point or a valid coordinate has been read.
    const Case cases[] = {
        {"d:Poly(0, 0, 1, 1, 1, 1, 7)", "table expected, got number"},
        {"d:Poly(0, 0, 1, 1, 1, 1)", "table expected, got number"},
        {"d:Poly(0, 0, 1, 1, 1, 1, {{1, 2}, 5})", "attempt to index a number value"},
        {"d:Poly(0, 0, 1, 1, 1, 1, {{1, 'x'}})", "number expected, got string"},
        {"d:Box(1, 2, 'w', 4)", "number expected, got string"},
    };
    for (const Case& c : cases)
    {
        const std::string error = Run(c.code);
        // A substring search, since the message may carry more text around the part that matters.
        EXPECT_NE(error.find(c.error), std::string::npos) << c.code << ": " << error;
    }
    // Checked once after the loop, so it covers all five cases: the polygon whose first point was
    // valid must not leave a partial fan behind.
    EXPECT_TRUE(Debug().GetTriangles().empty());
    EXPECT_TRUE(Debug().GetBoxes().empty());
}
} // namespace
