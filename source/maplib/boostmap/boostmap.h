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
}

struct NodeData;
struct Landmass;
using VoronoiCell = boost::polygon::voronoi_cell<double>;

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
};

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
    Polygon GetCellPolygon(const std::string& name) const;
    bool CheckForValidCells() const;
    std::vector<const SitePoint*> GetChildrenForSite(const std::string& name) const;
    bool LayoutComplete() const { return mComplete; }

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
};
