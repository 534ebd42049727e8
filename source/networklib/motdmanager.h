#pragma once

// The message-of-the-day image: fetched once through the HTTP client, kept
// in the data folder, and handed to a script callback. Owned by the
// application; the null back-end (null/nullnetwork.h) fetches nothing.

#include "systemlib/polymorphicbase.h"

struct lua_State;

class MOTDManager : public PolymorphicBase
{
public:
    // The script method Sim.GetMOTDImage: reads its own arguments from the
    // calling state and answers the number of results pushed.
    virtual int GetMOTDImage(lua_State* L) = 0;
    // Forgets the pending callback, so that no completion reaches a script
    // object that is going away.
    virtual void ClearCallback() = 0;
};
