#pragma once

// The map generator: a graph of named areas that a generation script builds,
// laid out by a random and a spring layout into sites of the world
// rectangle, each site then given its Voronoi cell (polygon, centroid and
// neighbours, the world border counting as one neighbour). Used by one
// thread at a time (the generation job's); it keeps no static state.

#include "maplib/boostmap/polygon.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace boost::polygon
{
template <typename T>
class voronoi_cell;
template <typename T>
class voronoi_edge;
} // namespace boost::polygon

class TileGrid;
struct NodeData;
struct Landmass;
using VoronoiCell = boost::polygon::voronoi_cell<double>;
using VoronoiEdge = boost::polygon::voronoi_edge<double>;
// A road or a tile point list: points in tile units.
using Road = std::vector<PolyPoint>;

struct SitePoint
{
    float x = 0.0f, y = 0.0f;
    std::string name;
    NodeData* pData = nullptr;
};

struct NodeLink
{
    uint32_t one = 1;
    NodeData* node = nullptr;
};

struct NodeData
{
    int32_t tile = 0; // -1 stands for the impassable type
    uint8_t colour[4] = {};
    Polygon poly;
    uint8_t island = 0, landmassVisited = 0;
    NodeData* parent = nullptr;
    SitePoint* site = nullptr;
    const VoronoiCell* cell = nullptr;
    Landmass* landmass = nullptr;
    uint32_t value = 1;
    int32_t type = 0; // 0 ordinary, 1 blank, 2 background, 3 random, 4 blocker
    uint32_t siteFlags = 0;
    uint8_t forceDisconnected = 0;
    std::vector<NodeLink> landmassLinks;
    std::vector<NodeLink> neighbours;
    float centroidX = 0.0f, centroidY = 0.0f;

    // Kinship through parent records (a null parent is the top level).
    bool IsParentOf(const NodeData* b) const { return b && b->parent == this; }
    bool IsGrandparentOf(const NodeData* b) const { return b && b->parent && b->parent->parent == this; }
    bool IsAuntOf(const NodeData* b) const { return b && b->parent && b->parent->parent == parent; }
    bool IsCousinOf(const NodeData* b) const
    {
        return b && parent && b->parent && parent->parent && parent->parent == b->parent->parent;
    }
};

// Whether two records may share land: never when either is forced apart,
// else siblings (top-level nodes included), parent and child, grandparent,
// aunt or cousin.
bool CanConnect(const NodeData* a, const NodeData* b);

// Sites grouped by region key (the text of a site name before its first
// ":"), each list in the order the sites joined.
struct Landmass
{
    std::map<std::string, std::vector<NodeData*>> regions;
    std::vector<NodeData*> others;
};

// The region key of a site name.
std::string RegionKey(const std::string& name);

struct NodeEdge
{
    SitePoint first, second;
    std::string label;
};

class BoostMap
{
public:
    // Whether the generation must stop (tested between spring runs); may be
    // empty.
    using StopTest = std::function<bool()>;
    // The most vertices a graph may have: the spring layout keeps three
    // matrices of vertices squared doubles.
    static constexpr uint32_t kMaxVertices = 2000;
    // The largest world side GenerateVoronoiMap makes (the tile map's).
    static constexpr uint32_t kMaxWorldSide = 2048;

    BoostMap(double width, double height);
    ~BoostMap();
    BoostMap(const BoostMap&) = delete;
    BoostMap& operator=(const BoostMap&) = delete;

    void SetStopTest(StopTest stop) { mStop = std::move(stop); }
    const StopTest& GetStopTest() const { return mStop; }

    // A record under `name`; an earlier record of that name is reset in
    // place, so that nothing keeps pointing at a freed one.
    NodeData* AddChild(const std::string& name, const std::string& parent, int32_t tile, const uint8_t colour[4],
                       int32_t type);
    // The record of that name, or null; nothing is inserted.
    NodeData* FindNode(const std::string& name) const;
    // The vertex of that name, made when there is none; false (nothing made)
    // when the graph is full.
    bool Vertex(const std::string& name, uint32_t& vertex);
    bool HasVertex(const std::string& name) const;
    uint32_t VertexCount() const;
    uint32_t LinkCount() const;
    // False when the graph is full.
    bool AddLink(const std::string& a, const std::string& b);
    bool RemoveLink(const std::string& a, const std::string& b);
    bool ClearNodeLinks(const std::string& name);

    void SetWorldSize(uint32_t w, uint32_t h);
    int32_t GetWorldWidth() const { return static_cast<int32_t>(mWidth); }
    int32_t GetWorldHeight() const { return static_cast<int32_t>(mHeight); }
    void SetImpassibleTileType(uint8_t type) { mImpassable = type; }
    uint8_t GetImpassibleTileType() const { return mImpassable; }

    void RandomLayout();
    // False when the run could not move anything (no layout store, a graph
    // that is not connected).
    bool SpringLayout();
    // False when the stop test ended it early.
    bool RunLayout(uint32_t iterations);
    void AddEmptyNodes();
    void ScaleAndCentre(float sx, float sy);
    uint32_t GetExtentX(uint32_t margin) const;
    uint32_t GetExtentY(uint32_t margin) const;
    std::vector<NodeEdge> GetEdges() const;
    // The whole of the script's GenerateVoronoiMap: layouts, blanks, the
    // square world of the padded extent and the cell check.
    bool GenerateVoronoiMap(uint32_t margin);

    void BuildVoronoi();
    // The diagram alone, from the sites and the border (no cell is walked:
    // the records keep no cell or polygon until BuildVoronoi).
    void BuildDiagram();
    Polygon GetCellPolygon(const std::string& name) const;
    bool CheckForValidCells() const;
    std::vector<const SitePoint*> GetChildrenForSite(const std::string& name) const;
    bool LayoutComplete() const { return mComplete; }

    // Landmasses and connectivity over the Voronoi cells. Kin: whether the
    // sites of points i and j are related through the graph.
    bool Linked(uint32_t a, uint32_t b) const;
    bool Kin(uint32_t i, uint32_t j) const;
    // Walls of impassable tiles along every cell edge between sites that
    // must not be joined.
    void SeparateIslands(TileGrid& grid);
    // Three tiles thick along the edge's points.
    void DrawVoronoiEdge(TileGrid& grid, const VoronoiEdge& edge, uint8_t type) const;
    std::vector<NodeEdge> LandmassEdges(bool all) const;
    void GenerateLandmasses();
    void MergeConnectedLandmasses(bool all);
    // Connections of linked landmasses and of walled sites drawn into the
    // grid (the edge and border passes are the caller's).
    void ForceConnectivity(TileGrid& grid, uint8_t connectType);
    void DrawRoadPoints(TileGrid& grid, const NodeData& node, uint8_t type) const;
    const std::vector<std::unique_ptr<Landmass>>& Landmasses() const { return mLandmasses; }

    // Roads: the points of cell c's ring up to its edge shared with d.
    bool EdgePointsBetween(const VoronoiCell* c, const VoronoiCell* d, uint32_t mode, Road& out) const;
    // The points node n's road-point mode gives towards neighbour m.
    void ModePoints(const NodeData& n, const NodeData& m, Road& out) const;
    std::vector<Road> RoadPointLists(const NodeData& n) const;
    // Made once, then the same roads whatever the argument.
    std::vector<Road> GetRoads(bool all);

    // Tile points of a site: its cell cut down to a disc of radius 20 round
    // the site, inside the world, x-major.
    Road GetSitePoints(const NodeData& node) const;
    // Shuffled site points that are free tiles of the map (any point when
    // there is no map), at most count of them.
    Road GetRandomPointsForSite(const TileGrid* map, int64_t count, const NodeData& node) const;
    // The vertex (point index) of a record's site, false when it has none.
    bool PointIndex(const NodeData& node, uint32_t& index) const;

    // All-pairs shortest-path lengths over the link weights (infinite
    // between parts that are not joined), indexed [from][to].
    std::vector<std::vector<double>> AllPairsLengths() const;
    // The vertices a search from start to goal passes, goal first; empty
    // when there is no path within the budget.
    std::vector<uint32_t> GraphSearch(uint32_t start, uint32_t goal, const std::vector<std::vector<double>>& lengths,
                                      uint32_t budget) const;
    // Walks the vertices in order: one whose name contains `start` becomes
    // the start, else one containing `goal` the goal (later matches replace
    // earlier ones), until both are found.
    bool FindNamedEnds(const std::string& start, const std::string& goal, uint32_t& s, uint32_t& g) const;

    const std::vector<SitePoint>& Points() const { return mPoints; }
    const std::map<std::string, std::unique_ptr<NodeData>>& Nodes() const { return mNodes; }
    const NodeData& BorderNode() const { return mBorder; }
    // The layout store's working position of a vertex; false when it has none.
    bool LayoutPosition(uint32_t vertex, double& x, double& y) const;
    struct Segment
    {
        double x0, y0, x1, y1;
    };
    const std::vector<Segment>& BorderSegments() const { return mSegments; }
    double BoundsXMin() const { return mXMin; }
    double BoundsXMax() const { return mXMax; }
    double BoundsYMin() const { return mYMin; }
    double BoundsYMax() const { return mYMax; }

    // Scale of the Voronoi builder's integer input: positions are entered
    // times this power of two, so that sites closer than one unit keep
    // cells of their own.
    static constexpr double kVoronoiScale = 4096.0;

private:
    struct Graph;
    struct Layout;
    struct Diagram;

    bool ShouldStop() const { return mStop && mStop(); }
    void RepointSites();
    // The edge's points in tile units, as its cell's polygon has them.
    void EdgePoints(const VoronoiEdge& edge, std::vector<PolyPoint>& out) const;
    double EdgeLength(const VoronoiEdge& edge) const;
    double SiteDistance(uint32_t i, uint32_t j) const;
    void Flood(const VoronoiCell& start, std::map<std::string, std::vector<NodeData*>>& regions);
    // The site record of point i when it takes part in landmasses.
    NodeData* SiteNode(size_t i) const;

    double mWidth, mHeight;
    std::unique_ptr<Graph> mGraph;
    std::vector<SitePoint> mPoints;
    std::vector<std::pair<double, double>> mInputPoints;
    std::vector<Segment> mSegments;
    std::unique_ptr<Diagram> mDiagram;
    double mXMin = 0, mXMax = 0, mYMin = 0, mYMax = 0;
    std::unique_ptr<Layout> mLayout;
    std::map<std::string, std::unique_ptr<NodeData>> mNodes;
    uint8_t mImpassable = 1;
    NodeData mBorder;
    bool mComplete = false;
    StopTest mStop;
    std::vector<std::unique_ptr<Landmass>> mLandmasses;
    std::vector<Road> mRoads;
};
