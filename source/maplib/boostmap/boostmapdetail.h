#pragma once

// The Boost types behind BoostMap, shared by its graph and Voronoi halves.

#include "maplib/boostmap/boostmap.h"

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/topology.hpp>
#include <boost/polygon/segment_data.hpp>
#include <boost/polygon/voronoi.hpp>
#include <boost/random/linear_congruential.hpp>

#include <map>

struct BoostMapVertex
{
    std::string name;
};

struct BoostMapLink
{
    double weight = 1.0;
};

// Out-edge lists in vectors allow parallel links; the edge list in a list
// keeps links in creation order and their descriptors stable.
using BoostMapGraphType = boost::adjacency_list<boost::vecS, boost::vecS, boost::undirectedS, BoostMapVertex,
                                                BoostMapLink, boost::no_property, boost::listS>;
using BoostMapTopology = boost::rectangle_topology<boost::minstd_rand>;

struct BoostMap::Graph
{
    BoostMapGraphType g;
    std::map<std::string, uint32_t> index;
};

struct BoostMap::Layout
{
    boost::minstd_rand random{1};
    BoostMapTopology topology;
    std::vector<BoostMapTopology::point_type> positions;
    Layout(double w, double h) : topology(random, 0.0, 0.0, w, h) {}
};

// A diagram vertex in tile units (the builder works in scaled integers).
inline PolyPoint VoronoiVertexPoint(const boost::polygon::voronoi_vertex<double>& v)
{
    return {static_cast<float>(v.x() / BoostMap::kVoronoiScale), static_cast<float>(v.y() / BoostMap::kVoronoiScale)};
}

struct BoostMap::Diagram
{
    boost::polygon::voronoi_diagram<double> vd;
    // The diagram's cell of each site, by site index (null when the builder
    // merged the site into another at the same point).
    std::vector<const VoronoiCell*> cellOfSite;
};
