// Envelopes, particle emitters, shadows and splats driven by real scripts
// through the product's simulation (no renderer here): envelope sampling
// against a plain Python reference, lookups by name across slots, particle
// quads against corners worked out by hand, integration and removal order,
// the refusals of what scripts may get wrong, and shadow quads.

#include "support/pythonreference.h"
#include "support/scriptedgametest.h"

#include "game/components/render/envelopecomponent.h"
#include "game/components/render/particleemitter.h"
#include "game/components/render/shadowcomponent.h"
#include "game/components/render/splatcomponent.h"
#include "game/wildlorngame.h"
#include "game/wildlornsim.h"
#include "gamelib/curveenvelope.h"
#include "renderlib/null/nullrenderservices.h"
#include "renderlib/scene/particlebuffer.h"
#include "simlib/camera.h"
#include "simlib/entitymanager.h"
#include "systemlib/persistentstorage.h"
#include "systemlib/settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>

namespace
{
// Boots the whole game on a null renderer with a script that does nothing, so each test supplies
// its own Lua through Run and then inspects the C++ objects behind the script's globals. A Lua
// error comes back from Run as text, and refusals that only log are counted with LogCount. State
// changes with time only when a test calls Frame.
class EffectsTest : public ScriptedGameTest
{
protected:
    void SetUp() override
    {
        ScriptedGameTest::SetUp();
        // The empty Update gives the game a main script that adds no effects of its own, so
        // whatever a test finds was made by its own Run calls.
        mData.Write("scripts/main.lua", "function Update() end\n");
        mStorage = std::make_unique<PersistentStorage>();
        // The slots receive raw pointers; the fixture keeps ownership of both services. They are
        // filled in before Start, because the game is built from mServices there.
        mServices.Slots().storage = mStorage.get();
        mServices.Slots().render = &mRender;
        Start(std::make_unique<cWildlornGame>(mServices.WithoutStorage()));
    }
    // Returns null when the global names no entity as well as when GetComponent finds nothing, so
    // callers assert on the result before they use it.
    template <typename T>
    T* ComponentOfGlobal(const char* name)
    {
        Entity* entity = EntityOfGlobal(name);
        return entity ? entity->GetComponent<T>() : nullptr;
    }
    EnvelopeTable& Table() { return *mGame->GetEnvelopeTable(); }

    std::unique_ptr<PersistentStorage> mStorage;
    NullRenderServices mRender;
};

// Lines of numbers printed by the Python reference for the input.
std::vector<std::vector<double>> PythonSamples(const TempFolder& folder, const std::string& input)
{
    return RunPythonReference(folder, WL_ENVELOPE_REFERENCE, input);
}

// One row of input for two implementations: the same text goes to the Python reference as it
// stands and to the script after LuaPoints has rewritten it. Times are separated by blanks, and
// each one yields one expected row.
struct EnvelopeCase
{
    const char* kind;   // "colour" or "vector2"
    const char* points; // "key:v,v,.. key:v,..": the reference's form
    const char* times;
};

// The same points as a script's table.
std::string LuaPoints(const std::string& points)
{
    // Splits at blanks, then at the first colon of each item, so a point must not contain blanks.
    // "0:1,1 1:5,3" becomes "{{0, {1,1}}, {1, {5,3}}, }"; Lua accepts the trailing comma.
    std::istringstream in(points);
    std::string out = "{", item;
    while (in >> item)
    {
        const size_t colon = item.find(':');
        out += "{" + item.substr(0, colon) + ", {" + item.substr(colon + 1) + "}}, ";
    }
    return out + "}";
}
} // namespace

TEST_F(EffectsTest, EnvelopesSampleAsThePythonReference)
{
    // Besides ordinary blends, the cases cover a single key, times before the first and after the
    // last key, times exactly on a key, keys in descending order, and colour components outside 0
    // to 1.
    const EnvelopeCase cases[] = {
        {"colour", "0.3:0.2,0.4,0.6,0.8", "-1 0.3 5"},
        {"colour", "0:1,1,1,1 1:0,0,0,0", "0.5 0 1 -1 2 0.25 0.999"},
        {"colour", "0:0.5,0.5,0,1 0.2:1,0.1,0.9,0.6 1:0,0.3,1,0", "0.1 0.2 0.21 0.6 1"},
        {"colour", "0:-0.5,1.5,2,0.0019 1:1,0.5,0.999,1e9", "0 0.5 1"},
        {"colour", "1:1,1,1,1 0:0,0,0,0", "0.5 1.5 -3"},
        {"vector2", "0:1,1 1:5,3", "0.5 0.1 -1 2 1"},
        {"vector2", "0:1,1 0.25:4,-2 0.5:0.5,0.5 3:2,2", "0.125 0.3 0.5 1.75 9"},
    };
    std::string input;
    std::string script = "local e = TheSim:CreateEntity() em = e:AddEnvelopeManager()\n";
    // The reference input and the script are built in the same loop, so case i is registered as
    // 'case<i>' and its rows come back in the same position. Changing the order of one without the
    // other would compare unrelated samples.
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
    {
        input += std::string(cases[i].kind) + "|" + cases[i].points + "|" + cases[i].times + "\n";
        script += std::string("em:") + (cases[i].kind[0] == 'c' ? "AddColourEnvelope" : "AddVector2Envelope") +
                  "('case" + std::to_string(i) + "', " + LuaPoints(cases[i].points) + ")\n";
    }
    ASSERT_EQ(Run(script), "");
    const auto expected = PythonSamples(mData.Folder(), input);
    // Counts samples across all cases and is not reset per case: case 0 has three times and uses
    // rows 0 to 2, so case 1 starts at row 3.
    size_t row = 0;
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
    {
        const EnvelopeRef ref = Table().Find(HashedString(("case" + std::to_string(i)).c_str()));
        ASSERT_TRUE(ref.IsSet()) << i;
        std::istringstream times(cases[i].times);
        for (float t; times >> t; ++row)
        {
            // Stops the test before expected[row] would read past the end, should the reference
            // print fewer lines than there are times.
            ASSERT_LT(row, expected.size());
            std::vector<double> got;
            // The table is asked for each kind in turn, and a null answer means the envelope is of
            // another kind. If neither matched, got would stay empty and fail against a row of
            // numbers.
            if (const ColourEnvelope* c = Table().Get<ColourEnvelope>(ref))
            {
                const PackedColour v = c->GetValue(t);
                got = {double(v.r), double(v.g), double(v.b), double(v.a)};
            }
            else if (const Vector2Envelope* s = Table().Get<Vector2Envelope>(ref))
            {
                const Vector2 v = s->GetValue(t);
                got = {v.x, v.y};
            }
            // The comparison is exact. Bytes and floats both widen to double without loss, so the
            // reference has to reproduce single precision results to the last bit.
            EXPECT_EQ(got, expected[row]) << cases[i].points << " at " << t;
        }
    }
    // The loop notices missing rows; this notices surplus ones.
    EXPECT_EQ(row, expected.size());
}

TEST_F(EffectsTest, LookupsTakeTheLowestSlotInUseAndEmittersNeverSampleARemovedEnvelope)
{
    // Two managers register the same name, red from a and green from b, so the colour tells which
    // one a lookup found. The final call with the empty name is refused with a log line and leaves
    // the earlier 'glow' in place, which is why red is still expected below.
    ASSERT_EQ(Run(R"(
        a = TheSim:CreateEntity()
        a:AddEnvelopeManager():AddColourEnvelope('glow', {{0, {1, 0, 0, 1}}})
        b = TheSim:CreateEntity()
        b:AddEnvelopeManager():AddColourEnvelope('glow', {{0, {0, 1, 0, 1}}})
        fx = TheSim:CreateEntity()
        fx:AddTransform()
        pe = fx:AddParticleEmitter()
        fx:CallPrefabConstructionComplete()
        pe:SetColourEnvelope('glow')
        pe:SetColourEnvelope('')
    )"),
              "");
    EXPECT_EQ(LogCount("envelope '' does not exist"), 1u) << "the empty name's hash never matches a free slot";
    ParticleEmitter* emitter = ComponentOfGlobal<ParticleEmitter>("fx");
    ASSERT_NE(emitter, nullptr);
    EXPECT_EQ(emitter->GetColourEnvelope()->GetValue(0), PackedColour(255, 0, 0, 255));
    // Kept past the removal of its envelope on purpose: its slot number is compared first with the
    // freed slot and then with the slot given to 'other'.
    const EnvelopeRef first = Table().Find(HashedString("glow"));

    // The first manager goes: its slot is freed, then taken by another envelope.
    ASSERT_EQ(Run("a:Retire()"), "");
    Frame();
    Frame();
    EXPECT_FALSE(Table().GetIndex().IsInUse(first.mSlot));
    // The emitter resolves its reference when asked, so removing the envelope needs no call on the
    // emitter to take effect.
    EXPECT_EQ(emitter->GetColourEnvelope(), Table().GetDefaultColour()) << "falls back to the default";
    ASSERT_EQ(Run("c = TheSim:CreateEntity() c:AddEnvelopeManager():AddColourEnvelope('other', {{0, {0, 0, 1, 1}}})"),
              "");
    EXPECT_EQ(Table().Find(HashedString("other")).mSlot, first.mSlot) << "the freed slot is handed out again";
    // Slot numbers repeat, so a reference must be told apart by more than its slot. If it were
    // not, the emitter would now turn blue without any script asking for it.
    EXPECT_EQ(emitter->GetColourEnvelope(), Table().GetDefaultColour()) << "the reused slot is not the old envelope";
    // The name is looked up again only by this call. Until then the emitter stays on the default,
    // although b's 'glow' was registered all along.
    ASSERT_EQ(Run("pe:SetColourEnvelope('glow')"), "");
    EXPECT_EQ(emitter->GetColourEnvelope()->GetValue(0), PackedColour(0, 255, 0, 255)) << "now the other 'glow'";

    // Now the envelope the emitter refers to goes as well. Building vertices must still work, and
    // the two defaults must survive in slots 0 and 1 when every envelope made by the scripts is
    // gone.
    ASSERT_EQ(Run("b:Retire() c:Retire()"), "");
    Frame();
    Frame();
    std::vector<ParticleVertex> vertices;
    emitter->BuildVertices(Matrix4::sIdentity, vertices);
    EXPECT_NE(Table().GetDefaultColour(), nullptr);
    EXPECT_NE(Table().GetDefaultScale(), nullptr);
    EXPECT_EQ(Table().GetDefaultColour()->GetValue(0.7f), PackedColour(255, 255, 255, 255));
    EXPECT_EQ(Table().GetDefaultScale()->GetValue(0.7f).x, 1.0f);
    EXPECT_EQ(Table().Find(EnvelopeTable::kDefaultColourHash).mSlot, 0u);
    EXPECT_EQ(Table().Find(EnvelopeTable::kDefaultScaleHash).mSlot, 1u);
    EXPECT_FALSE(Table().Find(HashedString("glow")).IsSet());
}

TEST_F(EffectsTest, BadPointTablesAreRefusedWholeAndOddOnesStillWork)
{
    struct Case
    {
        const char* call;
        const char* error; // empty: accepted
    };
    // All refused calls that give a name use 'bad', so a single lookup after the loop covers them.
    // In the first of them the first point is valid and only the second is wrong, which shows that
    // points already read are not kept.
    const Case cases[] = {
        {"em:AddColourEnvelope('holes', {[1] = {0, {1, 1, 1, 1}}, [3] = {1, {0, 0, 0, 0}}})", ""},
        {"em:AddVector2Envelope('extra', {{0, {1, 1}}, {1, {2, 2}}, x = {0.5, {9, 9}}})", ""},
        {"em:AddColourEnvelope('nan', {{0 / 0, {1, 1, 1, 1}}, {1, {0, 0, 0, 0}}})", ""},
        {"em:AddFloatEnvelope('float', {{0, 1}, {1, 2}})", ""},
        {"em:AddColourEnvelope('bad', {{0, {1, 1, 1, 1}}, 5})", "point: table expected, got number"},
        {"em:AddColourEnvelope('bad', {{'x', {1, 1, 1, 1}}})", "key: number expected, got string"},
        {"em:AddColourEnvelope('bad', {{0, {1, 1, 1}}})", "value component: number expected, got nil"},
        {"em:AddVector2Envelope('bad', {{0, 1}})", "value: table expected, got number"},
        {"em:AddFloatEnvelope('bad', {{0, {1}}})", "value: number expected, got table"},
        {"em:AddColourEnvelope('bad', 7)", "table expected, got number"},
        {"em:AddColourEnvelope(nil, {})", "string expected, got nil"},
    };
    ASSERT_EQ(Run("local e = TheSim:CreateEntity() em = e:AddEnvelopeManager()"), "");
    for (const Case& c : cases)
    {
        const std::string error = Run(c.call);
        // An empty string marks a call that must succeed. For the others only a part of the
        // message is matched, so the position and function name Lua puts around it do not matter.
        if (*c.error)
            EXPECT_NE(error.find(c.error), std::string::npos) << c.call << ": " << error;
        else
            EXPECT_EQ(error, "") << c.call;
    }
    EXPECT_FALSE(Table().Find(HashedString("bad")).IsSet()) << "a refused table registers nothing";
    const auto* holes = Table().Get<ColourEnvelope>(Table().Find(HashedString("holes")));
    ASSERT_NE(holes, nullptr);
    // With entries at 1 and 3, Lua's length operator may answer 1 or 3, while a traversal finds
    // exactly 2.
    EXPECT_EQ(holes->GetMaxNumDataPoints(), 2u) << "the capacity counts the traversal, not the border";
    const auto* extra = Table().Get<Vector2Envelope>(Table().Find(HashedString("extra")));
    ASSERT_NE(extra, nullptr);
    // The named entry x counts as a point like the two in the array part: 2 + 1 = 3.
    EXPECT_EQ(extra->GetNumDataPoints(), 3u);
    const auto* nan = Table().Get<ColourEnvelope>(Table().Find(HashedString("nan")));
    ASSERT_NE(nan, nullptr);
    EXPECT_EQ(nan->GetValue(0.5f), PackedColour(255, 255, 255, 255)) << "a NaN key blends with the weight 0";
    EXPECT_EQ(nan->GetValue(0.0f / 0.0f), PackedColour(0, 0, 0, 0)) << "no key is at or above NaN: the last";

    // An empty table and a full table are refused with a log line.
    ASSERT_EQ(Run("em:AddColourEnvelope('empty', {})"), "");
    EXPECT_EQ(LogCount("envelope 'empty' has no points"), 1u);
    EXPECT_FALSE(Table().Find(HashedString("empty")).IsSet());
    // Adds far more envelopes than the table takes. The checks look at f240 and f260, on either
    // side of the limit, so they do not depend on how many slots the envelopes registered earlier
    // have used.
    ASSERT_EQ(Run("for i = 1, 300 do em:AddFloatEnvelope('f' .. i, {{0, i}}) end"), "");
    EXPECT_GT(LogCount("the envelope table is full"), 0u);
    EXPECT_TRUE(Table().Find(HashedString("f240")).IsSet());
    EXPECT_FALSE(Table().Find(HashedString("f260")).IsSet());
    // 'float' was registered by the case list above, so the name is found and the refusal comes
    // from its kind.
    ASSERT_EQ(Run("fx = TheSim:CreateEntity() pe = fx:AddParticleEmitter() pe:SetColourEnvelope('float')"), "");
    EXPECT_EQ(LogCount("envelope 'float' is of another kind"), 1u);
}

namespace
{
// Describes one emitter with one particle. Two opposite texture corners are enough, because the
// remaining ones combine their u and v.
struct QuadCase
{
    const char* name;
    const char* setup; // script lines on pe before the particle is added
    float texW, texH;
    Matrix4 viewProjection;
    Vector3 a, b, c, d; // corners relative to the particle
    Vector2 uvA, uvC;   // texture coordinates of A and C
};

// Fills the matrix in storage order, which the caller below writes as four rows of four. It does
// not check the count, so the list must not hold more than 16 values.
Matrix4 Rows(std::initializer_list<float> values)
{
    Matrix4 m;
    int i = 0;
    for (float v : values)
        m.m[i++] = v;
    return m;
}
} // namespace

TEST_F(EffectsTest, ParticleQuadsHaveTheCornersWorkedOutByHand)
{
    const Matrix4 I = Matrix4::sIdentity;
    // A camera looking along +x: its right is -z, its up +y, through a
    // projection that scales every row (the rows are normalised).
    const Matrix4 turned = Rows({0, 0, -2, 5, 0, 3, 0, 1, 4, 0, 0, 0, 0, 0, 0, 1});
    // Half extents come from 150 texels per unit: 150 x 300 gives 0.5 and 1, a half frame 0.25 and
    // 0.5, and the scale (2, 3) on a 1 x 1 quad gives 1 and 1.5. Turning by 90 degrees maps (x, y)
    // to (-y, x), so A goes from (-0.5, 1) to (-1, -0.5). The spawn vector of length 2 is
    // normalised and does not enlarge the quad. The frame case sets its particle count after the
    // frame size, because a buffer gets UV offsets only when it is made.
    const QuadCase cases[] = {
        {"150 x 300 texels are 1 x 2 units",
         "",
         150,
         300,
         I,
         {-0.5f, 1, 0},
         {0.5f, 1, 0},
         {0.5f, -1, 0},
         {-0.5f, -1, 0},
         {0, 1},
         {1, 0}},
        {"a UV frame of a half",
         "pe:SetUVFrameSize(0.5, 0.5) pe:SetMaxNumParticles(8)",
         150,
         300,
         I,
         {-0.25f, 0.5f, 0},
         {0.25f, 0.5f, 0},
         {0.25f, -0.5f, 0},
         {-0.25f, -0.5f, 0},
         {0.25f, 1.0f},
         {0.75f, 0.5f}},
        {"the scale envelope",
         "pe:SetScaleEnvelope('wide')",
         150,
         150,
         I,
         {-1, 1.5f, 0},
         {1, 1.5f, 0},
         {1, -1.5f, 0},
         {-1, -1.5f, 0},
         {0, 1},
         {1, 0}},
        {"turned 90 degrees about the view axis",
         "pe:SetRotationStatus(true)",
         150,
         300,
         I,
         {-1, -0.5f, 0},
         {-1, 0.5f, 0},
         {1, 0.5f, 0},
         {1, -0.5f, 0},
         {0, 1},
         {1, 0}},
        {"fixed spawn axes",
         "pe:SetSpawnVectors(0, 0, 2, 0, 1, 0)",
         150,
         150,
         I,
         {0, 0.5f, -0.5f},
         {0, 0.5f, 0.5f},
         {0, -0.5f, 0.5f},
         {0, -0.5f, -0.5f},
         {0, 1},
         {1, 0}},
        {"camera axes from the view-projection's rows",
         "",
         150,
         150,
         turned,
         {0, 0.5f, 0.5f},
         {0, 0.5f, -0.5f},
         {0, -0.5f, -0.5f},
         {0, -0.5f, 0.5f},
         {0, 1},
         {1, 0}},
    };
    // A single key at 0 gives the same scale at every age, so the case does not depend on when the
    // quad is built.
    ASSERT_EQ(Run("local e = TheSim:CreateEntity() e:AddEnvelopeManager():AddVector2Envelope('wide', {{0, {2, 3}}})"),
              "");
    int n = 0;
    for (const QuadCase& q : cases)
    {
        const std::string name = "fx" + std::to_string(n++);
        // Each case gets its own entity, so rotation, envelopes and spawn axes set by one do not
        // carry over to the next; only the global pe is reused.
        ASSERT_EQ(Run(name + " = TheSim:CreateEntity() " + name + ":AddTransform():SetPosition(10, 0, 0) pe = " + name +
                      ":AddParticleEmitter() " + name + ":CallPrefabConstructionComplete() " + q.setup),
                  "")
            << q.name;
        ParticleEmitter* emitter = ComponentOfGlobal<ParticleEmitter>(name.c_str());
        ASSERT_NE(emitter, nullptr);
        emitter->SetTexture(1, q.texW, q.texH);
        // The add has to suit the emitter: a rotating emitter needs an angle, here 90 with no
        // angular velocity, and a buffer with UV offsets gets the frame's offset (0.25, 0.5). With
        // a frame of 0.5 that makes A (0.25, 1) and C (0.75, 0.5).
        const char* add = emitter->IsRotationEnabled()           ? "pe:AddRotatingParticle(1, 1, 2, 3, 0, 0, 0, 90, 0)"
                          : emitter->GetBuffer()->HasUVOffsets() ? "pe:AddParticleUV(1, 1, 2, 3, 0, 0, 0, 0.25, 0.5)"
                                                                 : "pe:AddParticle(1, 1, 2, 3, 0, 0, 0)";
        ASSERT_EQ(Run(add), "") << q.name;
        std::vector<ParticleVertex> v;
        emitter->BuildVertices(q.viewProjection, v);
        ASSERT_EQ(v.size(), 6u) << q.name;
        // The emitter stands at (10, 0, 0) and the particle was added at (1, 2, 3) with no
        // velocity, so its centre in the world is the sum.
        const Vector3 p(11, 2, 3);
        // Two triangles, A B C and A C D. The texture checks below rely on this order: vertex 0 is
        // A, 2 is C and 5 is D.
        const Vector3 corners[6] = {q.a, q.b, q.c, q.a, q.c, q.d};
        for (int i = 0; i < 6; ++i)
        {
            EXPECT_NEAR(v[i].x, p.x + corners[i].x, 1e-5f) << q.name << " vertex " << i;
            EXPECT_NEAR(v[i].y, p.y + corners[i].y, 1e-5f) << q.name << " vertex " << i;
            EXPECT_NEAR(v[i].z, p.z + corners[i].z, 1e-5f) << q.name << " vertex " << i;
            EXPECT_EQ(v[i].colour, PackedColour(255, 255, 255, 255)) << "white without a colour envelope";
        }
        EXPECT_FLOAT_EQ(v[0].u, q.uvA.x) << q.name;
        EXPECT_FLOAT_EQ(v[0].v, q.uvA.y) << q.name;
        EXPECT_FLOAT_EQ(v[2].u, q.uvC.x) << q.name;
        EXPECT_FLOAT_EQ(v[2].v, q.uvC.y) << q.name;
        EXPECT_FLOAT_EQ(v[5].u, q.uvA.x) << q.name << ": D shares A's u";
        EXPECT_FLOAT_EQ(v[5].v, q.uvC.y) << q.name << ": and C's v";
    }
}

TEST_F(EffectsTest, ParticlesMoveByTheirVelocityPerTickAgeAndLeaveLastIntoTheirSlot)
{
    // The maximum lifetime is raised before the adds, since a particle that outlives it is
    // refused. Velocity counts per tick but acceleration per second, so -3 adds -0.1 to the
    // velocity each tick. Lifetimes differ so that the particles can be recognised after slots
    // have been refilled.
    ASSERT_EQ(Run(R"(
        fx = TheSim:CreateEntity()
        fx:AddTransform()
        pe = fx:AddParticleEmitter()
        fx:CallPrefabConstructionComplete()
        pe:SetMaxLifetime(2)
        pe:SetAcceleration(0, -3, 0)
        pe:SetDragCoefficient(0.5)
        pe:AddParticle(0.05, 0, 0, 0, 1, 0, 0)
        pe:AddParticle(2, 0, 0, 0, 1, 0, 0)
        pe:AddParticle(1, 0, 0, 0, 0, 0, 0)
        pe:AddParticle(0.05, 0, 0, 0, 0, 0, 0)
        pe:AddParticle(1.5, 5, 0, 0, 0, 0, 0)
    )"),
              "");
    ParticleEmitter* emitter = ComponentOfGlobal<ParticleEmitter>("fx");
    ASSERT_NE(emitter, nullptr);
    Frame(); // taken in
    Frame();
    Frame();
    // Two ticks of 1/30 s: v1 = ((1, 0) + (0, -0.1)) * 0.5 = (0.5, -0.05), p1 = v1;
    // v2 = (v1 + (0, -0.1)) * 0.5 = (0.25, -0.075), p2 = (0.75, -0.125).
    const ParticleBuffer* buffer = emitter->GetBuffer();
    // After two ticks the age is about 0.067 s, past 0.05 s but well short of the other lifetimes.
    ASSERT_EQ(buffer->GetCount(), 3u) << "both 0.05 s particles are older than their lifetime";
    // Slot 0 expired and took the last particle (lifetime 1.5); slot 3
    // expired as the last one.
    EXPECT_FLOAT_EQ(buffer->GetLifetimes()[0], 1.5f);
    EXPECT_FLOAT_EQ(buffer->GetLifetimes()[1], 2.0f);
    EXPECT_FLOAT_EQ(buffer->GetLifetimes()[2], 1.0f);
    EXPECT_NEAR(buffer->GetPositions()[1].x, 0.75f, 1e-6f);
    EXPECT_NEAR(buffer->GetPositions()[1].y, -0.125f, 1e-6f);
    EXPECT_NEAR(buffer->GetAges()[1], 2.0f / 30.0f, 1e-6f);

    // Without drag or acceleration a particle goes 30 units a second; with drag 1 it stays.
    ASSERT_EQ(Run("pe:SetAcceleration(0, 0, 0) pe:SetDragCoefficient(0) pe:ClearAllParticles() "
                  "pe:AddParticle(2, 0, 0, 0, 1, 0, 0)"),
              "");
    // Thirty ticks are one second, so the lifetime of 2 keeps the particle alive while it moves 1
    // unit per tick.
    for (int i = 0; i < 30; ++i)
        Frame();
    EXPECT_NEAR(buffer->GetPositions()[0].x, 30.0f, 1e-4f);
    // Values outside 0 to 1 are clamped, not refused: 2 reads back as 1 and -1 as 0.
    ASSERT_EQ(Run("pe:SetDragCoefficient(2)"), "");
    EXPECT_EQ(emitter->GetDragCoefficient(), 1.0f);
    ASSERT_EQ(Run("pe:SetDragCoefficient(-1)"), "");
    EXPECT_EQ(emitter->GetDragCoefficient(), 0.0f);
    ASSERT_EQ(Run("pe:SetDragCoefficient(1) pe:ClearAllParticles() pe:AddParticle(2, 0, 0, 0, 1, 0, 0)"), "");
    Frame();
    // Exactly zero, because drag is applied to the velocity before the position moves: with drag 1
    // nothing is left for even the first step.
    EXPECT_EQ(buffer->GetPositions()[0].x, 0.0f);
    ASSERT_EQ(Run("assert(pe:GetNumLiveParticles() == 1) pe:ClearAllParticles() assert(pe:GetNumLiveParticles() == 0)"),
              "");
}

TEST_F(EffectsTest, CountsAndAddsTheBufferCannotTakeAreRefused)
{
    // CallPrefabConstructionComplete is left out on purpose. No buffer exists yet, so the add is
    // logged and dropped instead of raising a Lua error.
    ASSERT_EQ(Run(R"(
        fx = TheSim:CreateEntity()
        fx:AddTransform()
        pe = fx:AddParticleEmitter()
        pe:AddParticle(0.5, 0, 0, 0, 0, 0, 0)
        assert(pe:GetNumLiveParticles() == 0)
    )"),
              "");
    EXPECT_EQ(LogCount("no particle buffer yet"), 1u);
    ParticleEmitter* emitter = ComponentOfGlobal<ParticleEmitter>("fx");
    ASSERT_NE(emitter, nullptr);
    EXPECT_EQ(emitter->GetBuffer(), nullptr);

    ASSERT_EQ(Run("pe:SetMaxNumParticles(4)"), "");
    ASSERT_NE(emitter->GetBuffer(), nullptr);
    // 65536 is one more than the largest count accepted further down, and 4294967297 is 2^32 + 1,
    // which would pass as 1 if it were cut to 32 bits. The others are negative, NaN, infinite or
    // huge.
    for (const char* count : {"65536", "-1", "0 / 0", "1e300", "-1 / 0", "4294967297"})
    {
        ASSERT_EQ(Run(std::string("pe:SetMaxNumParticles(") + count + ")"), "") << count;
        EXPECT_EQ(emitter->GetBuffer()->GetCapacity(), 4u) << count << " is refused, the buffer stays";
    }
    EXPECT_EQ(LogCount("ParticleEmitter.SetMaxNumParticles:"), 6u);
    // Past capacity the first ones stay.
    ASSERT_EQ(Run("for i = 1, 6 do pe:AddParticle(0.5, i, 0, 0, 0, 0, 0) end"), "");
    ASSERT_EQ(emitter->GetBuffer()->GetCount(), 4u);
    EXPECT_EQ(emitter->GetBuffer()->GetPositions()[3].x, 4.0f);

    struct Refusal
    {
        const char* call;
        const char* log;
    };
    // The first entry also empties the buffer, which the zero count after every entry relies on.
    // Setting a frame size does not give the existing buffer UV offsets, so AddParticleUV is still
    // refused.
    const Refusal refusals[] = {
        {"pe:SetUVFrameSize(0.5, 0.5) pe:ClearAllParticles() pe:AddParticleUV(0.5, 0, 0, 0, 0, 0, 0, 0, 0)",
         "made without UV frames"},
        {"pe:AddRotatingParticle(0.5, 0, 0, 0, 0, 0, 0, 10, 1)", "does not match the emitter's rotation status"},
        {"pe:AddParticle(1.5, 0, 0, 0, 0, 0, 0)", "not within the emitter's maximum lifetime"},
    };
    for (const Refusal& r : refusals)
    {
        ASSERT_EQ(Run(r.call), "") << r.call;
        EXPECT_EQ(LogCount(r.log), 1u) << r.call;
        EXPECT_EQ(emitter->GetNumLiveParticles(), 0u) << r.call;
    }
    ASSERT_EQ(Run("pe:AddParticle(0 / 0, 0, 0, 0, 0, 0, 0) pe:AddParticle(1.5, 0, 0, 0, 0, 0, 0)"), "");
    EXPECT_EQ(emitter->GetNumLiveParticles(), 0u) << "a NaN lifetime is refused too";
    EXPECT_EQ(LogCount("not within the emitter's maximum lifetime"), 1u) << "each refusal is logged once";

    // Rotation given to a live buffer starts its particles at zero.
    ASSERT_EQ(Run("pe:SetMaxNumParticles(65535) pe:AddParticle(0.5, 0, 0, 0, 0, 0, 0) pe:SetRotationStatus(true) "
                  "pe:AddRotatingParticle(0.5, 0, 0, 0, 0, 0, 0, 10, 1)"),
              "");
    // Fetched again because SetMaxNumParticles has replaced the buffer; a pointer taken before
    // that call must not be used.
    const ParticleBuffer* buffer = emitter->GetBuffer();
    EXPECT_EQ(buffer->GetCapacity(), 65535u);
    ASSERT_TRUE(buffer->HasRotation());
    ASSERT_EQ(buffer->GetCount(), 2u);
    EXPECT_EQ(buffer->GetAngles()[0], 0.0f);
    EXPECT_EQ(buffer->GetAngularVelocities()[0], 0.0f);
    EXPECT_EQ(buffer->GetAngles()[1], 10.0f);
    // The buffer made now has UV offsets (the frame size was set); a plain
    // add gets a zero offset rather than what the slot held.
    ASSERT_EQ(Run("pe:SetRotationStatus(false) pe:SetMaxNumParticles(8) pe:AddParticle(0.5, 0, 0, 0, 0, 0, 0)"), "");
    ASSERT_TRUE(emitter->GetBuffer()->HasUVOffsets());
    EXPECT_EQ(emitter->GetBuffer()->GetUVOffsets()[0].x, 0.0f);

    for (const char* call : {"pe:SetSpawnVectors(0, 0, 0, 0, 1, 0)", "pe:SetSpawnVectors(1, 0, 0, 0 / 0, 1, 0)",
                             "pe:SetBlendMode(8)", "pe:SetBlendMode(-1)", "pe:SetLayer(9)"})
        ASSERT_EQ(Run(call), "") << call;
    EXPECT_EQ(LogCount("zero or non-finite vector is refused"), 2u);
    EXPECT_EQ(emitter->GetBlendMode(), 3u);
    EXPECT_EQ(emitter->GetLayer(), 3u);
    ASSERT_EQ(Run("pe:SetSortOrder(9)"), "");
    EXPECT_EQ(emitter->GetSortOrder(), 9);
}

TEST_F(EffectsTest, EveryHandlerOfAGoneComponentLogsTheStaleLineAndDoesNothing)
{
    // The Lua handles are globals, so they outlive the entity and can still be called after it is
    // gone.
    ASSERT_EQ(Run(R"(
        fx = TheSim:CreateEntity()
        fx:AddTransform()
        pe = fx:AddParticleEmitter()
        em = fx:AddEnvelopeManager()
        sm = fx:AddShadowManager()
        ds = fx:AddDynamicShadow()
        assert(fx:AddStaticShadow() == nil)
        splat = fx:AddSplatManager()
        assert(splat and string.find(tostring(splat), '^SplatManager'))
        assert(next(SplatManager) == nil, 'the splat manager has no methods')
    )"),
              "");
    Frame();
    ASSERT_EQ(Run("fx:Retire()"), "");
    Frame();
    Frame();
    // Arguments are valid throughout, so the stale reference is the only reason for a call to do
    // nothing. A new handler belongs in this list. GetNumLiveParticles is expected to return nil
    // here, not 0.
    const char* calls[] = {
        "pe:SetAcceleration(1, 2, 3)",
        "pe:SetDragCoefficient(0.5)",
        "pe:AddParticle(1, 0, 0, 0, 0, 0, 0)",
        "pe:AddParticleUV(1, 0, 0, 0, 0, 0, 0, 0, 0)",
        "pe:AddRotatingParticle(1, 0, 0, 0, 0, 0, 0, 0, 0)",
        "pe:AddRotatingParticleUV(1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)",
        "pe:SetRenderResources('a', 'b')",
        "pe:SetRotationStatus(true)",
        "pe:SetMaxNumParticles(10)",
        "pe:SetMaxLifetime(3)",
        "pe:SetColourEnvelope('x')",
        "pe:SetScaleEnvelope('x')",
        "pe:SetSpawnVectors(1, 0, 0, 0, 1, 0)",
        "pe:SetSortOrder(1)",
        "pe:SetBlendMode(1)",
        "pe:SetUVFrameSize(1, 1)",
        "pe:EnableBloomPass(true)",
        "pe:EnableDepthTest(true)",
        "assert(pe:GetNumLiveParticles() == nil)",
        "pe:ClearAllParticles()",
        "pe:SetRadius(1)",
        "pe:SetLayer(2)",
        "em:AddColourEnvelope('x', {{0, {1, 1, 1, 1}}})",
        "sm:SetTexture('x')",
        "sm:GenerateStaticShadows()",
        "ds:SetSize(1, 1)",
        "ds:Enable(false)",
    };
    for (const char* call : calls)
        EXPECT_EQ(Run(call), "") << call;
    // One line per call, without any suppression of repeats, so the total must equal the length of
    // the list.
    EXPECT_EQ(LogCount("Stale Component Reference"), sizeof(calls) / sizeof(calls[0]));
    EXPECT_FALSE(Table().Find(HashedString("x")).IsSet());
}

TEST_F(EffectsTest, ShadowQuadsTurnWithTheCameraAndLeaveOutDisabledAndSleepingShadows)
{
    // Three shadows, of which only near's should be drawn: off is disabled here and sleeper is put
    // to sleep below. The camp entity is local to the chunk, so its GUID is left in a global for
    // the C++ side to find it.
    ASSERT_EQ(Run(R"(
        local camp = TheSim:CreateEntity()
        camp:AddTransform()
        camp:AddShadowManager()
        camp:AddSplatManager()
        near = TheSim:CreateEntity()
        near:AddTransform():SetPosition(10, 0, 5)
        s1 = near:AddDynamicShadow()
        s1:SetSize(2, 1)
        off = TheSim:CreateEntity()
        off:AddTransform():SetPosition(0, 0, 0)
        s2 = off:AddDynamicShadow()
        s2:SetSize(5, 5)
        s2:Enable(false)
        sleeper = TheSim:CreateEntity()
        sleeper:AddTransform():SetPosition(-3, 1, 0)
        sleeper:AddDynamicShadow():SetSize(1, 1)
        camp_guid = camp:GetGUID()
    )"),
              "");
    Frame();
    // At this heading the quad's sides run along x and z, so the corners are simply the centre
    // (10, 5) plus or minus half of the size 2 x 1.
    mGame->GetSimulation()->GetCamera()->GetView().mHeading = -90.0f;
    EntityManager* manager = mGame->GetSimulation()->GetEntityManager();
    ShadowManager* shadows = manager->GetEntityByGUID(uint32_t(ScriptNumber(*mGame->GetSimulation(), "camp_guid")))
                                 ->GetComponent<ShadowManager>();
    ASSERT_NE(shadows, nullptr);
    manager->SetEntitySleeping(EntityOfGlobal("sleeper"), true);
    const std::vector<Component*>* list = manager->GetComponents<DynamicShadow>();
    ASSERT_NE(list, nullptr);
    // Disabled and sleeping shadows are still in the component list; leaving them out is the work
    // of BuildShadowVertices.
    ASSERT_EQ(list->size(), 3u);
    std::vector<ShadowVertex> v;
    shadows->BuildShadowVertices(*list, v);
    ASSERT_EQ(v.size(), 6u) << "the disabled and the sleeping shadow are left out";
    // P1, P2, P4, P1, P4, P3 with P1 (9, 4.5), P2 (11, 4.5), P4 (11, 5.5), P3 (9, 5.5).
    const float expected[6][4] = {{9, 4.5f, 1, 0}, {11, 4.5f, 1, 1}, {11, 5.5f, 0, 1},
                                  {9, 4.5f, 1, 0}, {11, 5.5f, 0, 1}, {9, 5.5f, 0, 0}};
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_NEAR(v[i].x, expected[i][0], 1e-5f) << i;
        EXPECT_EQ(v[i].y, 0.0f) << i;
        EXPECT_NEAR(v[i].z, expected[i][1], 1e-5f) << i;
        EXPECT_EQ(v[i].u, expected[i][2]) << i;
        EXPECT_EQ(v[i].v, expected[i][3]) << i;
    }
    ASSERT_EQ(Run("s2:Enable(true)"), "");
    // The same vector is passed again. Twelve vertices are two shadows of six, so the call
    // replaces the old content; appending would give 18.
    shadows->BuildShadowVertices(*list, v);
    EXPECT_EQ(v.size(), 12u) << "re-enabled, it is back";
    shadows->GenerateStaticShadows();
    EXPECT_EQ(shadows->GetStaticBuffer(), INVALID_RESOURCE_HANDLE) << "there are never static shadows";
}
