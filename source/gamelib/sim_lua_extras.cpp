// Sim script class: movies and extras. No movie is played through this class.

#include "gamelib/dailypuzzle.h"
#include "gamelib/game.h"
#include "gamelib/sim_lua.h"
#include "systemlib/logger.h"

#include "lua.hpp"

#include <ctime>

namespace
{
// Lives as long as the process and is shared by all SimLuaProxy objects, so a new Sim does not
// bring the intro back.
bool sPlayIntroMovie = true;
} // namespace

int SimLuaProxy::IsMoviePlaying(lua_State* L)
{
    lua_pushboolean(L, 0);
    return 1;
}

int SimLuaProxy::ShouldPlayIntroMovie(lua_State* L)
{
    // The flag is pushed before it is cleared: the first call answers true, later ones false.
    lua_pushboolean(L, sPlayIntroMovie);
    sPlayIntroMovie = false;
    return 1;
}

int SimLuaProxy::UpdateDeviceCaps(lua_State* L)
{
    const lua_Number stamp = luaL_checknumber(L, 1);
    const lua_Number index = luaL_checknumber(L, 2);
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    LogMessage(LOG_INFO, LOG_GENERAL, "DEVICE CAP %d", static_cast<int>(now));
    DailyPuzzle& puzzle = mGame.GetDailyPuzzle();
    puzzle.Update(ScriptNumberLow32(stamp), ScriptNumberLow32(index), now);
    // Read after Update, so the script gets the values the puzzle holds now, which need not be the
    // two it passed in.
    lua_pushnumber(L, puzzle.mTimeStamp);
    lua_pushnumber(L, puzzle.mIndex);
    return 2;
}

int SimLuaProxy::GetBirdsong(lua_State* L)
{
    const std::string text = mGame.GetDailyPuzzle().GetBirdsong();
    // Passing the length keeps zero bytes inside the text.
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

int SimLuaProxy::GetSailorClue(lua_State* L)
{
    // A negative number wraps round instead of failing: -1 becomes 4294967295.
    const uint32_t n = static_cast<uint32_t>(static_cast<int64_t>(luaL_checkinteger(L, 1)));
    bool atStart = false, atEnd = false;
    const std::string window = mGame.GetDailyPuzzle().GetClue(n, atStart, atEnd);
    lua_pushlstring(L, window.data(), window.size());
    lua_pushboolean(L, atStart);
    lua_pushboolean(L, atEnd);
    return 3;
}
