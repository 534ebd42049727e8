// Roads over the sites: the main road between the two named areas along
// the graph, short roads along the links between land sites, joined end to
// end; and the tile points of a site that roads and placements use.

#include "maplib/boostmap/boostmap.h"
#include "maplib/boostmap/boostmapdetail.h"
#include "maplib/boostmap/shuffle.h"
#include "maplib/tilegrid.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr float kSiteRadius = 20.0f;

// Exact comparison: ends that differ by a rounding error do not join.
bool SamePoint(const PolyPoint& a, const PolyPoint& b)
{
    return a.first == b.first && a.second == b.second;
}
} // namespace

// Walks the ring of edges round c until it meets the one whose twin belongs to d, and appends that
// edge's two ends. Mode 3 walks backwards, the others forwards. On false, modes 3 and 4 may
// already have appended points, so a caller that wants all or nothing passes a scratch list.
bool BoostMap::EdgePointsBetween(const VoronoiCell* c, const VoronoiCell* d, uint32_t mode, Road& out) const
{
    if (!c || !c->incident_edge())
        return false;
    const VoronoiEdge* start = c->incident_edge();
    const VoronoiEdge* e = start;
    do
    {
        if (e->twin()->cell() == d)
        {
            // An edge that runs to infinity lacks a vertex; it adds nothing and the walk goes on.
            if (e->vertex0() && e->vertex1())
            {
                out.push_back(VoronoiVertexPoint(*e->vertex0()));
                out.push_back(VoronoiVertexPoint(*e->vertex1()));
                return true;
            }
        }
        else if (mode == 3 || mode == 4)
        {
            if (e->vertex0())
                out.push_back(VoronoiVertexPoint(*e->vertex0()));
            if (e->vertex1())
                out.push_back(VoronoiVertexPoint(*e->vertex1()));
        }
        e = mode == 3 ? e->prev() : e->next();
    } while (e && e != start);
    return false;
}

// The value of n alone picks the case; m matters only as the neighbour to walk towards in cases 3
// and 4. Values not listed fall back to the centroid.
void BoostMap::ModePoints(const NodeData& n, const NodeData& m, Road& out) const
{
    switch (n.value)
    {
    case 1:
        if (n.site)
            out.emplace_back(n.site->x, n.site->y);
        return;
    case 2:
    case 5:
        return;
    case 3:
    case 4:
    {
        Road points;
        // The last point, an end of the shared edge, is left off: a walk over A-B and then the
        // shared B-C collects A, B, B, C and passes on A, B, B.
        if (EdgePointsBetween(n.cell, m.cell, n.value, points) && points.size() > 1)
            out.insert(out.end(), points.begin(), points.end() - 1);
        return;
    }
    default:
        out.emplace_back(n.centroidX, n.centroidY);
    }
}

std::vector<Road> BoostMap::RoadPointLists(const NodeData& n) const
{
    std::vector<Road> roads;
    for (const NodeLink& link : n.landmassLinks)
    {
        Road road;
        if (link.node)
            ModePoints(n, *link.node, road);
        Road shared;
        // Mode 2 keeps passed edges out of the list, so entries 0 and 1 are the shared edge's own
        // ends: (0, 0) and (4, 2) add the point (2, 1).
        if ((link.one == 1 || link.one == 2) && link.node && EdgePointsBetween(n.cell, link.node->cell, 2, shared) &&
            shared.size() >= 2)
            road.emplace_back((shared[0].first + shared[1].first) * 0.5f, (shared[0].second + shared[1].second) * 0.5f);
        // Pushed even when empty, so list k belongs to landmassLinks[k].
        roads.push_back(std::move(road));
    }
    return roads;
}

std::vector<Road> BoostMap::GetRoads(bool all)
{
    // While mRoads is filled it is returned as it stands, and `all` has no effect.
    if (!mRoads.empty())
        return mRoads;
    std::vector<Road> unjoined;
    Road main;
    uint32_t s = 0, g = 0;
    if (FindNamedEnds("OakVillage", "OakKingdom", s, g))
    {
        const std::vector<uint32_t> path = GraphSearch(s, g, AllPairsLengths(), 1000);
        const NodeData* first = path.empty() ? nullptr : SiteNode(path.front());
        const NodeData* last = path.empty() ? nullptr : SiteNode(path.back());
        if (path.size() >= 2 && first && last && (all || first->landmass == last->landmass))
        {
            for (size_t k = 0; k + 1 < path.size(); ++k)
            {
                const NodeData* a = SiteNode(path[k]);
                const NodeData* b = SiteNode(path[k + 1]);
                if (a && b && Linked(path[k], path[k + 1]))
                    ModePoints(*a, *b, main);
            }
            // ModePoints gave points for the first site of each pair, so the end of the path is
            // added here.
            main.emplace_back(mPoints[path.back()].x, mPoints[path.back()].y);
            unjoined.push_back(main);
        }
    }
    for (const NodeEdge& link : LandmassEdges(all))
    {
        if ((link.first.pData->siteFlags & 4) || (link.second.pData->siteFlags & 4))
            continue;
        const PolyPoint p{link.first.x, link.first.y}, q{link.second.x, link.second.y};
        bool onMain = false;
        // Compared in both directions, since a link may run against the main road.
        for (size_t k = 0; k + 1 < main.size() && !onMain; ++k)
            onMain = (SamePoint(main[k], p) && SamePoint(main[k + 1], q)) ||
                     (SamePoint(main[k], q) && SamePoint(main[k + 1], p));
        if (!onMain)
            unjoined.push_back(Road{p, q});
    }
    std::vector<Road> joined;
    // Each road goes onto the first joined road it fits end to start, or begins a new one. The
    // roads A-B, B-C and C-D become A-B-C-D, while A-B and A-C stay apart because no road is
    // reversed.
    for (Road& r : unjoined)
    {
        bool matched = false;
        for (Road& j : joined)
        {
            if (r.empty() || j.empty())
                continue;
            if (SamePoint(j.back(), r.front()))
            {
                // The shared point already ends j, so r goes in from its second point.
                j.insert(j.end(), r.begin() + 1, r.end());
                matched = true;
            }
            else if (SamePoint(j.front(), r.back()))
            {
                Road merged = r;
                merged.insert(merged.end(), j.begin() + 1, j.end());
                j = std::move(merged);
                matched = true;
            }
            if (matched)
                break;
        }
        if (!matched)
            joined.push_back(std::move(r));
    }
    mRoads = std::move(joined);
    return mRoads;
}

Road BoostMap::GetSitePoints(const NodeData& node) const
{
    Road points;
    if (!node.site || node.poly.empty())
        return points;
    const float sx = node.site->x, sy = node.site->y;
    if (!std::isfinite(sx) || !std::isfinite(sy))
        return points;
    float minX = std::numeric_limits<float>::max(), maxX = -minX, minY = minX, maxY = -minX;
    for (const auto& [x, y] : node.poly)
    {
        if (!std::isfinite(x) || !std::isfinite(y))
            return points;
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
    // Only the disc round the site can hold points: the box is cut to it,
    // and to the world.
    const double x0 = std::max({0.0, std::trunc(double(minX)), std::floor(double(sx) - kSiteRadius)});
    const double y0 = std::max({0.0, std::trunc(double(minY)), std::floor(double(sy) - kSiteRadius)});
    // The upper bounds are exclusive, and the extra 1.0 keeps the disc's far side in range. A site
    // at x = 100.5 in a wide cell scans x from 80 to 121.
    const double x1 = std::min({double(maxX), double(mWidth), double(sx) + kSiteRadius + 1.0});
    const double y1 = std::min({double(maxY), double(mHeight), double(sy) + kSiteRadius + 1.0});
    for (double x = x0; x < x1; x += 1.0)
        for (double y = y0; y < y1; y += 1.0)
        {
            const float fx = static_cast<float>(x), fy = static_cast<float>(y);
            if (std::hypot(fx - sx, fy - sy) < kSiteRadius && PointInPolygon(fx, fy, node.poly))
                points.emplace_back(fx, fy);
        }
    return points;
}

// Takes the first `count` shuffled points that pass, so the result may be shorter than asked and
// is empty for a count below 1. The whole list is shuffled first, so the draws used depend on its
// length and not on `count`. Without a map no point is filtered out.
Road BoostMap::GetRandomPointsForSite(const TileGrid* map, int64_t count, const NodeData& node) const
{
    Road points = GetSitePoints(node);
    VornShuffle(points);
    Road taken;
    for (const PolyPoint& p : points)
    {
        if (static_cast<int64_t>(taken.size()) >= count)
            break;
        if (map)
        {
            const int32_t x = static_cast<int32_t>(std::floor(p.first));
            const int32_t y = static_cast<int32_t>(std::floor(p.second));
            // The result of At is dereferenced below, so the tile must first be known to lie in
            // both the world and the map.
            if (x < 0 || y < 0 || x >= GetWorldWidth() || y >= GetWorldHeight() || !map->Contains(x, y))
                continue;
            const Tile& tile = *map->At(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
            if ((tile.mData & 0x40) || tile.mType == 255 || tile.mType == 1 || tile.mType == mImpassable)
                continue;
        }
        taken.push_back(p);
    }
    return taken;
}
