#pragma once

// The generated tile map's site work: painting the sites into it, free and
// reserved tiles for content, the cut between islands, land cut off from the
// start, and the hand-over strings with their navigation grid.

#include "maplib/boostmap/boostmap.h"
#include "worldgenlib/tilepasses.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

class TileGrid;

// Fills the map with the impassable type and paints every child site that is
// not blank or random with its tile value, recording its region key (the
// set's own text) in the site grid. The set is emptied first.
void RasteriseSites(const BoostMap& map, TileGrid& grid, SiteGrid& sites, std::set<std::string>& names);

struct ReserveRequest
{
    float radius = 0.0f;
    float margin = 0.0f; // below 0 counts as 0
    std::vector<uint32_t> tiles;
    uint8_t acceptAny = 0;
    uint8_t ignoreMask = 0;
    bool centre = false;
    uint8_t impassable = 1;
};
// Looks through the shuffled candidates for one whose square of radius plus
// margin lies inside the map and is free, then reserves the square of the
// radius alone (writing the tile list over it) and gives its corner or
// middle. The radius and margin must be finite.
bool ReserveSquare(TileGrid& grid, std::vector<PolyPoint> candidates, const ReserveRequest& request, int32_t& outX,
                   int32_t& outY);

// Cuts the map where tiles of different islands touch (also diagonally).
// Answers the number of tiles it turned impassable; false when the site
// grid is not the map's size.
bool DeleteSpecifiedTiles(TileGrid& grid, const SiteGrid& sites, const std::map<std::string, std::string>& islands,
                          uint32_t& deleted);

struct FreeTile
{
    int32_t x, y, type;
};
// The shuffled points whose tiles are free for content (inside the world,
// neither reserved nor walled, not type 1 or 255); a tile with the edge mark
// reports type 2.
std::vector<FreeTile> PushFreeTiles(const TileGrid& grid, int32_t worldWidth, int32_t worldHeight,
                                    std::vector<PolyPoint> points);

// Land (types 2 to 127) not reached by an 8-neighbour flood from the start
// becomes type 1; answers how many tiles changed. Moves the thread's random
// generator on by one draw per tile, as a work grid made of fresh tiles would.
uint32_t DetectDisconnect(TileGrid& grid, float startX, float startY);

// Rasterises the generator's roads into the grid through a road builder:
// tile points become world points (tiles of 4 units, the map centred on the
// origin) rounded down to a tenth.
void DrawRoads(BoostMap& map, TileGrid& grid, int32_t iterations, const float values[5], bool all);

// The single-tile specks of land walled in on four sides, and of blockers
// surrounded by land, take their left neighbour's type.
void CleanSpecks(TileGrid& grid);

// One entry of the site list behind the navigation grid.
struct NavSite
{
    const NodeData* node;
    uint32_t landmass;
};
// Every site of every landmass, in landmass, region-key and joining order.
std::vector<NavSite> NavigationSites(const BoostMap& map);
// The navigation grid of the map's size: per land tile of a site its site
// index and landmass, water marked as inner or shore. Site indices must be
// below 255 and landmass indices below 127.
void BuildNavigationGrid(const BoostMap& map, const TileGrid& grid, const std::vector<NavSite>& sites, TileGrid& nav);
// Per site, the 0-based indices of the sites it links to in its landmass.
std::vector<std::vector<uint32_t>> SiteAdjacency(const std::vector<NavSite>& sites);
