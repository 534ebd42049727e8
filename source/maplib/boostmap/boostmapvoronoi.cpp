// The Voronoi half of the map generator: cells of the sites inside the world
// rectangle, their polygons, centroids and neighbours.

#include "maplib/boostmap/boostmap.h"
#include "maplib/boostmap/boostmapdetail.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{
namespace bp = boost::polygon;
using InputPoint = bp::point_data<int32_t>;
using InputSegment = bp::segment_data<int32_t>;
using Edge = bp::voronoi_edge<double>;

// A point in tile units, kept in double precision until it joins a float polygon.
struct Pt
{
    double x, y;
};

void StandardError(const std::string& line)
{
    fprintf(stderr, "%s\n", line.c_str());
    fflush(stderr);
}

// A world coordinate as the builder's integer: scaled, rounded and held
// inside the range the builder takes; a value that is not finite enters
// as 0.
int32_t ToInput(double v)
{
    if (!std::isfinite(v))
        return 0;
    const double limit = 1073741823.0;
    // Clamping before the conversion keeps the result inside 32 bits. 12.3 becomes 50380.8, then
    // 50381, which FromInput turns back into about 12.30005.
    return static_cast<int32_t>(std::lround(std::clamp(v * BoostMap::kVoronoiScale, -limit, limit)));
}

// Takes a double because diagram vertices fall between the integer input points.
double FromInput(double v)
{
    return v / BoostMap::kVoronoiScale;
}

// The points of a parabola arc between `from` and `to`, the locus of points
// as near `focus` as the line through the segment (a, b), each chord within
// `deviation` of the arc. Working in the frame of the segment's line, the
// arc is y = ((x - fx)^2 + fy^2) / (2 fy): its second derivative is 1/fy,
// so a chord of width w strays at most w^2 / (8 |fy|) from it.
void SubdivideParabola(Pt focus, Pt a, Pt b, Pt from, Pt to, double deviation, std::vector<Pt>& out)
{
    // Both ends are written exactly as given, so neighbouring edges still meet at the same vertex.
    out.push_back(from);
    const double lx = b.x - a.x, ly = b.y - a.y;
    const double length = std::hypot(lx, ly);
    if (length > 0.0 && deviation > 0.0)
    {
        const double ux = lx / length, uy = ly / length;
        // The unit direction turned a quarter to the left. fy is therefore signed and tells on
        // which side of the line the focus lies.
        const double nx = -uy, ny = ux;
        const double fx = (focus.x - a.x) * ux + (focus.y - a.y) * uy;
        const double fy = (focus.x - a.x) * nx + (focus.y - a.y) * ny;
        const double x0 = (from.x - a.x) * ux + (from.y - a.y) * uy;
        const double x1 = (to.x - a.x) * ux + (to.y - a.y) * uy;
        // With the focus on the line the formula would divide by nearly zero; the two ends alone
        // then stand for the arc.
        if (std::fabs(fy) > 1e-12)
        {
            // The width whose deviation is exactly the allowed one. For fy = 2 and a deviation of
            // 0.25 it is sqrt(4) = 2, so an arc from x = -3 to 4 needs 3.5, rounded up to 4
            // pieces, with three inner points.
            const double step = std::sqrt(8.0 * std::fabs(fy) * deviation);
            const double pieces = std::ceil(std::fabs(x1 - x0) / step);
            const int n = std::isfinite(pieces) ? static_cast<int>(std::clamp(pieces, 1.0, 1024.0)) : 1;
            for (int k = 1; k < n; ++k)
            {
                const double x = x0 + (x1 - x0) * k / n;
                // With fx = 0 and fy = 2, x = 2 gives y = 8 / 4 = 2: two units from the line and
                // two from the focus.
                const double y = ((x - fx) * (x - fx) + fy * fy) / (2.0 * fy);
                out.push_back({a.x + x * ux + y * nx, a.y + x * uy + y * ny});
            }
        }
    }
    out.push_back(to);
}

// Turns diagram cells and edges back into points in tile units. It holds references only, and the
// points and segments must be the ones the diagram was built from, in the same order, because
// cells name their source by index.
struct CellWalker
{
    const std::vector<std::pair<double, double>>& points;
    const std::vector<BoostMap::Segment>& segments;
    double xmin, xmax;

    // Takes a value through the integer grid and back, so it equals what the builder saw; Clip's
    // exact comparison of end points depends on this.
    Pt Rounded(double x, double y) const { return {FromInput(ToInput(x)), FromInput(ToInput(y))}; }
    bool IsSite(const VoronoiCell& c) const { return c.source_index() < points.size(); }
    const BoostMap::Segment& SegmentOf(const VoronoiCell& c) const
    {
        // Sources are numbered points first, then segments: with 10 sites, index 12 is segment 2.
        return segments[c.source_index() - points.size()];
    }
    // The input point of a point cell: a site, or an end of a segment.
    Pt RetrievePoint(const VoronoiCell& c) const
    {
        if (IsSite(c))
            return Rounded(points[c.source_index()].first, points[c.source_index()].second);
        const BoostMap::Segment& s = SegmentOf(c);
        // An end point of a segment has a cell of its own but carries the segment's index; the
        // category tells which end it is.
        if (c.source_category() == bp::SOURCE_CATEGORY_SEGMENT_START_POINT)
            return Rounded(s.x0, s.y0);
        return Rounded(s.x1, s.y1);
    }

    // Two points standing for an infinite edge, reaching a world width past
    // its known end; false when no direction can be given.
    bool Clip(const Edge& e, std::vector<Pt>& out) const
    {
        const VoronoiCell& c1 = *e.cell();
        const VoronoiCell& c2 = *e.twin()->cell();
        Pt origin, direction;
        if (c1.contains_point() && c2.contains_point())
        {
            const Pt p1 = RetrievePoint(c1), p2 = RetrievePoint(c2);
            // Between two points the edge lies on their bisector. For (0, 0) and (4, 0) the origin
            // is (2, 0) and the direction (0, 4); a world width of 100 makes koef 25 and puts a
            // missing second end at (2, 100).
            origin = {(p1.x + p2.x) * 0.5, (p1.y + p2.y) * 0.5};
            direction = {p1.y - p2.y, p2.x - p1.x};
        }
        else
        {
            origin = c1.contains_point() ? RetrievePoint(c1) : RetrievePoint(c2);
            const BoostMap::Segment& s = c1.contains_point() ? SegmentOf(c2) : SegmentOf(c1);
            const Pt start = Rounded(s.x0, s.y0), end = Rounded(s.x1, s.y1);
            const double dx = end.x - start.x, dy = end.y - start.y;
            const bool startIsOrigin = start.x == origin.x && start.y == origin.y;
            // Between a segment and its own end point the edge leaves at a right angle. Its sense
            // depends both on which end this is and on which side of the edge the point's cell
            // lies.
            direction = startIsOrigin != c1.contains_point() ? Pt{dy, -dx} : Pt{-dy, dx};
        }
        const double side = std::max(std::fabs(direction.x), std::fabs(direction.y));
        // Points that coincide after rounding give no direction, and nothing is added.
        if (!(side > 0.0))
            return false;
        const double koef = (xmax - xmin) / side;
        // An end that has a vertex uses it; just the missing end is placed by direction, measured
        // from origin.
        out.push_back(e.vertex0() ? Pt{FromInput(e.vertex0()->x()), FromInput(e.vertex0()->y())}
                                  : Pt{origin.x - direction.x * koef, origin.y - direction.y * koef});
        out.push_back(e.vertex1() ? Pt{FromInput(e.vertex1()->x()), FromInput(e.vertex1()->y())}
                                  : Pt{origin.x + direction.x * koef, origin.y + direction.y * koef});
        return true;
    }

    void EdgePoints(const Edge& e, std::vector<Pt>& out) const
    {
        if (e.is_infinite())
        {
            Clip(e, out);
            return;
        }
        const Pt v0{FromInput(e.vertex0()->x()), FromInput(e.vertex0()->y())};
        const Pt v1{FromInput(e.vertex1()->x()), FromInput(e.vertex1()->y())};
        // An edge with an end beyond 10000 tiles adds no points, so the polygon passes straight
        // from the edge before it to the one after.
        for (double v : {v0.x, v0.y, v1.x, v1.y})
            if (!std::isfinite(v) || std::fabs(v) > 10000.0)
            {
                StandardError("Infinite edge!");
                return;
            }
        if (!e.is_curved())
        {
            out.push_back(v0);
            out.push_back(v1);
            return;
        }
        const VoronoiCell& c1 = *e.cell();
        const VoronoiCell& c2 = *e.twin()->cell();
        // A curved edge separates a point's cell from a segment's, and either may come first.
        const VoronoiCell& pointCell = c1.contains_point() ? c1 : c2;
        const VoronoiCell& segmentCell = c1.contains_point() ? c2 : c1;
        const BoostMap::Segment& s = SegmentOf(segmentCell);
        // The tolerance grows with the world: at a width of 400, chords may stray 0.4 tiles.
        SubdivideParabola(RetrievePoint(pointCell), Rounded(s.x0, s.y0), Rounded(s.x1, s.y1), v0, v1,
                          0.001 * (xmax - xmin), out);
    }

    // Joins the points of the cell's edges in ring order. Each straight edge adds both its ends,
    // so a cell with four straight sides gives eight points, each corner twice. A cell without
    // edges gives an empty polygon.
    Polygon CellPolygon(const VoronoiCell& cell) const
    {
        Polygon poly;
        const Edge* start = cell.incident_edge();
        if (!start)
            return poly;
        std::vector<Pt> list;
        const Edge* e = start;
        do
        {
            list.clear();
            EdgePoints(*e, list);
            for (const Pt& p : list)
                poly.emplace_back(static_cast<float>(p.x), static_cast<float>(p.y));
            e = e->next();
        } while (e && e != start);
        return poly;
    }
};
} // namespace

// Replaces the diagram, which frees the old cells, so the sites' records drop their cell pointers,
// polygons and neighbours here. BuildVoronoi fills them again.
void BoostMap::BuildDiagram()
{
    mDiagram = std::make_unique<Diagram>();
    mInputPoints.clear();
    std::vector<InputPoint> points;
    points.reserve(mPoints.size());
    for (SitePoint& p : mPoints)
    {
        if (!p.pData)
            StandardError("[" + p.name + "] iter->pData is null!");
        else
        {
            p.pData->poly.clear();
            p.pData->neighbours.clear();
            p.pData->cell = nullptr;
            p.pData->site = &p;
        }
        // Added even for a site without a record, so that source indices keep matching mPoints.
        mInputPoints.emplace_back(p.x, p.y);
        points.emplace_back(ToInput(p.x), ToInput(p.y));
    }
    std::vector<InputSegment> segments;
    for (const Segment& s : mSegments)
        segments.emplace_back(InputPoint(ToInput(s.x0), ToInput(s.y0)), InputPoint(ToInput(s.x1), ToInput(s.y1)));
    bp::construct_voronoi(points.begin(), points.end(), segments.begin(), segments.end(), &mDiagram->vd);
}

// Gives each site's record its cell, polygon, centroid and neighbours. A site the builder merged
// into another is not visited, so its record keeps the empty polygon that BuildDiagram left.
void BoostMap::BuildVoronoi()
{
    BuildDiagram();
    const size_t n = mPoints.size();
    mDiagram->cellOfSite.assign(n, nullptr);
    const CellWalker walker{mInputPoints, mSegments, mXMin, mXMax};
    for (const VoronoiCell& cell : mDiagram->vd.cells())
    {
        const size_t i = cell.source_index();
        // Indices from n upwards belong to the border segments and their end points.
        if (i >= n)
            continue;
        // Stored before the record test, so GetCellPolygon also works for a site without a record.
        mDiagram->cellOfSite[i] = &cell;
        NodeData* node = mPoints[i].pData;
        if (!node)
        {
            StandardError("[!]\t points[idx].pData == NULL || points[idx].pData->cell == NULL");
            continue;
        }
        node->cell = &cell;
        node->poly = walker.CellPolygon(cell);
        // The site itself is the centroid unless the polygon gives a finite one.
        PolyPoint centroid{mPoints[i].x, mPoints[i].y};
        if (node->poly.empty())
            StandardError("[" + mPoints[i].name + "] poly.size() == 0 ");
        else
        {
            // A polygon of no area has no centroid: the site stands for it.
            const PolyPoint c = PolygonCentroid(node->poly);
            if (std::isfinite(c.first) && std::isfinite(c.second))
                centroid = c;
        }
        node->centroidX = centroid.first;
        node->centroidY = centroid.second;
        const Edge* start = cell.incident_edge();
        if (!start)
        {
            StandardError("[!]\t edge == NULL");
            continue;
        }
        const Edge* e = start;
        do
        {
            const size_t j = e->twin()->cell()->source_index();
            if (j == i)
                StandardError("Hmm same index");
            // One entry per edge, so the border can appear several times for one site. A
            // neighbouring site without a record counts as border too, which keeps the node
            // pointers non-null.
            node->neighbours.push_back(NodeLink{1, j < n && mPoints[j].pData ? mPoints[j].pData : &mBorder});
            e = e->next();
        } while (e && e != start);
    }
}

void BoostMap::EdgePoints(const VoronoiEdge& edge, std::vector<PolyPoint>& out) const
{
    const CellWalker walker{mInputPoints, mSegments, mXMin, mXMax};
    std::vector<Pt> list;
    walker.EdgePoints(edge, list);
    for (const Pt& p : list)
        out.emplace_back(static_cast<float>(p.x), static_cast<float>(p.y));
}

// Walks the cells afresh instead of reading the record's polygon. Sites that share the name have
// their polygons joined end to end.
Polygon BoostMap::GetCellPolygon(const std::string& name) const
{
    Polygon result;
    if (!mDiagram)
        return result;
    const CellWalker walker{mInputPoints, mSegments, mXMin, mXMax};
    // The second bound matters when sites were added after the last build, or when only
    // BuildDiagram has run and the cell list is still empty.
    for (size_t i = 0; i < mPoints.size() && i < mDiagram->cellOfSite.size(); ++i)
        if (mPoints[i].name == name && mDiagram->cellOfSite[i])
        {
            const Polygon poly = walker.CellPolygon(*mDiagram->cellOfSite[i]);
            result.insert(result.end(), poly.begin(), poly.end());
        }
    return result;
}

// Blank and top-level records may lack a cell; the others need at least three points, the fewest
// that enclose an area. Stops at the first failure in name order.
bool BoostMap::CheckForValidCells() const
{
    for (const auto& [name, node] : mNodes)
        if (node->type != 1 && node->parent && node->poly.size() < 3)
        {
            StandardError("[BoostMap::CheckForValidCells] fail for " + name + ": " + std::to_string(node->poly.size()));
            return false;
        }
    return true;
}

// The pointers lead into mPoints, so they hold only until the site list is rebuilt or grows.
// Records know their parent but not their children, hence the scan over all of them, which gives
// name order.
std::vector<const SitePoint*> BoostMap::GetChildrenForSite(const std::string& name) const
{
    std::vector<const SitePoint*> children;
    // An unknown name has no children (rather than every top-level node).
    const NodeData* parent = FindNode(name);
    if (!parent)
        return children;
    for (const auto& [childName, node] : mNodes)
        if (node->parent == parent)
        {
            if (node->site)
                children.push_back(node->site);
            else
                StandardError("Sibling of: " + name + " iter->second->site == NULL ");
        }
    return children;
}
