/*
 * Builds a graph of named vertices beside a set of named records and turns it into Voronoi sites:
 * a random layout scatters the vertices, a spring layout evens out the distances between linked
 * ones, and the positions are copied into the site list. Graph vertex, layout position and site
 * share one index, which GetEdges relies on. Sites and records point at one another, so the
 * records' pointers are renewed when the list is rebuilt or grows. A random layout must precede a
 * spring layout, because it makes the store that the springs move. GenerateVoronoiMap runs the
 * whole sequence and ends with a cell check.
 */
#include "maplib/boostmap/boostmap.h"

#include "maplib/astarsearch.h"
#include "systemlib/random.h"

// GCC takes the all-pairs search's optional edge iterators, inlined from
// these headers, for uninitialised: a false alarm inside the library.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include "maplib/boostmap/boostmapdetail.h"

#include <boost/graph/johnson_all_pairs_shortest.hpp>
#include <boost/graph/kamada_kawai_spring_layout.hpp>
#include <boost/graph/random_layout.hpp>
#pragma GCC diagnostic pop

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace
{
void StandardError(const std::string& line)
{
    fprintf(stderr, "%s\n", line.c_str());
    fflush(stderr);
}

using Vertex = BoostMapGraphType::vertex_descriptor;

// A truncated extent plus twice the margin, held below 2^31 so that no
// far-flung site or margin wraps it.
uint32_t Extent(double span, uint32_t margin)
{
    // A span of 36.7 with a margin of 8 gives 36 + 16 = 52. The doubling is done in floating
    // point, so a large margin cannot wrap in 32 bits.
    const double v = std::trunc(std::isfinite(span) ? span : 0.0) + 2.0 * margin;
    return static_cast<uint32_t>(std::clamp(v, 0.0, 2147483647.0));
}

// The spring layout's stop rule: at most 100 outer rounds, or the largest
// gradient changing by less than 0.001 between outer checks; each vertex's
// inner loop ends at a gradient below 0.001 or after 101 steps.
struct SpringDone
{
    double last = 0.0;
    int rounds = 0;
    int steps = 0;
    // A pointer, so copies of this functor ask the same test; null or an empty test means no early
    // stop.
    const std::function<bool()>* stop = nullptr;

    bool operator()(double delta, Vertex, const BoostMapGraphType&, bool global)
    {
        if (global)
        {
            // The next inner loop starts its step count afresh.
            steps = 0;
            // Asking the stop test here lets a long run end between outer rounds. The layout then
            // finishes as if settled, with the positions reached so far.
            if (rounds++ >= 100 || (stop && *stop && (*stop)()))
                return true;
            // The first check compares with 0, so a starting gradient of 0.0004 already counts as
            // settled.
            const bool settled = std::fabs(delta - last) < 0.001;
            last = delta;
            return settled;
        }
        return delta < 0.001 || ++steps > 100;
    }
};

// The graph search's domain: vertices, steps of the shortest-path lengths.
struct GraphDomain
{
    using Key = uint32_t;
    const BoostMapGraphType* g;
    const std::vector<std::vector<double>>* lengths;
    uint32_t start, goal;

    Key StartKey() const { return start; }
    Key GoalKey() const { return goal; }
    // The table already holds the true remaining length, so the search is drawn along a shortest
    // path instead of spreading out.
    float Heuristic(Key k) const { return static_cast<float>((*lengths)[k][goal]); }
    void GetNeighbours(Key k, std::vector<AStarNeighbour<Key>>& out) const
    {
        for (auto [e, end] = boost::out_edges(k, *g); e != end; ++e)
        {
            const auto t = static_cast<uint32_t>(boost::target(*e, *g));
            out.push_back({static_cast<float>((*lengths)[k][t]), t});
        }
    }
};
} // namespace

// The bounds are ordered even for a negative size: a width of -50 gives the x range -50 to 0.
// Border segments and the layout store do not exist until SetWorldSize.
BoostMap::BoostMap(double width, double height) : mWidth(width), mHeight(height), mGraph(std::make_unique<Graph>())
{
    mXMin = std::min(0.0, width);
    mXMax = std::max(0.0, width);
    mYMin = std::min(0.0, height);
    mYMax = std::max(0.0, height);
    mBorder.colour[3] = 255;
    mBorder.value = 1;
}

// Defined here because Graph, Layout and Diagram are only declared in the public header, and
// unique_ptr needs the complete types to delete them.
BoostMap::~BoostMap() = default;

NodeData* BoostMap::AddChild(const std::string& name, const std::string& parent, int32_t tile, const uint8_t colour[4],
                             int32_t type)
{
    // An unknown parent name gives null, which makes the record a top-level one.
    NodeData* parentNode = FindNode(parent);
    std::unique_ptr<NodeData>& slot = mNodes[name];
    if (!slot)
        slot = std::make_unique<NodeData>();
    else
        *slot = NodeData();
    // A record made its own parent would loop every walk up the tree.
    slot->parent = parentNode == slot.get() ? nullptr : parentNode;
    slot->tile = tile;
    std::copy(colour, colour + 4, slot->colour);
    slot->type = type;
    slot->value = 1;
    // The site of this name, if laid out already, stays this record's.
    for (SitePoint& p : mPoints)
        if (p.name == name)
        {
            // The reset above cleared the record's site pointer, so the two are joined again here.
            p.pData = slot.get();
            slot->site = &p;
        }
    return slot.get();
}

NodeData* BoostMap::FindNode(const std::string& name) const
{
    const auto it = mNodes.find(name);
    return it == mNodes.end() ? nullptr : it->second.get();
}

// Names map to vertex numbers, which are positions in a vector. Removing a vertex would renumber
// the later ones and spoil the index, so the other methods only clear a vertex's links.
bool BoostMap::Vertex(const std::string& name, uint32_t& vertex)
{
    const auto it = mGraph->index.find(name);
    if (it != mGraph->index.end())
    {
        vertex = it->second;
        return true;
    }
    // Tested after the lookup, so names that already have a vertex still resolve when the graph is
    // full.
    if (boost::num_vertices(mGraph->g) >= kMaxVertices)
        return false;
    vertex = static_cast<uint32_t>(boost::add_vertex(BoostMapVertex{name}, mGraph->g));
    mGraph->index.emplace(name, vertex);
    return true;
}

bool BoostMap::HasVertex(const std::string& name) const
{
    return mGraph->index.count(name) != 0;
}

uint32_t BoostMap::VertexCount() const
{
    return static_cast<uint32_t>(boost::num_vertices(mGraph->g));
}

uint32_t BoostMap::LinkCount() const
{
    return static_cast<uint32_t>(boost::num_edges(mGraph->g));
}

// b is looked up first, so on an empty graph AddLink("A", "B") makes B vertex 0 and A vertex 1;
// layouts follow that numbering. Adding the same pair again makes a parallel link.
bool BoostMap::AddLink(const std::string& a, const std::string& b)
{
    uint32_t vb, va;
    if (!Vertex(b, vb) || !Vertex(a, va))
        return false;
    boost::add_edge(va, vb, BoostMapLink{1.0}, mGraph->g);
    return true;
}

// Links made by AddLink weigh 1.0, so the lengths count steps: in a chain A-B-C the entry from A
// to C is 2. At kMaxVertices the table takes 2000 x 2000 doubles, 32 million bytes.
std::vector<std::vector<double>> BoostMap::AllPairsLengths() const
{
    const size_t n = boost::num_vertices(mGraph->g);
    std::vector<std::vector<double>> d(n, std::vector<double>(n, 0.0));
    if (n > 0)
        boost::johnson_all_pairs_shortest_paths(mGraph->g, d, boost::weight_map(get(&BoostMapLink::weight, mGraph->g)));
    return d;
}

std::vector<uint32_t> BoostMap::GraphSearch(uint32_t start, uint32_t goal,
                                            const std::vector<std::vector<double>>& lengths, uint32_t budget) const
{
    GraphDomain domain{&mGraph->g, &lengths, start, goal};
    AStarSearch<GraphDomain> search;
    search.Start(domain);
    // The whole budget goes into one call; a search still unfinished after it is reported like a
    // missing path.
    search.Step(budget);
    if (search.GetState() != ASTAR_FOUND)
        return {};
    return search.GetResult();
}

// Names match by substring, and start is tested first. With vertices A:1, A:2, B:1 and the ends
// "A" and "B", s goes from 0 to 1, then g becomes 2 and the walk stops. One end may have been
// written even when the result is false.
bool BoostMap::FindNamedEnds(const std::string& start, const std::string& goal, uint32_t& s, uint32_t& g) const
{
    bool haveStart = false, haveGoal = false;
    const uint32_t n = VertexCount();
    for (uint32_t v = 0; v < n && !(haveStart && haveGoal); ++v)
    {
        const std::string& name = mGraph->g[v].name;
        if (name.find(start) != std::string::npos)
        {
            s = v;
            haveStart = true;
        }
        else if (name.find(goal) != std::string::npos)
        {
            g = v;
            haveGoal = true;
        }
    }
    return haveStart && haveGoal;
}

// Removes one direct link, or, when there is none, cuts a connection that runs through a single
// vertex between the two. Names without a vertex get one on the way. The result is false only when
// the graph is full, so true does not prove that a link was removed.
bool BoostMap::RemoveLink(const std::string& a, const std::string& b)
{
    uint32_t vb, va;
    if (!Vertex(b, vb) || !Vertex(a, va))
        return false;
    // One link by its descriptor: remove_edge(u, v) would take every
    // parallel link at once.
    const auto [e, found] = boost::edge(va, vb, mGraph->g);
    if (found)
    {
        boost::remove_edge(e, mGraph->g);
        return true;
    }
    // Computed after the Vertex calls, which may have grown the graph, so the table covers the
    // vertices just made.
    const std::vector<std::vector<double>> lengths = AllPairsLengths();
    uint32_t s = 0, g = 0;
    if (!FindNamedEnds(a, b, s, g))
        return true;
    const std::vector<uint32_t> path = GraphSearch(s, g, lengths, 1000);
    // Three vertices mean goal, middle, start: for A-X-B the path is B, X, A, and X loses its
    // links to other vertices as well.
    if (path.size() == 3)
        boost::clear_vertex(path[1], mGraph->g);
    return true;
}

bool BoostMap::ClearNodeLinks(const std::string& name)
{
    uint32_t v;
    if (!Vertex(name, v))
        return false;
    boost::clear_vertex(v, mGraph->g);
    return true;
}

// Each border side starts where the last one ended, closing the ring. The site list is left alone,
// but the layout store is scattered anew, so its positions no longer match the sites afterwards.
void BoostMap::SetWorldSize(uint32_t w, uint32_t h)
{
    mWidth = w;
    mHeight = h;
    mSegments.clear();
    mSegments.push_back({0, 0, mWidth, 0});
    mSegments.push_back({mWidth, 0, mWidth, mHeight});
    mSegments.push_back({mWidth, mHeight, 0, mHeight});
    mSegments.push_back({0, mHeight, 0, 0});
    mXMin = std::min(0.0, mWidth);
    mXMax = std::max(0.0, mWidth);
    mYMin = std::min(0.0, mHeight);
    mYMax = std::max(0.0, mHeight);
    RandomLayout();
}

// The new store's generator starts from the same seed, so the same world size and vertex count
// give the same positions. Only the store changes; sites follow at the next SpringLayout.
void BoostMap::RandomLayout()
{
    mLayout = std::make_unique<Layout>(mWidth, mHeight);
    mLayout->positions.resize(boost::num_vertices(mGraph->g));
    boost::random_graph_layout(
        mGraph->g, boost::make_iterator_property_map(mLayout->positions.begin(), get(boost::vertex_index, mGraph->g)),
        mLayout->topology);
}

bool BoostMap::LayoutPosition(uint32_t vertex, double& x, double& y) const
{
    if (!mLayout || vertex >= mLayout->positions.size())
        return false;
    x = mLayout->positions[vertex][0];
    y = mLayout->positions[vertex][1];
    return true;
}

// Moves the stored positions, then rebuilds the site list from them. With an edge length of 10 and
// links of weight 1.0, sites two links apart aim at a distance of 20. The list is rebuilt even
// when the springs fail, from the positions as they stand.
bool BoostMap::SpringLayout()
{
    if (!mLayout)
    {
        StandardError("position_map == NULL: kamada_kawai_spring_layout will fail");
        return false;
    }
    const size_t n = boost::num_vertices(mGraph->g);
    // Vertices made after the last random layout get their working
    // positions from the same rectangle instead of being read past the end.
    while (mLayout->positions.size() < n)
        mLayout->positions.push_back(mLayout->topology.random_point());
    bool moved = true;
    if (n >= 2)
    {
        SpringDone done;
        done.stop = &mStop;
        moved = boost::kamada_kawai_spring_layout(
            mGraph->g,
            boost::make_iterator_property_map(mLayout->positions.begin(), get(boost::vertex_index, mGraph->g)),
            get(&BoostMapLink::weight, mGraph->g), mLayout->topology, boost::edge_length(10.0), done, 1.0);
        if (!moved)
            StandardError("kamada_kawai_spring_layout failed");
    }
    // The builder's inputs mirror the old sites, so they go too; BuildDiagram fills them again.
    mPoints.clear();
    mInputPoints.clear();
    mPoints.reserve(n);
    // Site v must stay vertex v. A vertex without a record still gets a site, with a null pData,
    // to keep the numbering.
    for (size_t v = 0; v < n; ++v)
    {
        const std::string& name = mGraph->g[v].name;
        mPoints.push_back(SitePoint{static_cast<float>(mLayout->positions[v][0]),
                                    static_cast<float>(mLayout->positions[v][1]), name, FindNode(name)});
    }
    RepointSites();
    return moved;
}

// Growing or refilling the vector can move its elements and leave the records pointing at old
// storage, so this runs after either.
void BoostMap::RepointSites()
{
    for (SitePoint& p : mPoints)
        if (p.pData)
            p.pData->site = &p;
}

// Drops the old sites, cells and polygons from the records first, so a stopped run leaves no
// outdated ones behind and the layout marked incomplete.
bool BoostMap::RunLayout(uint32_t iterations)
{
    mComplete = false;
    for (auto& [name, node] : mNodes)
    {
        node->site = nullptr;
        node->cell = nullptr;
        node->poly.clear();
    }
    printf("GenerateVoronoiMap %u: \n[", iterations);
    // The bar's room, then the cursor back after "[".
    const uint32_t shown = std::min<uint32_t>(iterations, 200);
    for (uint32_t i = 0; i < shown; ++i)
        putchar(' ');
    putchar(']');
    // One step more than the spaces, to pass the "]" as well: 100 iterations print 101 characters
    // and go back 101.
    for (uint32_t i = 0; i <= shown; ++i)
        putchar('\b');
    fflush(stdout);
    bool stopped = false;
    for (uint32_t i = 0; i < iterations; ++i)
    {
        if (ShouldStop())
        {
            stopped = true;
            break;
        }
        // Each run continues from the positions the last one left in the store. A failed run does
        // not end the loop.
        SpringLayout();
        if (i < shown)
            putchar('=');
    }
    putchar('\n');
    fflush(stdout);
    if (stopped)
        return false;
    BuildVoronoi();
    mComplete = true;
    return true;
}

// The edges hold copies of the sites, so they stay valid when the site list grows but do not
// follow later moves.
std::vector<NodeEdge> BoostMap::GetEdges() const
{
    std::vector<NodeEdge> edges;
    const size_t n = mPoints.size();
    for (auto [e, end] = boost::edges(mGraph->g); e != end; ++e)
    {
        const size_t s = boost::source(*e, mGraph->g), t = boost::target(*e, mGraph->g);
        // Vertices made after the last layout have no site yet.
        if (s < n && t < n)
            edges.push_back(NodeEdge{mPoints[s], mPoints[t], std::string()});
    }
    return edges;
}

// Gives some leaf and background sites a linked blank neighbour. It needs sites from an earlier
// layout, since degrees are counted from GetEdges.
void BoostMap::AddEmptyNodes()
{
    fprintf(stderr, "[AddEmptyNodes] ");
    fflush(stderr);
    if (!FindNode("BLANK_PARENT"))
    {
        const uint8_t none[4] = {0, 0, 0, 0};
        AddChild("BLANK_PARENT", std::string(), -1, none, 1);
    }
    NodeData* blankParent = FindNode("BLANK_PARENT");
    std::map<std::string, uint32_t> degree;
    for (const NodeEdge& e : GetEdges())
    {
        ++degree[e.first.name];
        ++degree[e.second.name];
    }
    // Fixed before the loop, so the blanks appended below get no blanks of their own.
    const size_t count = mPoints.size();
    for (size_t i = 0; i < count; ++i)
    {
        // By index: the vector grows below.
        const std::string name = mPoints[i].name;
        // Parallel links count separately, so a site joined twice to one neighbour has degree 2
        // and is no leaf.
        const auto d = degree.find(name);
        const bool leaf = d != degree.end() && d->second == 1;
        const bool background = mPoints[i].pData && mPoints[i].pData->type == 2;
        const int32_t blanks = (leaf || background) ? VornRand() % 2 : 0;
        for (int32_t k = 0; k < blanks; ++k)
        {
            const std::string blank = name + ":blank" + std::to_string(k);
            // A draw of 13 gives 13 % 5 - 2 = 1. Both offsets are drawn before the name test, so a
            // skipped blank uses up the same random numbers as a made one.
            const float x = mPoints[i].x + static_cast<float>(VornRand() % 5 - 2);
            const float y = mPoints[i].y + static_cast<float>(VornRand() % 5 - 2);
            // A name already taken would give one vertex two sites.
            if (FindNode(blank) || HasVertex(blank))
                continue;
            uint32_t v;
            // The vertex comes first, so a full graph leaves no record without one.
            if (!Vertex(blank, v))
                continue;
            auto record = std::make_unique<NodeData>();
            record->tile = -1;
            record->parent = blankParent;
            record->type = 1;
            record->value = 1;
            NodeData* node = record.get();
            mNodes[blank] = std::move(record);
            // The new site lands at index v as long as the list covered the graph's vertices
            // before.
            mPoints.push_back(SitePoint{x, y, blank, node});
            AddLink(name, blank);
        }
    }
    RepointSites();
}

// Measures the spread of the sites, not the world; without sites only the margins count.
uint32_t BoostMap::GetExtentX(uint32_t margin) const
{
    if (mPoints.empty())
        return Extent(0.0, margin);
    const auto [lo, hi] = std::minmax_element(mPoints.begin(), mPoints.end(),
                                              [](const SitePoint& a, const SitePoint& b) { return a.x < b.x; });
    return Extent(double(hi->x) - lo->x, margin);
}

uint32_t BoostMap::GetExtentY(uint32_t margin) const
{
    if (mPoints.empty())
        return Extent(0.0, margin);
    const auto [lo, hi] = std::minmax_element(mPoints.begin(), mPoints.end(),
                                              [](const SitePoint& a, const SitePoint& b) { return a.y < b.y; });
    return Extent(double(hi->y) - lo->y, margin);
}

// Scales about the origin, then moves the middle of the sites' box to the middle of the world:
// sites from x 10 to 30 in a world of 0 to 100 shift by 30. The layout store is not changed, so a
// later SpringLayout replaces these positions.
void BoostMap::ScaleAndCentre(float sx, float sy)
{
    if (!mPoints.empty())
    {
        float minX = std::numeric_limits<float>::max(), maxX = -minX, minY = minX, maxY = -minX;
        for (SitePoint& p : mPoints)
        {
            p.x *= sx;
            p.y *= sy;
            minX = std::min(minX, p.x);
            maxX = std::max(maxX, p.x);
            minY = std::min(minY, p.y);
            maxY = std::max(maxY, p.y);
        }
        const float dx = static_cast<float>(mXMin + (mXMax - mXMin) * 0.5) - (minX + (maxX - minX) * 0.5f);
        const float dy = static_cast<float>(mYMin + (mYMax - mYMin) * 0.5) - (minY + (maxY - minY) * 0.5f);
        if (dx != 0.0f || dy != 0.0f)
            for (SitePoint& p : mPoints)
            {
                p.x += dx;
                p.y += dy;
            }
    }
    BuildVoronoi();
}

// A layout store must exist already, from RandomLayout or SetWorldSize. The single first run gives
// AddEmptyNodes its sites and edges; the second scatter then places the blanks with the rest for
// the 100 runs.
bool BoostMap::GenerateVoronoiMap(uint32_t margin)
{
    if (!RunLayout(1))
        return false;
    AddEmptyNodes();
    RandomLayout();
    BuildVoronoi();
    if (!RunLayout(100))
        return false;
    // The square world of the padded extent, within the engine's ceiling.
    const uint32_t size = std::clamp<uint32_t>(std::max(GetExtentY(margin), GetExtentX(margin)), 1, kMaxWorldSide);
    // Extents of 300 and 420 give a world of 420 by 420, and 3000 is held to 2048. The size must
    // be set before the centring, which reads the new bounds and rebuilds the cells against the
    // new border.
    SetWorldSize(size, size);
    ScaleAndCentre(1.0f, 1.0f);
    return CheckForValidCells();
}
