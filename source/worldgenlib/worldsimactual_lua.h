#pragma once

// The WorldSimActual script class: 55 rows in the binding's order.

#include "scriptlib/luabinding.h"
#include "worldgenlib/worldsimactual.h"

#include <functional>
#include <memory>
#include <vector>

// Lends the main state's WorldSim the grid of a live map: for a script value
// that names one (its owner decides which values do), how to reach the grid
// while the map lives (null from when it has gone).
class TileMapLender
{
public:
    virtual ~TileMapLender() = default;
    virtual bool Lend(lua_State* L, int index, std::function<TileGrid*()>& lent) = 0;
};

struct WorldSimActualLuaProxy
{
    explicit WorldSimActualLuaProxy(const GenerationControl* control) : mWorld(control) {}

    static const char* const ClassName; // "WorldSimActual"
    static const BindingRow<WorldSimActualLuaProxy> Methods[];

    WorldSimActual mWorld;
    // The kernel and float maps of the map rows, kept here so that a script
    // error raised past them leaves nothing of theirs behind.
    std::vector<float> mKernel, mMap, mTemp;
    // Null in the generation state, which has no maps to lend.
    std::unique_ptr<TileMapLender> mLender;

    int ResetAll(lua_State* L);
    int AddLink(lua_State* L);
    int AddChild(lua_State* L);
    int AddEdgePoints(lua_State* L);
    int SetSiteFlags(lua_State* L);
    int RemoveLink(lua_State* L);
    int ClearNodeLinks(lua_State* L);
    int SetNodeType(lua_State* L);
    int ForceDisconectedCells(lua_State* L);
    int SetWorldSize(lua_State* L);
    int GetWorldSize(lua_State* L);
    int GenerateVoronoiMap(lua_State* L);
    int AddIslandRegionMapping(lua_State* L);
    int SetImpassibleTileType(lua_State* L);
    int ConvertToTileMap(lua_State* L);
    int DeleteSpecifiedTiles(lua_State* L);
    int SeparateIslands(lua_State* L);
    int ForceConnectivity(lua_State* L);
    int DrawRoads(lua_State* L);
    int SetRoadParameters(lua_State* L);
    int BlendWater(lua_State* L);
    int GenerateBlendedMap(lua_State* L);
    int GenerateBlendedNoiseMap(lua_State* L);
    int IsLand(lua_State* L);
    int IsWater(lua_State* L);
    int IsShore(lua_State* L);
    int RunCA(lua_State* L);
    int RunMaze(lua_State* L);
    int GetPointsForMetaMaze(lua_State* L);
    // The maze of the mode over the sites named in the table at tableIndex.
    int MazeOver(lua_State* L, int32_t mode, int32_t bias, int tableIndex);
    int GetEncodedMap(lua_State* L);
    int GetPointsForSite(lua_State* L);
    int GetRandomPointsForSite(lua_State* L);
    int GetSiteCentroid(lua_State* L);
    int GetSitePolygon(lua_State* L);
    int PointInSite(lua_State* L);
    int GetSiteArea(lua_State* L);
    int GetSite(lua_State* L);
    int GetChildrenForSite(lua_State* L);
    int GetVisualTileAtPosition(lua_State* L);
    int GetTileCenterPoint(lua_State* L);
    int GetTileCoordsAtPoint(lua_State* L);
    int GetRoad(lua_State* L);
    int GetWormholes(lua_State* L);
    int GetWormholesExtra(lua_State* L);
    int ReserveSpace(lua_State* L);
    int ReserveTile(lua_State* L);
    int IsTileReserved(lua_State* L);
    int SetTile(lua_State* L);
    int GetTile(lua_State* L);
    int DrawCellLine(lua_State* L);
    int LuaPrint(lua_State* L);
    int DetectDisconnect(lua_State* L);
    int WorldPointInPoly(lua_State* L);
    int SetTileMap(lua_State* L);
};

// Registers the class and sets the state's global WorldSim to a new object
// (control: what may stop the generation; null in the main state).
void RegisterWorldSimActual(lua_State* L, const GenerationControl* control);

// Gives the state's global WorldSim the lender of live maps; false when the
// global is not a WorldSimActual.
bool SetWorldSimTileMapLender(lua_State* L, std::unique_ptr<TileMapLender> lender);

// getminimumradius(table of x, y numbers) -> centre x, centre y, radius; no
// results when the last argument is not a table.
int LuaGetMinimumRadius(lua_State* L);
// WorldPointInPoly(x, y, table of {x, y} points) -> whether the point lies
// inside the polygon by the winding rule.
int LuaWorldPointInPoly(lua_State* L);
