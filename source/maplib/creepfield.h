#pragma once

// Ground creep as a grid: one cell per map tile, 0 free and 1 creep. A step
// seeds the tiles of triggered spawners, grows creep by one tile inside the
// spawners' reach and lets it recede outside, only in the 16 x 16-tile cells
// near the player; the next state is built in a second grid and swapped in,
// so the order in which tiles are visited does not matter. The game's
// GroundCreep component owns one and draws it; tests and benchmarks drive it
// alone. A field keeps no state outside itself.

#include "maplib/tilegrid.h"

#include <cstdint>
#include <string>
#include <vector>

// A spawner as one step sees it: its entity's position and its fields.
struct CreepSpawner
{
    Vector3 mPosition{0.0f, 0.0f, 0.0f};
    float mRadius = 0.0f;
    bool mTriggered = true;
    bool mDisabled = false;
    bool mAwake = true;
};

class CreepField
{
public:
    static constexpr uint32_t kCellTiles = 16;
    static constexpr float kTileSize = 4.0f;
    // Cells whose centre lies nearer the player than this (in x and z) step.
    static constexpr float kNearDistance = 80.0f;
    // How far around the player's tile (in tiles) cells are looked at.
    static constexpr int32_t kLookTiles = 20;
    static constexpr const char* kLengthFailure = "decoded_string.length() == data_size";

    // A w x h grid of free cells, origin 0, every cell dirty. A size past
    // the map's ceiling is refused (false) and leaves no grid.
    bool Init(uint32_t width, uint32_t height);
    bool HasGrid() const { return mReady; }
    const TileGrid& Grid() const { return mGrid; }
    TileGrid& Grid() { return mGrid; }

    // Whether the cell under the point has creep; false off the grid.
    bool IsCreepAt(const Vector3& point) const;

    // The creep string: base64 of the raw cells, no header.
    std::string GetAsString() const;
    // Reads such a string: every cell whose two bytes are above 1 becomes
    // creep. A text of the wrong decoded length is logged and changes
    // nothing; false then.
    bool SetFromString(const std::string& text);

    // One step with the player at the point (the map gives the impassable
    // type; its tiles are read where the creep grid has them). The triggered
    // flags of the awake spawners that seeded are cleared.
    void Step(const Vector3& player, const TileGrid& map, uint8_t impassable, std::vector<CreepSpawner>& spawners);

    // The cells of the last step (row-major, one flag per 16 x 16 cell).
    uint32_t CellsPerRow() const { return mCellsPerRow; }
    uint32_t CellRows() const { return mCellRows; }
    const std::vector<uint8_t>& DirtyCells() const { return mDirty; }

private:
    void MarkNearCells(const Vector3& player);
    void Seed(std::vector<CreepSpawner>& spawners);
    void MarkReach(const std::vector<CreepSpawner>& spawners);
    void StepCell(uint32_t cx, uint32_t cy, const TileGrid& map, uint8_t impassable);

    TileGrid mGrid;
    TileGrid mNext;
    std::vector<uint8_t> mDirty;
    // One bit per tile, row-major: inside some spawner's reach this step.
    std::vector<uint64_t> mReach;
    uint32_t mCellsPerRow = 0;
    uint32_t mCellRows = 0;
    bool mReady = false;
};
