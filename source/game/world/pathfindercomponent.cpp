/*
 * Joins a PathfinderCore, which does the searching and wall marking, to the entity whose map it
 * reads. Calls that depend on the map go through Core(), which first points the core at the map
 * the entity carries now; calls that only name a search by id use mCore directly. Searches are
 * submitted, served by Update on the simulation clock, and their steps read by id once they are no
 * longer in the searching state.
 */
#include "game/world/pathfindercomponent.h"

#include "game/components/componentcontext.h"
#include "maplib/pathmap.h"
#include "simlib/entity.h"
#include "simlib/simhost.h"
#include "simlib/simtime.h"
#include "util/stringbuilder.h"

::ComponentID PathfinderComponent::ComponentID()
{
    static const ::ComponentID id = MakeComponentID("pathfinder");
    return id;
}

const IPathMap* PathfinderComponent::FindPathMap(const Entity* entity)
{
    if (!entity)
        return nullptr;
    // The run-time cast finds the interface whatever the component's own type is; with two
    // matches, the first in the entity's order wins.
    for (const Component* component : entity->GetComponents())
        if (const auto* map = dynamic_cast<const IPathMap*>(component))
            return map;
    return nullptr;
}

PathfinderCore& PathfinderComponent::Core()
{
    // Looked up on every use rather than cached: it costs a scan of a few
    // components, and a pointer kept past a component change could dangle.
    mCore.SetMap(FindPathMap(GetEntity()));
    return mCore;
}

void PathfinderComponent::GetDebugString(StringBuilder& out)
{
    out.Append("PathfinderComponent");
}

void PathfinderComponent::Update(float)
{
    const SimHost* sim = GetComponentHost(*this);
    if (!sim)
        return;
    const SimTime& time = sim->GetSimTime();
    // The tick length is widened to double before multiplying, then the remainder is added: 10
    // ticks give 10 * kTickLength plus the remainder.
    const double now = time.GetTicks() * static_cast<double>(SimTime::kTickLength) + time.GetRemainder();
    Core().Update(now);
}

uint32_t PathfinderComponent::SubmitSearch(const Vector3& start, const Vector3& end, const PathSearchOptions& options)
{
    return Core().SubmitSearch(start, end, options);
}

bool PathfinderComponent::GetSearchStatus(uint32_t id, int32_t& state)
{
    return mCore.GetSearchStatus(id, state);
}

const std::vector<PathNodeIndex>* PathfinderComponent::GetEndedSteps(uint32_t id)
{
    const PathSearch* search = mCore.FindSearch(id);
    // The pointer leads into the search itself, not a copy, so use it before that search is
    // killed.
    return search && search->GetState() != ASTAR_SEARCHING ? &search->GetSteps() : nullptr;
}

bool PathfinderComponent::GetStepPosition(const PathNodeIndex& step, Vector3& out)
{
    return Core().GetNodePosition(step, out);
}

bool PathfinderComponent::GetSearchResult(uint32_t id, std::vector<Vector3>& points)
{
    const std::vector<PathNodeIndex>* steps = GetEndedSteps(id);
    if (!steps)
        return false;
    // Cleared only once the steps are known, so a false return leaves the caller's points as they
    // were.
    points.clear();
    for (const PathNodeIndex& step : *steps)
    {
        Vector3 at;
        if (GetStepPosition(step, at))
            points.push_back(at);
    }
    return true;
}

void PathfinderComponent::KillSearch(uint32_t id)
{
    mCore.KillSearch(id);
}

bool PathfinderComponent::IsClear(const Vector3& a, const Vector3& b, const PathSearchOptions& options)
{
    // One Core() call serves both conversions and the test, so all three use the same map.
    PathfinderCore& core = Core();
    return core.IsClear(core.GetPathTileIndexFromPoint(a), core.GetPathTileIndexFromPoint(b), options);
}

void PathfinderComponent::AddWall(const Vector3& point)
{
    PathfinderCore& core = Core();
    core.AddWall(core.GetPathTileIndexFromPoint(point));
}

void PathfinderComponent::RemoveWall(const Vector3& point)
{
    PathfinderCore& core = Core();
    core.RemoveWall(core.GetPathTileIndexFromPoint(point));
}

bool PathfinderComponent::HasWall(const Vector3& point)
{
    PathfinderCore& core = Core();
    return core.HasWall(core.GetPathTileIndexFromPoint(point));
}

bool PathfinderComponent::GetPathTileIndexFromPoint(const Vector3& point, int32_t& cx, int32_t& cy)
{
    const PathNodeIndex cell = Core().GetPathTileIndexFromPoint(point);
    // A point off the map leaves cx and cy untouched.
    if (cell.mKind != PathNodeIndex::kCell)
        return false;
    cx = cell.mX;
    cy = cell.mY;
    return true;
}

void PathfinderComponent::LogPathNodeFromPoint(const Vector3& point)
{
    Core().LogPathNodeFromPoint(point);
}
