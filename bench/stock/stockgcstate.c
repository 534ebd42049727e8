/*
** Built into the stock interpreter module beside its unchanged sources: the
** collector's phase, which the stock API does not tell, so that the collector
** benchmark can tell the atomic phase's step from the others.
*/

#define LUA_CORE

#include "lua.h"
#include "lstate.h"

int wl_stock_gcstate (lua_State *L) {
  return G(L)->gcstate;
}
