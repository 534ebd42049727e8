#pragma once

// The world generator's script-facing object: one per script state (the
// generation state's and the main state's global WorldSim). It holds the
// generator's world size, the generated tile map with its site grid, the
// region table and name set, and the road parameters; the script class
// (worldsimactual_lua.cpp) drives it. Used only on its state's thread.

#include "maplib/boostmap/boostmap.h"
#include "maplib/tilegrid.h"
#include "worldgenlib/tilepasses.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

class GenerationControl;
class TileGrid;

struct RoadParameters
{
    int32_t mCount = 0;
    float mValues[5] = {};
};

class WorldSimActual
{
public:
    static constexpr int32_t kDefaultWorldSize = 257;

    // control: what may stop the generation (null in the main state).
    explicit WorldSimActual(const GenerationControl* control = nullptr);
    ~WorldSimActual();
    WorldSimActual(const WorldSimActual&) = delete;
    WorldSimActual& operator=(const WorldSimActual&) = delete;

    const GenerationControl* GetControl() const { return mControl; }

    // A fresh generator of 257 x 257; the tile map and the tables stay.
    void ResetAll();
    BoostMap& GetMap() { return *mMap; }
    const BoostMap& GetMap() const { return *mMap; }
    // The generator's world size, each side truncated; false (nothing
    // changed) for a side that is not finite, below 1 or past the ceiling.
    bool SetWorldSize(double width, double height);
    int32_t GetWorldWidth() const { return mMap->GetWorldWidth(); }
    int32_t GetWorldHeight() const { return mMap->GetWorldHeight(); }
    void SetImpassableTileType(uint8_t type) { mMap->SetImpassibleTileType(type); }
    uint8_t GetImpassableTileType() const { return mMap->GetImpassibleTileType(); }

    // A new owned tile map of max(size, world width, world height), limited
    // to `maximum` when one is given, with a zeroed site grid; the world
    // becomes that size. False (nothing changed) when the size is not finite,
    // below 1 or past the ceiling.
    bool ConvertToTileMap(double size, bool hasMaximum, double maximum);
    // The current tile map (owned or lent), or null. A lent map is asked for
    // at every use and forgotten once its owner has let it go.
    TileGrid* GetTileMap() const;
    // Forgets the tile map; an owned one is deleted, a lent one never.
    void ClearTileMap();
    // Works on a map another object owns from now on: `lent` answers its
    // grid while it lives and null from when it has gone.
    void LendTileMap(std::function<TileGrid*()> lent);
    SiteGrid& GetSiteGrid() { return mSiteGrid; }

    void AddIslandRegionMapping(const std::string& key, const std::string& value) { mRegions.emplace(key, value); }
    const std::map<std::string, std::string>& GetRegions() const { return mRegions; }
    std::set<std::string>& GetNames() { return mNames; }
    void SetRoadParameters(const RoadParameters& p) { mRoads = p; }
    const RoadParameters& GetRoadParameters() const { return mRoads; }

    // The tile type seen at a point in tile units: a wall counts as 1, and a
    // point near the side of an impassable tile takes the neighbour's type
    // there when it is above 1. Points off the grid (and no map) answer 1.
    int32_t GetVisualTileAtPosition(double x, double y) const;
    // The tile under a world point (x, z); false when the point's tile index
    // is not finite or out of the 32-bit range.
    bool GetTileCoordsAtPoint(double x, double z, int32_t& i, int32_t& j) const;
    // The world centre of the tile under the point; false off the grid.
    bool GetTileCenterPoint(double x, double z, float& cx, float& cz) const;

    // Tile access for scripts: only 1 <= x < width and 1 <= y < height.
    bool ReserveTile(int64_t x, int64_t y);
    bool IsTileReserved(int64_t x, int64_t y) const;
    void SetTile(int64_t x, int64_t y, uint8_t type, bool reserved);
    // The type, or -1 outside.
    int32_t GetTile(int64_t x, int64_t y) const;

private:
    Tile* ScriptTile(int64_t x, int64_t y) const;
    void MakeMap();

    const GenerationControl* mControl;
    std::unique_ptr<BoostMap> mMap;
    TileGrid* mTileMap = nullptr;
    bool mOwnsTileMap = false;
    mutable std::function<TileGrid*()> mLent;
    SiteGrid mSiteGrid;
    std::map<std::string, std::string> mRegions;
    std::set<std::string> mNames;
    RoadParameters mRoads;
};
