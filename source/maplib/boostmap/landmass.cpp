// Which neighbouring sites share land: walls between the cells that must not
// be joined, landmasses flooded over joined cells, their merging along
// links, and the connections drawn between them.

#include "maplib/boostmap/boostmap.h"
#include "maplib/boostmap/boostmapdetail.h"
#include "maplib/tilelines.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

namespace
{
void StandardError(const char* line)
{
    fprintf(stderr, "%s\n", line);
    fflush(stderr);
}

// Far enough apart, two sites are never joined.
constexpr double kJoinDistance = 40.0;
// A shared edge shorter than this joins only kin.
constexpr double kShortEdge = 4.0;

// A site tile value as a drawing type: the impassable 1, special types
// above 100 and values that are no type draw type 3.
uint8_t DrawingType(int32_t tile)
{
    // The range test comes before the cast, so a value such as 300 draws as 3 instead of wrapping
    // round in eight bits. Tile 7 stays 7, while 1, -1 and 150 all become 3.
    return tile < 0 || tile > 100 || tile == 1 ? 3 : static_cast<uint8_t>(tile);
}
} // namespace

// Tells whether two nodes are close enough in the family tree to share land. A forceDisconnected
// flag on either node overrules any relation. Parents are compared as pointers, so two nodes that
// both have no parent count as related too. The grandparent and aunt questions are directional and
// are therefore asked both ways.
bool CanConnect(const NodeData* a, const NodeData* b)
{
    if (!a || !b || a->forceDisconnected || b->forceDisconnected)
        return false;
    return b->parent == a->parent || b->parent == a || a->parent == b || a->IsGrandparentOf(b) ||
           b->IsGrandparentOf(a) || a->IsAuntOf(b) || b->IsAuntOf(a) || a->IsCousinOf(b);
}

// Takes the part of a site name before its first colon, so "a:b:c" gives "a". A name without a
// colon is its own key, because find then returns npos and substr keeps the whole string. An empty
// name, or one that starts with a colon, gives the empty key that MergeConnectedLandmasses refuses
// to absorb.
std::string RegionKey(const std::string& name)
{
    return name.substr(0, name.find(':'));
}

bool BoostMap::Linked(uint32_t a, uint32_t b) const
{
    // Both numbers are checked against the vertex count first, because boost::edge needs valid
    // vertices and callers pass point or cell indices that may lie beyond the graph.
    const size_t n = boost::num_vertices(mGraph->g);
    return a < n && b < n && boost::edge(a, b, mGraph->g).second;
}

// Turns a node's site pointer back into its position in mPoints by pointer subtraction. This works
// only while the pointer lies inside that array, hence the range test. When it returns false,
// index is left unset and must not be read.
bool BoostMap::PointIndex(const NodeData& node, uint32_t& index) const
{
    if (!node.site || mPoints.empty() || node.site < mPoints.data() || node.site >= mPoints.data() + mPoints.size())
        return false;
    index = static_cast<uint32_t>(node.site - mPoints.data());
    return true;
}

// Gives null both for an index past the points and for a point without a node, so callers need one
// test for the two cases.
NodeData* BoostMap::SiteNode(size_t i) const
{
    return i < mPoints.size() ? mPoints[i].pData : nullptr;
}

// Widens CanConnect by one step through the graph. Two sites are also kin when one of them can
// connect to a graph neighbour of the other, when they share a graph neighbour, or when one is
// linked to the other's parent. SeparateIslands and Flood both rely on it, so a change here moves
// walls and landmasses together.
bool BoostMap::Kin(uint32_t i, uint32_t j) const
{
    const NodeData* ni = SiteNode(i);
    const NodeData* nj = SiteNode(j);
    if (!ni || !nj)
        return false;
    if (CanConnect(ni, nj))
        return true;
    const auto& g = mGraph->g;
    const size_t n = boost::num_vertices(g);
    // The bound keeps adjacent_vertices away from a number that is no vertex. A neighbour without
    // a node needs no test of its own, since CanConnect answers false for null.
    if (i < n)
        for (auto [w, end] = boost::adjacent_vertices(i, g); w != end; ++w)
            if (CanConnect(nj, SiteNode(*w)))
                return true;
    if (j < n)
        for (auto [w, end] = boost::adjacent_vertices(j, g); w != end; ++w)
            if (Linked(i, static_cast<uint32_t>(*w)) || CanConnect(ni, SiteNode(*w)))
                return true;
    uint32_t p;
    if (nj->parent && PointIndex(*nj->parent, p) && Linked(i, p))
        return true;
    return ni->parent && PointIndex(*ni->parent, p) && Linked(j, p);
}

// Adds up the segments of the edge's point list, so a curved edge counts its full run and not the
// straight gap between its ends. Fewer than two points give a length of 0, which falls under
// kShortEdge.
double BoostMap::EdgeLength(const VoronoiEdge& edge) const
{
    std::vector<PolyPoint> points;
    EdgePoints(edge, points);
    double length = 0.0;
    for (size_t k = 1; k < points.size(); ++k)
        length +=
            std::hypot(double(points[k].first) - points[k - 1].first, double(points[k].second) - points[k - 1].second);
    return length;
}

// Indexes mPoints without a check. Both callers reach it only after they have found a node for
// each index.
double BoostMap::SiteDistance(uint32_t i, uint32_t j) const
{
    return std::hypot(double(mPoints[i].x) - mPoints[j].x, double(mPoints[i].y) - mPoints[j].y);
}

void BoostMap::DrawVoronoiEdge(TileGrid& grid, const VoronoiEdge& edge, uint8_t type) const
{
    std::vector<PolyPoint> points;
    EdgePoints(edge, points);
    // The line is drawn once in place and once shifted by one unit to each of four sides, which
    // makes the wall thicker than a single stroke.
    static constexpr float kShift[5][2] = {{0, 0}, {1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    for (size_t k = 1; k < points.size(); ++k)
        for (const auto& s : kShift)
            DrawLine(grid, points[k - 1].first + s[0], points[k - 1].second + s[1], points[k].first + s[0],
                     points[k].second + s[1], type, false, false);
}

// Walks the ring of edges round every usable cell and either draws a wall on the edge or marks the
// cell's node as island. An edge between two ordinary cells is met twice, once from each side, and
// the second wall simply repeats the first.
void BoostMap::SeparateIslands(TileGrid& grid)
{
    StandardError("[SeparateIslands]");
    if (!mDiagram)
        return;
    const size_t n = mPoints.size();
    for (const VoronoiCell& cell : mDiagram->vd.cells())
    {
        const uint32_t i = static_cast<uint32_t>(cell.source_index());
        if (i >= n)
            continue;
        NodeData* ni = mPoints[i].pData;
        if (!ni || !ni->cell)
        {
            StandardError("[!]\t points[idx].pData == NULL || points[idx].pData->cell == NULL");
            continue;
        }
        // Cells of type 1 or 3 are not walked, and the same test on the neighbour below leaves the
        // edges towards them undrawn.
        if (ni->type == 1 || ni->type == 3)
            continue;
        const VoronoiEdge* start = cell.incident_edge();
        if (!start)
        {
            StandardError("[!]\t edge == NULL");
            continue;
        }
        const VoronoiEdge* e = start;
        do
        {
            // The twin is the same edge seen from the other cell, so its cell is the neighbour. An
            // index without a node is not skipped: joined stays false, and the edge gets a wall
            // unless this cell's siteFlags has bit 2.
            const uint32_t j = static_cast<uint32_t>(e->twin()->cell()->source_index());
            if (j == i)
                StandardError("Hmm same index");
            const NodeData* nj = SiteNode(j);
            const bool site = nj != nullptr;
            if (!(site && (nj->type == 1 || nj->type == 3)))
            {
                bool joined = false;
                if (site)
                {
                    joined = Linked(i, j);
                    const bool kin = Kin(i, j);
                    // The tests run in order and later ones overrule earlier ones. Linked sites
                    // with an edge of length 3 lose the join unless they are kin. Kin without a
                    // link are joined only when neither is of type 4. A distance of 45 ends in no
                    // join whatever came before.
                    if (joined)
                        joined = EdgeLength(*e) > kShortEdge || kin;
                    if (ni->type != 4 && nj->type != 4)
                        joined = joined || kin;
                    if (SiteDistance(i, j) > kJoinDistance)
                        joined = false;
                }
                // Type 5 is walled on every such edge, even where the sites are linked.
                // ForceConnectivity draws the lines along its links.
                if (ni->type == 5 || (site && nj->type == 5))
                    DrawVoronoiEdge(grid, *e, mImpassable);
                else if (!joined && !(ni->siteFlags & 2))
                    DrawVoronoiEdge(grid, *e, mImpassable);
                else
                    ni->island = 1;
            }
            e = e->next();
        } while (e && e != start);
    }
}

// Keeps the graph edges whose two ends are land, meaning type 0, 4 or 5 with a tile other than -1.
// With all unset, an edge must also lie within one landmass or have bit 2 of siteFlags on either
// end.
std::vector<NodeEdge> BoostMap::LandmassEdges(bool all) const
{
    std::vector<NodeEdge> kept;
    for (NodeEdge& e : GetEdges())
    {
        const NodeData* a = e.first.pData;
        const NodeData* b = e.second.pData;
        const auto land = [](const NodeData* d) {
            return d->tile != -1 && (d->type == 0 || d->type == 4 || d->type == 5);
        };
        if (!a || !b || !land(a) || !land(b))
            continue;
        if (all || (a->landmass && a->landmass == b->landmass) || (a->siteFlags & 2) || (b->siteFlags & 2))
            kept.push_back(std::move(e));
    }
    return kept;
}

void BoostMap::Flood(const VoronoiCell& first, std::map<std::string, std::vector<NodeData*>>& regions)
{
    // Depth first in the order a recursive walk would take, on a stack of
    // its own so that a long chain of sites cannot exhaust the thread's.
    struct Frame
    {
        const VoronoiCell* cell;
        const VoronoiEdge* edge; // the next edge to look at; null once done
    };
    const size_t n = mPoints.size();
    // Marks the node when it is pushed, not when it is finished, so a cell reached from several
    // sides gets on the stack once. The node must not be null.
    const auto enter = [&](const VoronoiCell& cell, std::vector<Frame>& stack) {
        NodeData* node = mPoints[cell.source_index()].pData;
        if (node->landmassVisited)
            return;
        node->landmassVisited = 1;
        regions[RegionKey(mPoints[cell.source_index()].name)].push_back(node);
        stack.push_back(Frame{&cell, cell.incident_edge()});
    };
    std::vector<Frame> stack;
    enter(first, stack);
    while (!stack.empty())
    {
        Frame& top = stack.back();
        const VoronoiEdge* e = top.edge;
        if (!e)
        {
            stack.pop_back();
            continue;
        }
        const VoronoiEdge* next = e->next();
        // The next edge is stored before anything is pushed, because a push can move the frames.
        // Coming back to the first edge stores null, which pops the frame on its next turn.
        top.edge = next == top.cell->incident_edge() ? nullptr : next;
        const uint32_t i = static_cast<uint32_t>(top.cell->source_index());
        const VoronoiCell& across = *e->twin()->cell();
        const uint32_t j = static_cast<uint32_t>(across.source_index());
        if (j == i)
            StandardError("Hmm same index");
        NodeData* ni = mPoints[i].pData;
        NodeData* nj = j < n ? mPoints[j].pData : nullptr;
        if (!nj || nj->type == 1 || nj->type == 3)
            continue;
        const bool linked = Linked(i, j);
        if (!linked && nj->type == 5)
            continue;
        const bool kin = Kin(i, j);
        const double length = EdgeLength(*e);
        // Kin pass at any length or distance. Others need an edge of at least 4 and sites no more
        // than 40 apart, so an edge of 10 at distance 30 passes and one of 3 does not, even when
        // linked.
        if ((length < kShortEdge && !kin) || (length >= kShortEdge && SiteDistance(i, j) > kJoinDistance && !kin))
            continue;
        // The link is noted even when the neighbour is already visited or will not be entered.
        // Going on into it asks for more, namely a graph link or kinship.
        ni->landmassLinks.push_back(NodeLink{1, nj});
        if (!nj->landmassVisited && (linked || kin))
            enter(across, stack); // may move the stack: top is not used again
    }
}

// Resets all cells first and floods afterwards. The two loops cannot be joined, because a flood
// runs into cells that come later in the list and needs their visited marks already set.
void BoostMap::GenerateLandmasses()
{
    StandardError("[GenerateLandmasses]");
    if (!mDiagram)
        return;
    const size_t n = mPoints.size();
    std::vector<const VoronoiCell*> candidates;
    for (const VoronoiCell& cell : mDiagram->vd.cells())
    {
        if (cell.source_index() >= n)
            continue;
        NodeData* node = mPoints[cell.source_index()].pData;
        if (!node || !node->cell)
        {
            StandardError("[!]\t points[idx].pData == NULL || points[idx].pData->cell == NULL");
            continue;
        }
        node->landmassLinks.clear();
        // Marking a node as visited up front keeps Flood from entering it, which is how cells of
        // type 1 or 3 and children of a type 1 parent stay out of the landmasses.
        if (node->type == 3 || node->type == 1 || (node->parent && node->parent->type == 1))
            node->landmassVisited = 1;
        else
        {
            node->landmassVisited = 0;
            candidates.push_back(&cell);
        }
    }
    for (const VoronoiCell* cell : candidates)
    {
        std::map<std::string, std::vector<NodeData*>> regions;
        Flood(*cell, regions);
        // An earlier flood already took this candidate, so it adds nothing.
        if (regions.empty())
            continue;
        // A landmass that one of the nodes already holds is used again. If several are found, the
        // last in key order wins.
        Landmass* landmass = nullptr;
        for (const auto& [key, list] : regions)
            for (NodeData* node : list)
                if (node->landmass)
                    landmass = node->landmass;
        if (!landmass)
        {
            mLandmasses.push_back(std::make_unique<Landmass>());
            landmass = mLandmasses.back().get();
        }
        for (const auto& [key, list] : regions)
            for (NodeData* node : list)
            {
                landmass->regions[key].push_back(node);
                node->landmass = landmass;
            }
    }
}

// Folds the landmass at one end of each link into that at the other. Nodes are pointed at the
// survivor at once, so after A takes B, a link from a B node to C adds C to A. With all unset,
// links inside one landmass are skipped below, which leaves only those with bit 2 to merge.
void BoostMap::MergeConnectedLandmasses(bool all)
{
    fprintf(stderr, "[MergeConnectedLandmasses] %d\n", all ? 1 : 0);
    fflush(stderr);
    // Absorbed landmasses are only noted here and destroyed after the loop, since later links may
    // still compare their addresses.
    std::set<const Landmass*> merged;
    for (const NodeEdge& link : LandmassEdges(all))
    {
        Landmass* a = link.first.pData->landmass;
        Landmass* b = link.second.pData->landmass;
        if (!a || !b || a == b || merged.count(b))
            continue;
        const bool swapped = merged.count(a) != 0;
        if (swapped)
            std::swap(a, b);
        // The map is sorted and the empty string sorts before every other key, so looking at the
        // first entry is enough.
        if (!b->regions.empty() && b->regions.begin()->first.empty())
        {
            // A landmass under an empty region key stays one of its own.
            StandardError("\tBLANK AREA?");
            continue;
        }
        for (const auto& [key, list] : b->regions)
        {
            for (NodeData* node : list)
                node->landmass = a;
            std::vector<NodeData*>& into = a->regions[key];
            into.insert(into.end(), list.begin(), list.end());
        }
        if (!swapped)
            merged.insert(b);
    }
    if (merged.empty())
        return;
    // Nothing may keep pointing at a landmass that goes.
    for (const auto& [name, node] : mNodes)
        if (merged.count(node->landmass))
            node->landmass = nullptr;
    std::erase_if(mLandmasses, [&](const std::unique_ptr<Landmass>& l) { return merged.count(l.get()) != 0; });
}

void BoostMap::ForceConnectivity(TileGrid& grid, uint8_t connectType)
{
    StandardError("[ForceConnectivity]");
    for (const NodeEdge& link : LandmassEdges(true))
    {
        const NodeData& a = *link.first.pData;
        const NodeData& b = *link.second.pData;
        const float px = link.first.x, py = link.first.y, qx = link.second.x, qy = link.second.y;
        // The bits of both ends are put together, so one end may bring 4 and the other 2.
        const uint32_t flags = a.siteFlags | b.siteFlags;
        if ((flags & 4) && (flags & 2))
        {
            static constexpr float kShift[5][2] = {{0, 0}, {1, 0}, {-1, 0}, {0, 1}, {0, -1}};
            for (const auto& s : kShift)
                DrawLineOverImpassable(grid, px + s[0], py + s[1], qx + s[0], qy + s[1], connectType);
        }
        if (a.type == 5 || b.type == 5)
        {
            // The walled end's own value.
            const uint8_t t = DrawingType(a.type == 5 ? a.tile : b.tile);
            static constexpr float kShift[3][2] = {{0, 0}, {1, 0}, {0, 1}};
            for (const auto& s : kShift)
                DrawLine(grid, px + s[0], py + s[1], qx + s[0], qy + s[1], t, false, true);
        }
    }
    // This covers type 5 sites whether or not a link leads to them.
    for (const SitePoint& p : mPoints)
        if (p.pData && p.pData->type == 5)
            DrawRoadPoints(grid, *p.pData, DrawingType(p.pData->tile));
}

// Each road is drawn as three strokes, in place and shifted by one along x and along y. A list of
// fewer than two points draws nothing.
void BoostMap::DrawRoadPoints(TileGrid& grid, const NodeData& node, uint8_t type) const
{
    static constexpr float kShift[3][2] = {{0, 0}, {1, 0}, {0, 1}};
    for (const Road& road : RoadPointLists(node))
        for (size_t k = 1; k < road.size(); ++k)
            for (const auto& s : kShift)
                DrawLine(grid, road[k - 1].first + s[0], road[k - 1].second + s[1], road[k].first + s[0],
                         road[k].second + s[1], type, false, true);
}
