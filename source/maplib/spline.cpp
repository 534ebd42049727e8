/*
 * Evaluates Catmull-Rom curves and turns one into the four vertex strips of a road. Spline pads
 * its points so that each segment has four to work from, and SampleAt turns a position and tangent
 * into a point with a unit direction and normal. SplineVB::Build sizes every strip first, then
 * StripWriter fills them through running indices, so sizes and writes must agree exactly. The two
 * joining vertices of the edge strip are copied last, from vertices already written.
 */
#include "maplib/spline.h"

#include "mathlib/noise.h"
#include "systemlib/assert.h"
#include "systemlib/logger.h"

#include <cmath>

namespace
{
float Length(const Vector2& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y);
}

// A ground point at height 0.
Vector3 Ground(const Vector2& p)
{
    return {p.x, 0.0f, p.y};
}

SplineVertex MakeVertex(const Vector2& p, float u, float v)
{
    SplineVertex out;
    out.mPos = Ground(p);
    out.u = u;
    out.v = v;
    return out;
}

// Writes the strips of one road, one cross-section at a time.
struct StripWriter
{
    SplineVB::StripData* strips;
    AABB& bounds;
    // Next free index in each strip; plusEdge and minusEdge both write into Edges. Nothing is
    // appended, so the vectors must already have their final size.
    uint32_t centre = 0, plusEdge = 0, minusEdge = 0, caps = 0, corners = 0;

    void CentrePair(const Vector2& p, const Vector2& n, float w, float v)
    {
        auto& out = strips[SplineVB::Center].mVertices;
        out[centre++] = MakeVertex(p + n * (w * 0.5f), 0.0f, v);
        out[centre++] = MakeVertex(p - n * (w * 0.5f), 1.0f, v);
    }
    // Writes the inner vertex, then the outer one: with w = 10 and e = 2 they lie 5 and 7 from the
    // middle line. The far side is the same call with the normal negated. The bounds grow here and
    // not in CentrePair, whose vertices share the inner positions.
    void EdgePair(uint32_t& at, const Vector2& p, const Vector2& n, float w, float e, float v)
    {
        auto& out = strips[SplineVB::Edges].mVertices;
        out[at] = MakeVertex(p + n * (w * 0.5f), 1.0f, v);
        out[at + 1] = MakeVertex(p + n * (w * 0.5f + e), 0.0f, v);
        bounds.Extend(out[at].mPos);
        bounds.Extend(out[at + 1].mPos);
        at += 2;
    }
    // Two triangles forming a rectangle as wide as the centre strip, reaching e outward along dir.
    // v runs from 0 at the road to 1 at the outer end.
    void Cap(const Vector2& p, const Vector2& n, const Vector2& dir, float w, float e)
    {
        const Vector2 a = p + n * (w * 0.5f), b = p - n * (w * 0.5f);
        const Vector2 a2 = a + dir * e, b2 = b + dir * e;
        auto& out = strips[SplineVB::EndCaps].mVertices;
        for (const SplineVertex& vertex : {MakeVertex(a, 0, 0), MakeVertex(b, 1, 0), MakeVertex(b2, 1, 1),
                                           MakeVertex(a, 0, 0), MakeVertex(b2, 1, 1), MakeVertex(a2, 0, 1)})
            out[caps++] = vertex;
    }
    // Fills the e by e square between the end of an edge strip and the side of the cap. u is 1
    // inside and 0 outside, as in EdgePair.
    void Corner(const Vector2& p, const Vector2& n, const Vector2& dir, float w, float e)
    {
        const Vector2 c = p + n * (w * 0.5f), o = p + n * (w * 0.5f + e);
        const Vector2 o2 = o + dir * e, c2 = c + dir * e;
        auto& out = strips[SplineVB::Corners].mVertices;
        for (const SplineVertex& vertex : {MakeVertex(c, 1, 0), MakeVertex(o, 0, 0), MakeVertex(o2, 0, 1),
                                           MakeVertex(c, 1, 0), MakeVertex(o2, 0, 1), MakeVertex(c2, 1, 1)})
            out[corners++] = vertex;
    }
};

struct Sample
{
    Vector2 p, dir, normal;
};

Sample SampleAt(const Spline& spline, int32_t segment, float t)
{
    Sample s;
    s.p = spline.Position(segment, t);
    const Vector2 tangent = spline.Tangent(segment, t);
    const float length = Length(tangent);
    s.dir = {tangent.x / length, tangent.y / length};
    // The direction turned a quarter: dir (1, 0) gives normal (0, -1). The + side of the strips is
    // the side this points to.
    s.normal = {s.dir.y, -s.dir.x};
    return s;
}
} // namespace

Spline::Spline(const std::vector<Vector2>& points)
{
    // front and back need at least one point. A single point becomes three and gives 0 segments;
    // four points become six and give 3.
    if (points.empty())
        return;
    mPoints.reserve(points.size() + 2);
    mPoints.push_back(points.front());
    mPoints.insert(mPoints.end(), points.begin(), points.end());
    mPoints.push_back(points.back());
    mSegments = static_cast<int32_t>(mPoints.size()) - 3;
}

// The result is B at t = 0 and C at t = 1, with A and D only bending the way between. For road
// points at x = 0, 8 and 16 the first segment has A = B = 0, and its middle lies at 3.5, not 4.
// The segment index is not checked.
Vector2 Spline::Position(int32_t i, float t) const
{
    const Vector2 &A = mPoints[i], &B = mPoints[i + 1], &C = mPoints[i + 2], &D = mPoints[i + 3];
    const float t2 = t * t, t3 = t2 * t;
    const Vector2 r =
        B * 2.0f + (C - A) * t + (A * 2.0f - B * 5.0f + C * 4.0f - D) * t2 + (B * 3.0f - A - C * 3.0f + D) * t3;
    return r * 0.5f;
}

// The derivative of Position by t, not normalised. At the road's start A equals B, which leaves
// half the step to the second point instead of zero; the end mirrors this.
Vector2 Spline::Tangent(int32_t i, float t) const
{
    const Vector2 &A = mPoints[i], &B = mPoints[i + 1], &C = mPoints[i + 2], &D = mPoints[i + 3];
    return (C - A) * 0.5f + (A * 2.0f - B * 5.0f + C * 4.0f - D) * t + (B * 3.0f - A - C * 3.0f + D) * (1.5f * t * t);
}

void SplineVB::Clear()
{
    for (StripData& strip : mStrips)
    {
        strip.mNumVertices = 0;
        strip.mVertices = {};
    }
}

bool SplineVB::Build(const Spline& spline, uint32_t iterations, float centreMin, float centreMax, float edgeMin,
                     float edgeMax, AABB& bounds, float noiseScale, bool wobble)
{
    // Cleared before the checks so that each refusal leaves the strips empty. The bounds are not
    // touched until the checks have passed.
    Clear();
    const int32_t segments = spline.NumSegments();
    if (segments <= 0 || iterations == 0)
    {
        AssertFailed("num_segments > 0 && iterations_per_segment > 0", __LINE__, __FILE__);
        return false;
    }
    // Counted in 64 bits before anything is allocated.
    const uint64_t centre = 2ull * uint64_t(segments) * iterations + 2;
    // Both edges plus two joining vertices: 3 segments of 4 iterations give 26 centre and 54 edge
    // vertices. Beyond the small fixed strips this is the largest one, so checking it covers the
    // rest.
    const uint64_t edges = 2 * centre + 2;
    if (edges > kMaxStripVertices)
    {
        LogMessage(LOG_ERROR, LOG_GENERAL, "Road strips refused: %llu edge vertices, at most %llu",
                   static_cast<unsigned long long>(edges), static_cast<unsigned long long>(kMaxStripVertices));
        return false;
    }
    const uint32_t C = static_cast<uint32_t>(centre);
    // In the order of the Strip enum, which indexes mStrips.
    const uint32_t sizes[NumStrips] = {24, 12, 2 * C + 2, C};
    for (int s = 0; s < NumStrips; ++s)
    {
        mStrips[s].mVertices.resize(sizes[s]);
        mStrips[s].mNumVertices = static_cast<int32_t>(sizes[s]);
    }
    bounds.min.y = -0.1f;
    bounds.max.y = 0.1f;

    StripWriter out{mStrips, bounds};
    // Leaves slots C and C + 1 free for the joining vertices.
    out.minusEdge = C + 2;
    const float dt = 1.0f / static_cast<float>(iterations);
    // n is not clamped, so noise outside 0 to 1 passes the given limits. With limits 10 and 20, n
    // = 0.25 gives 12.5.
    auto widths = [&](float n, float& w, float& e) {
        w = centreMin + (centreMax - centreMin) * n;
        e = edgeMin + (edgeMax - edgeMin) * n;
    };

    // The first sample: the start of the three strips, the start cap and its corners.
    const Sample first = SampleAt(spline, 0, 0.0f);
    float w = 0.0f, e = 0.0f;
    widths(SimplexNoise1D(0.0f) * noiseScale, w, e);
    out.CentrePair(first.p, first.normal, w, 0.0f);
    out.EdgePair(out.plusEdge, first.p, first.normal, w, e, 0.0f);
    out.EdgePair(out.minusEdge, first.p, first.normal * -1.0f, w, e, 0.0f);
    const Vector2 back = first.dir * -1.0f;
    out.Cap(first.p, first.normal, back, w, e);
    out.Corner(first.p, first.normal, back, w, e);
    out.Corner(first.p, first.normal * -1.0f, back, w, e);

    // The end cap and its corners take the first sample's widths.
    const Sample last = SampleAt(spline, segments - 1, 1.0f);
    out.Cap(last.p, last.normal, last.dir, w, e);
    out.Corner(last.p, last.normal, last.dir, w, e);
    out.Corner(last.p, last.normal * -1.0f, last.dir, w, e);

    float length = 0.0f;
    Vector2 previous = first.p;
    for (int32_t i = 0; i < segments; ++i)
    {
        // Starts one step in, because t = 0 was written as the first sample or as the end of the
        // previous segment.
        float t = dt;
        for (uint32_t k = 0; k < iterations; ++k)
        {
            // Rounding can carry the sum past the end: ten steps of 0.1f come to slightly more
            // than 1.
            t = std::min(t, 1.0f);
            Sample s = SampleAt(spline, i, t);
            if (wobble)
                s.p = s.p + s.normal * (5.0f * SimplexNoise1D(std::sin(2.0f * float(M_PI) * t) + float(i)));
            // One texture repeat for every 16 units travelled, so a step of 8 units adds 0.5. The
            // distance is taken after the wobble.
            length += Length(s.p - previous) * 0.0625f;
            previous = s.p;
            float sw = 0.0f, se = 0.0f;
            widths(SimplexNoise1D(5.0f * t + float(i)) * noiseScale, sw, se);
            // With wobble the centre texture runs once along each segment; the edges keep
            // following the travelled length.
            out.CentrePair(s.p, s.normal, sw, wobble ? t : length);
            out.EdgePair(out.plusEdge, s.p, s.normal, sw, se, length);
            out.EdgePair(out.minusEdge, s.p, s.normal * -1.0f, sw, se, length);
            t += dt;
        }
    }
    // One strip for both edges: degenerate triangles pass from one to the other.
    auto& edgeVertices = mStrips[Edges].mVertices;
    // Repeating the last + vertex and the first - vertex gives the four triangles across the gap a
    // repeated corner each, so they cover no area. With C = 4, slot 4 copies 3 and slot 5 copies
    // 6.
    edgeVertices[C] = edgeVertices[C - 1];
    edgeVertices[C + 1] = edgeVertices[C + 2];
    VASSERT(out.centre == C && out.plusEdge == C && out.minusEdge == 2 * C + 2 && out.caps == 12 && out.corners == 24);
    return true;
}
