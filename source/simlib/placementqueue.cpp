#include "simlib/placementqueue.h"

#include "simlib/component.h"

void PlacementQueue::SettleAll()
{
    if (mSettling)
        return;
    mSettling = true;
    // By index: settling may queue more, and those are settled here too.
    while (mNext < mPending.size())
        if (ITransform* transform = mPending[mNext++])
            transform->SettleFromQueue();
    mPending.clear();
    mNext = 0;
    mSettling = false;
}
