#pragma once

// The path finder of the world entity: walking routes for scripts, searched a
// bounded number of iterations a tick (the rules and budgets are
// PathfinderCore's), straight-line clearance and the wall marks. It reads
// the world through the IPathMap its entity carries (the Map implements it);
// on an entity without one every search fails and every line is blocked.
// Main thread only, inside the tick and the script calls made from it.

#include "maplib/pathfindercore.h"
#include "simlib/component.h"

class IPathMap;

class PathfinderComponent : public Component
{
public:
    static ::ComponentID ComponentID();
    ::ComponentID GetTypeId() const override { return ComponentID(); }
    const char* GetName() const override { return "Pathfinder"; }
    void GetDebugString(StringBuilder& out) override;
    // Serves the searches; the elapsed time is not used, the simulation's
    // clock is.
    void Update(float dt) override;

    // The operations of the script class, on the map as it is now.
    uint32_t SubmitSearch(const Vector3& start, const Vector3& end, const PathSearchOptions& options);
    bool GetSearchStatus(uint32_t id, int32_t& state);
    // Each step's world point; false for an unknown id or a search still
    // searching. Steps with no position (off the map) are left out.
    bool GetSearchResult(uint32_t id, std::vector<Vector3>& points);
    // The same without copying: the steps of an ended search (null for an
    // unknown id or a search still searching), and a step's world point.
    const std::vector<PathNodeIndex>* GetEndedSteps(uint32_t id);
    bool GetStepPosition(const PathNodeIndex& step, Vector3& out);
    void KillSearch(uint32_t id);
    bool IsClear(const Vector3& a, const Vector3& b, const PathSearchOptions& options);
    void AddWall(const Vector3& point);
    void RemoveWall(const Vector3& point);
    bool HasWall(const Vector3& point);
    // The point's path cell; false off the map.
    bool GetPathTileIndexFromPoint(const Vector3& point, int32_t& cx, int32_t& cy);
    void LogPathNodeFromPoint(const Vector3& point);

    PathfinderCore& GetCore() { return mCore; }
    // The first component of the entity that reads as a path map, or null.
    static const IPathMap* FindPathMap(const Entity* entity);

private:
    // Points the core at the entity's map as it is now.
    PathfinderCore& Core();

    PathfinderCore mCore;
};
