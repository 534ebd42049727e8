// The handlers the WaveComponent and CloudComponent script classes share.

#include "game/components/render/regioncomponent_lua.h"

#include "game/components/render/cloudcomponent_lua.h"
#include "game/components/render/wavecomponent_lua.h"

#include "game/components/render/waveregion.h"

#include <string>

namespace
{
// Reads four floats from the fixed slots 1 to 4, so it suits only handlers whose colour comes
// first.
PackedColour CheckColour(lua_State* L)
{
    return PackedColour::FromFloats(CheckFloat(L, 1), CheckFloat(L, 2), CheckFloat(L, 3), CheckFloat(L, 4));
}
} // namespace

// Resolve<C> asks for the concrete component type, so one body serves waves and clouds alike; a
// null result skips the argument reads too.
template <class C>
int RegionLuaProxy<C>::SetRegionSize(lua_State* L)
{
    if (C* region = this->template Resolve<C>(L))
        region->SetRegionSize(CheckFloat(L, 1), CheckFloat(L, 2));
    return 0;
}

template <class C>
int RegionLuaProxy<C>::SetQuadSize(lua_State* L)
{
    if (C* region = this->template Resolve<C>(L))
        region->SetQuadSize(CheckFloat(L, 1), CheckFloat(L, 2));
    return 0;
}

template <class C>
int RegionLuaProxy<C>::SetTexture(lua_State* L)
{
    if (C* region = this->template Resolve<C>(L))
        region->SetTexture(luaL_checkstring(L, 1));
    return 0;
}

template <class C>
int RegionLuaProxy<C>::SetEffect(lua_State* L)
{
    if (C* region = this->template Resolve<C>(L))
        region->SetEffect(luaL_checkstring(L, 1));
    return 0;
}

template <class C>
int RegionLuaProxy<C>::Init(lua_State* L)
{
    // Resolved like every other method: the component of a gone entity is
    // never touched.
    C* region = this->template Resolve<C>(L);
    if (!region)
        return 0;
    // Both numbers are read before the region is touched, width from slot 1 and height from slot
    // 2.
    const float width = CheckFloat(L, 1), height = CheckFloat(L, 2);
    region->Init(width, height);
    return 0;
}

template <class C>
int RegionLuaProxy<C>::SetAddColour(lua_State* L)
{
    if (C* region = this->template Resolve<C>(L))
        region->SetAddColour(CheckColour(L));
    return 0;
}

template <class C>
int RegionLuaProxy<C>::SetMultColour(lua_State* L)
{
    if (C* region = this->template Resolve<C>(L))
        region->SetMultColour(CheckColour(L));
    return 0;
}

// The handler bodies live in this .cpp, so other files can link only against the instantiations
// made here. A further region class needs its own line, placed below the member definitions,
// because an explicit instantiation covers just the members defined by then.
template struct RegionLuaProxy<WaveComponent>;
template struct RegionLuaProxy<CloudComponent>;
