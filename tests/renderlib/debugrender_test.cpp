// The debug layers on Mesa: draws counted by the GL recorder, circles
// against corners worked out by hand, the capacity of each list, and lines
// and texts read back from the screen.
#include "gamerendertest.h"

#include "glrecorder.h"

#include "renderlib/OpenGL/hwtexture.h"
#include "renderlib/passes/debugrenderer.h"

namespace
{
using rendertest::Rgba;

const PackedColour kWhite(255, 255, 255, 255);
const PackedColour kRed(255, 0, 0, 255);

class DebugRenderTest : public GameRenderTest
{
protected:
    DebugRenderer& Debug() const { return *mGame->GetDebugRenderer(RENDER_LAYER_FRONTEND_DEBUG); }
    // A valid triangle whose texture coordinates and texture handle are deliberately odd, so that
    // a test can see AddTriangle replace them.
    DebugTriangle Triangle() const
    {
        DebugTriangle t;
        t.mCorners[0].mPosition = {0, 0, 0};
        t.mCorners[1].mPosition = {10, 0, 0};
        t.mCorners[2].mPosition = {0, 10, 0};
        t.mCorners[0].u = t.mCorners[0].v = 0.25f;
        t.mColour = kWhite;
        t.mTexture = 12345;
        return t;
    }
    // The text the recorder keeps for binding this texture: 0xde1 is GL_TEXTURE_2D, and the number
    // after it is the texture's GL name, not its resource handle.
    std::string Bind(ResourceHandle texture) const
    {
        return "glBindTexture(0xde1, " + std::to_string(mGame->GetTextureManager()->GetResource(texture)->GetGLId()) +
               ")";
    }
    // Counts how often the text occurs in the whole log so far. The count is never reset, so a
    // later check in the same test has to include the earlier lines.
    size_t LogCount(const std::string& text) const
    {
        const std::string log = Log();
        size_t n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++n;
        return n;
    }
};

TEST_F(DebugRenderTest, OnlyTheTwoDebugLayersHaveARendererAndTheirTexturesAreLoaded)
{
    // Runs two past the last layer, so indices outside the range must give null as well.
    for (uint32_t layer = 0; layer < NUM_RENDER_LAYERS + 2; ++layer)
        EXPECT_EQ(mGame->GetDebugRenderer(layer) != nullptr, layer == 5 || layer == 7) << layer;
    EXPECT_NE(Debug().GetSquareTexture(), INVALID_RESOURCE_HANDLE);
    EXPECT_NE(Debug().GetCircleTexture(), INVALID_RESOURCE_HANDLE);
}

TEST_F(DebugRenderTest, LinesGoOutInOneDrawAndTrianglesInOneDrawPerRunOfTextureInOrder)
{
    DebugRenderer& debug = Debug();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(debug.AddLine({{0, float(i), 0}, {10, float(i), 0}, kWhite}));
    ASSERT_TRUE(debug.AddTriangle(Triangle()));
    ASSERT_TRUE(debug.AddTriangle(Triangle()));
    // A circle is stored as two triangles with the circle texture. Placed between the plain
    // triangles, it splits them into runs of 2, 2 and 1 triangles, which gives the draws of 6, 6
    // and 3 vertices expected below.
    ASSERT_TRUE(debug.AddCircle(30, 30, 0, 5, kWhite, {0, 0, 1}, {0, 1, 0}));
    ASSERT_TRUE(debug.AddTriangle(Triangle()));
    // Whatever the argument held, a triangle gets the square and fixed coordinates.
    const DebugTriangle& forced = debug.GetTriangles()[0];
    EXPECT_EQ(forced.mTexture, debug.GetSquareTexture());
    const float uvs[3][2] = {{0, 1}, {1, 1}, {0, 0}};
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(forced.mCorners[i].u == uvs[i][0] && forced.mCorners[i].v == uvs[i][1]) << i;

    Begin();
    GLRecorder recorder;
    mGame->RenderDebugLayer(RENDER_LAYER_FRONTEND_DEBUG);
    // Mode 0x1 is GL_LINES and 0x4 is GL_TRIANGLES. The three lines have two ends each, hence 6
    // vertices in the first draw.
    const std::vector<std::string> draws = {"glDrawArrays(0x1, 0, 6)", "glDrawArrays(0x4, 0, 6)",
                                            "glDrawArrays(0x4, 0, 6)", "glDrawArrays(0x4, 0, 3)"};
    EXPECT_EQ(recorder.CallsOf("glDrawArrays"), draws);
    const std::string square = Bind(debug.GetSquareTexture()), circle = Bind(debug.GetCircleTexture());
    std::vector<std::string> binds;
    // Keeps only binds of the two debug textures and folds repeats into one. Binds of other
    // textures, or the same one bound twice, do not fail the test; a wrong order does.
    for (const std::string& call : recorder.CallsOf("glBindTexture"))
        if ((call == square || call == circle) && (binds.empty() || binds.back() != call))
            binds.push_back(call);
    EXPECT_EQ(binds, (std::vector<std::string>{square, circle, square}));
    EXPECT_TRUE(recorder.Errors().empty()) << recorder.Errors().front();
    // Lines and triangles are emptied by the draw itself, before the frame ends; texts are kept
    // until EndFrame.
    EXPECT_TRUE(debug.GetLines().empty());
    EXPECT_TRUE(debug.GetTriangles().empty());
    // Drawn again, the emptied lists draw nothing.
    recorder.Clear();
    mGame->RenderDebugLayer(RENDER_LAYER_FRONTEND_DEBUG);
    EXPECT_EQ(recorder.Count("glDrawArrays"), 0u);
    mGame->EndFrame();
}

TEST_F(DebugRenderTest, ACircleIsTheSquareAtRightAnglesToItsNormal)
{
    struct Case
    {
        Vector3 mCentre;
        float mRadius;
        Vector3 mNormal, mReference;
        // The expected corners. With V the reference, U the cross product of normal and reference,
        // and r the radius, they are C + r(U - V), C + r(U + V), C - r(U + V) and C + r(V - U).
        // For the second case the first is (1, 2, 3) + (-1, 0, 0) - (0, 1, 0) = (0, 1, 3).
        Vector3 mP[4];
    };
    const Case cases[] = {
        // Flat on the ground, as the debug-render component lays circles.
        {{0, 0, 0}, 2, {0, 1, 0}, {1, 0, 0}, {{-2, 0, -2}, {2, 0, -2}, {-2, 0, 2}, {2, 0, 2}}},
        // Facing the screen: U = (-1, 0, 0), V = (0, 1, 0).
        {{1, 2, 3}, 1, {0, 0, 1}, {0, 1, 0}, {{0, 1, 3}, {0, 3, 3}, {2, 1, 3}, {2, 3, 3}}},
    };
    for (const Case& c : cases)
    {
        // Empties the list so that entries 0 and 1 below belong to this case.
        Debug().Clear();
        ASSERT_TRUE(Debug().AddCircle(c.mCentre.x, c.mCentre.y, c.mCentre.z, c.mRadius, kRed, c.mNormal, c.mReference));
        ASSERT_EQ(Debug().GetTriangles().size(), 2u);
        const DebugTriangle& a = Debug().GetTriangles()[0];
        const DebugTriangle& b = Debug().GetTriangles()[1];
        const struct
        {
            // Refers into the renderer's triangle list, so nothing may be added or cleared while
            // the table is in use.
            const DebugTriangleCorner& mCorner;
            int mPoint;
            float u, v;
        } corners[] = {{a.mCorners[0], 0, 0, 1}, {a.mCorners[1], 1, 1, 1}, {a.mCorners[2], 2, 0, 0},
                       {b.mCorners[0], 1, 1, 1}, {b.mCorners[1], 3, 1, 0}, {b.mCorners[2], 2, 0, 0}};
        // The two triangles share the diagonal from P1 to P2: the first is P0, P1, P2 and the
        // second P1, P3, P2. Each point must carry the same texture coordinates in both, or the
        // disc would break along that diagonal.
        for (const auto& k : corners)
        {
            const Vector3 d = k.mCorner.mPosition - c.mP[k.mPoint];
            EXPECT_LT(std::abs(d.x) + std::abs(d.y) + std::abs(d.z), 1e-5f) << "P" << k.mPoint;
            EXPECT_TRUE(k.mCorner.u == k.u && k.mCorner.v == k.v) << "P" << k.mPoint;
        }
        EXPECT_EQ(a.mTexture, Debug().GetCircleTexture());
        EXPECT_EQ(b.mTexture, Debug().GetCircleTexture());
        EXPECT_TRUE(a.mColour == kRed && b.mColour == kRed);
    }
}

TEST_F(DebugRenderTest, RecordsPastAListsCapacityAreRefusedWithOneLogLinePerFrame)
{
    DebugRenderer& debug = Debug();
    // Stops one short of the capacity. A circle needs two places and only one is left, so it must
    // be refused without storing half of itself; the next triangle then proves that the last place
    // is still free.
    for (uint32_t i = 0; i < DebugRenderer::kMaxTriangles - 1; ++i)
        ASSERT_TRUE(debug.AddTriangle(Triangle()));
    EXPECT_FALSE(debug.AddCircle(0, 0, 0, 1, kWhite, {0, 1, 0}, {1, 0, 0})) << "a circle is refused whole";
    EXPECT_TRUE(debug.AddTriangle(Triangle())) << "exactly the capacity is accepted";
    EXPECT_FALSE(debug.AddTriangle(Triangle()));
    for (uint32_t i = 0; i < DebugRenderer::kMaxLines; ++i)
        ASSERT_TRUE(debug.AddLine({{0, 0, 0}, {1, 1, 0}, kWhite}));
    EXPECT_FALSE(debug.AddLine({{0, 0, 0}, {1, 1, 0}, kWhite}));
    for (uint32_t i = 0; i < DebugRenderer::kMaxStrings; ++i)
        ASSERT_TRUE(debug.AddString({"x", 0, 0, 0, 16, 1, 1}));
    EXPECT_FALSE(debug.AddString({"x", 0, 0, 0, 16, 1, 1}));
    EXPECT_EQ(debug.GetTriangles().size(), DebugRenderer::kMaxTriangles);
    EXPECT_EQ(debug.GetLines().size(), DebugRenderer::kMaxLines);
    EXPECT_EQ(debug.GetStrings().size(), DebugRenderer::kMaxStrings);
    // Four records were refused over three different lists, yet the log line appears once, so the
    // limit on logging is shared by the lists.
    EXPECT_EQ(LogCount("DebugRenderer: more than"), 1u);

    Begin();
    GLRecorder recorder;
    mGame->RenderDebugLayer(RENDER_LAYER_FRONTEND_DEBUG);
    // 24576 vertices are 8192 triangles of 3, and 131072 are 65536 lines of 2. These literals must
    // follow when a capacity changes.
    EXPECT_TRUE(recorder.Made("glDrawArrays(0x4, 0, 24576)")) << "the full list in one draw";
    EXPECT_TRUE(recorder.Made("glDrawArrays(0x1, 0, 131072)"));
    mGame->EndFrame();
    EXPECT_TRUE(debug.GetStrings().empty()) << "the frame's end empties the texts";
    // The next frame may log again.
    for (uint32_t i = 0; i <= DebugRenderer::kMaxTriangles; ++i)
        debug.AddTriangle(Triangle());
    EXPECT_EQ(LogCount("DebugRenderer: more than"), 2u);
}

TEST_F(DebugRenderTest, ARedLineAndACircleShowForOneFrameOnly)
{
    // At y = 32.5 the line runs through the pixel centres of row 32, so which row it fills does
    // not hang on rounding.
    ASSERT_TRUE(Debug().AddLine({{0, 32.5f, 0}, {64, 32.5f, 0}, kRed}));
    ASSERT_TRUE(Debug().AddCircle(48, 12, 0, 8, PackedColour(0, 255, 0, 255), {0, 0, 1}, {0, 1, 0}));
    Begin();
    mGame->RenderDebugLayer(RENDER_LAYER_FRONTEND_DEBUG);
    mGame->EndFrame();
    const std::string red = rendertest::Hex(Rgba(255, 0, 0, 255)), black = rendertest::Hex(Rgba(0, 0, 0, 255));
    for (int x : {1, 20, 40, 62})
        EXPECT_EQ(PixelHex(x, 32), red) << x;
    EXPECT_EQ(PixelHex(20, 34), black);
    EXPECT_EQ(PixelHex(20, 30), black);
    // The circle texture on its square: green inside the disc, nothing in the corners.
    EXPECT_EQ(PixelHex(48, 12), rendertest::Hex(Rgba(0, 255, 0, 255)));
    // The circle's square spans 40 to 56 by 4 to 20, so both probes lie inside it. The centre of
    // pixel (41, 5) is 6.5 away on each axis, about 9.2 in all, which is outside the radius of 8.
    EXPECT_EQ(PixelHex(41, 5), black);
    EXPECT_EQ(PixelHex(54, 18), black);
    Begin();
    mGame->RenderDebugLayer(RENDER_LAYER_FRONTEND_DEBUG);
    mGame->EndFrame();
    EXPECT_EQ(PixelHex(20, 32), black) << "the line is gone the next frame";
    EXPECT_EQ(PixelHex(48, 12), black);
}

TEST_F(DebugRenderTest, TextsPickTheirFontBySizeAndMoveByTheirAnchors)
{
    // "stint-small" draws A red, "stint-ucr" draws A blue.
    const ResourceHandle small = MakeBlockFont("fonts/small.zip", {"stint-small"});
    const ResourceHandle large = MakeBlockFont("fonts/large.zip", {"stint-ucr"}, 10, "(0, 0, 255, 255)");
    DebugRenderer& debug = Debug();
    // Centred on (32, 40); right and bottom on (64, 0); left and top on (0, 64).
    debug.AddString({"AA", 32, 40, 0, 19.9f, 0, 0});
    debug.AddString({"AA", 64, 0, 0, 20, 2, 2});
    debug.AddString({"A", 0, 64, 0, 20, 1, 1});
    Begin();
    mGame->RenderDebugLayer(RENDER_LAYER_FRONTEND_DEBUG);
    // Drawn again within the frame, the texts are still there.
    EXPECT_EQ(debug.GetStrings().size(), 3u);
    mGame->EndFrame();
    const std::string red = rendertest::Hex(Rgba(255, 0, 0, 255)), blue = rendertest::Hex(Rgba(0, 0, 255, 255));
    const std::string black = rendertest::Hex(Rgba(0, 0, 0, 255));
    const struct
    {
        int x, y;
        // The probes sit in pairs on either side of an edge. For the centred text, 23 is inside
        // and 21 outside on the left, 40 inside and 43 outside on the right, which holds its
        // middle near x = 32.
        const std::string& colour;
    } probes[] = {{23, 40, red}, {40, 40, red},  {21, 40, black}, {43, 40, black}, {45, 8, blue},
                  {62, 8, blue}, {43, 8, black}, {5, 56, blue},   {12, 56, black}};
    for (const auto& p : probes)
        EXPECT_EQ(PixelHex(p.x, p.y), p.colour) << p.x << ", " << p.y;
    EXPECT_TRUE(debug.GetStrings().empty());
    Fonts().UnregisterFont(HashedString("stint-small"));
    Fonts().UnregisterFont(HashedString("stint-ucr"));
    Fonts().Unload(small);
    Fonts().Unload(large);
}

TEST_F(DebugRenderTest, WithoutBothFontAliasesNoTextIsDrawnAndTheTextsAreKept)
{
    // Only the small font's alias is registered. The text of size 10 would use that font, but
    // nothing is drawn until both aliases exist.
    const ResourceHandle small = MakeBlockFont("fonts/small.zip", {"stint-small"});
    Debug().AddString({"A", 32, 32, 0, 10, 0, 0});
    Begin();
    GLRecorder recorder;
    mGame->RenderDebugLayer(RENDER_LAYER_FRONTEND_DEBUG);
    EXPECT_EQ(recorder.Count("glDrawArrays"), 0u);
    EXPECT_EQ(Debug().GetStrings().size(), 1u);
    mGame->EndFrame();
    Fonts().UnregisterFont(HashedString("stint-small"));
    Fonts().Unload(small);
}
} // namespace
