/*
 * Exposes a particle emitter to Lua: a table maps script method names to handlers, and each
 * handler turns Lua stack arguments into one call on the emitter. A handler first asks Resolve for
 * the emitter and, on null, returns without reading its arguments. Vectors arrive as three
 * separate numbers, so the stack index of a later argument depends on what precedes it. Integers
 * with a limited range go through CheckRange, which logs and drops a bad value, so the emitter
 * keeps its earlier setting. GetNumLiveParticles is the one handler that pushes a result.
 */
#include "game/components/render/particleemitter_lua.h"

#include "game/components/render/particleemitter.h"
#include "systemlib/logger.h"

#include <cmath>

namespace
{
// A script integer within [low, high]; false (logged) for any other number,
// NaN and infinities included, which are never converted.
bool CheckRange(lua_State* L, int index, double low, double high, const char* method, int64_t& out)
{
    // Raises a Lua error, and so does not return here, when the argument is neither a number nor a
    // string that converts to one.
    const double value = luaL_checknumber(L, index);
    // Written as a negated acceptance because each comparison with NaN is false: NaN is refused
    // here, whereas value < low || value > high would let it through.
    if (!(value >= low && value <= high))
    {
        LogMessage(LOG_ERROR, LOG_SIM, "ParticleEmitter.%s: %g refused (%g to %g)", method, value, low, high);
        return false;
    }
    // The fraction is cut toward zero after the range test: with limits 0 to 7, 6.9 becomes 6,
    // while 7.2 and -0.5 are refused. The caller's variable is written only on success.
    out = static_cast<int64_t>(value);
    return true;
}
} // namespace

const char* const ParticleEmitterLuaProxy::ClassName = "ParticleEmitter";
// The header declares this array without a size, so the null row marks its end and has to stay
// last. A new handler needs a row here as well as its declaration, or scripts have no name to call
// it by.
const BindingRow<ParticleEmitterLuaProxy> ParticleEmitterLuaProxy::Methods[] = {
    {"SetAcceleration", &ParticleEmitterLuaProxy::SetAcceleration, nullptr},
    {"SetDragCoefficient", &ParticleEmitterLuaProxy::SetDragCoefficient, nullptr},
    {"AddParticle", &ParticleEmitterLuaProxy::AddParticle, nullptr},
    {"AddParticleUV", &ParticleEmitterLuaProxy::AddParticleUV, nullptr},
    {"AddRotatingParticle", &ParticleEmitterLuaProxy::AddRotatingParticle, nullptr},
    {"AddRotatingParticleUV", &ParticleEmitterLuaProxy::AddRotatingParticleUV, nullptr},
    {"SetRenderResources", &ParticleEmitterLuaProxy::SetRenderResources, nullptr},
    {"SetRotationStatus", &ParticleEmitterLuaProxy::SetRotationStatus, nullptr},
    {"SetMaxNumParticles", &ParticleEmitterLuaProxy::SetMaxNumParticles, nullptr},
    {"SetMaxLifetime", &ParticleEmitterLuaProxy::SetMaxLifetime, nullptr},
    {"SetColourEnvelope", &ParticleEmitterLuaProxy::SetColourEnvelope, nullptr},
    {"SetScaleEnvelope", &ParticleEmitterLuaProxy::SetScaleEnvelope, nullptr},
    {"SetSpawnVectors", &ParticleEmitterLuaProxy::SetSpawnVectors, nullptr},
    {"SetSortOrder", &ParticleEmitterLuaProxy::SetSortOrder, nullptr},
    {"SetBlendMode", &ParticleEmitterLuaProxy::SetBlendMode, nullptr},
    {"SetUVFrameSize", &ParticleEmitterLuaProxy::SetUVFrameSize, nullptr},
    {"EnableBloomPass", &ParticleEmitterLuaProxy::EnableBloomPass, nullptr},
    {"EnableDepthTest", &ParticleEmitterLuaProxy::EnableDepthTest, nullptr},
    {"GetNumLiveParticles", &ParticleEmitterLuaProxy::GetNumLiveParticles, nullptr},
    {"ClearAllParticles", &ParticleEmitterLuaProxy::ClearAllParticles, nullptr},
    {"SetRadius", &ParticleEmitterLuaProxy::SetRadius, nullptr},
    {"SetLayer", &ParticleEmitterLuaProxy::SetLayer, nullptr},
    {nullptr, nullptr, nullptr},
};

// CheckVector3 starts at the given index and takes three numbers, so the acceleration is arguments
// 1 to 3.
int ParticleEmitterLuaProxy::SetAcceleration(lua_State* L)
{
    if (ParticleEmitter* e = Resolve<ParticleEmitter>(L))
        e->SetAcceleration(CheckVector3<Vector3>(L, 1));
    return 0;
}

int ParticleEmitterLuaProxy::SetDragCoefficient(lua_State* L)
{
    if (ParticleEmitter* e = Resolve<ParticleEmitter>(L))
        e->SetDragCoefficient(CheckFloat(L, 1));
    return 0;
}

// The arguments are one number, then two vectors at 2 to 4 and 5 to 7. C++ leaves open the order
// in which they are read, which does not matter because each read names its own stack index.
int ParticleEmitterLuaProxy::AddParticle(lua_State* L)
{
    if (ParticleEmitter* e = Resolve<ParticleEmitter>(L))
        e->AddParticle(CheckFloat(L, 1), CheckVector3<Vector3>(L, 2), CheckVector3<Vector3>(L, 5));
    return 0;
}

// Takes the same first seven arguments as AddParticle, followed by the UV pair at 8 and 9.
int ParticleEmitterLuaProxy::AddParticleUV(lua_State* L)
{
    if (ParticleEmitter* e = Resolve<ParticleEmitter>(L))
        e->AddParticleUV(CheckFloat(L, 1), CheckVector3<Vector3>(L, 2), CheckVector3<Vector3>(L, 5),
                         Vector2(CheckFloat(L, 8), CheckFloat(L, 9)));
    return 0;
}

// Slots 8 and 9 are two plain floats here, where AddParticleUV has its UV pair, so the two methods
// take nine numbers each but read the last two differently.
int ParticleEmitterLuaProxy::AddRotatingParticle(lua_State* L)
{
    if (ParticleEmitter* e = Resolve<ParticleEmitter>(L))
        e->AddRotatingParticle(CheckFloat(L, 1), CheckVector3<Vector3>(L, 2), CheckVector3<Vector3>(L, 5),
                               CheckFloat(L, 8), CheckFloat(L, 9));
    return 0;
}

// The two floats of AddRotatingParticle keep slots 8 and 9, which moves the UV pair to 10 and 11.
int ParticleEmitterLuaProxy::AddRotatingParticleUV(lua_State* L)
{
    if (ParticleEmitter* e = Resolve<ParticleEmitter>(L))
        e->AddRotatingParticleUV(CheckFloat(L, 1), CheckVector3<Vector3>(L, 2), CheckVector3<Vector3>(L, 5),
                                 CheckFloat(L, 8), CheckFloat(L, 9), Vector2(CheckFloat(L, 10), CheckFloat(L, 11)));
    return 0;
}

int ParticleEmitterLuaProxy::SetRenderResources(lua_State* L)
{
    ParticleEmitter* e = Resolve<ParticleEmitter>(L);
    if (!e)
        return 0;
    // These pointers belong to Lua and hold while the strings stay on its stack, so whatever is
    // kept beyond this call has to be a copy.
    const char* textureName = luaL_checkstring(L, 1);
    const char* effectName = luaL_checkstring(L, 2);
    e->SetRenderResources(textureName, effectName);
    return 0;
}

int ParticleEmitterLuaProxy::SetRotationStatus(lua_State* L)
{
    if (ParticleEmitter* e = Resolve<ParticleEmitter>(L))
        e->SetRotationStatus(luaL_checkboolean(L, 1) != 0);
    return 0;
}

// A count of 65535 is accepted and 65536 is logged and dropped. With no emitter the && stops
// before CheckRange, so nothing is logged either.
int ParticleEmitterLuaProxy::SetMaxNumParticles(lua_State* L)
{
    ParticleEmitter* e = Resolve<ParticleEmitter>(L);
    int64_t n = 0;
    // The buffer counts in 16 bits: larger or negative counts are refused.
    if (e && CheckRange(L, 1, 0.0, 65535.0, "SetMaxNumParticles", n))
        e->SetMaxNumParticles(static_cast<uint32_t>(n));
    return 0;
}

int ParticleEmitterLuaProxy::SetMaxLifetime(lua_State* L)
{
    if (ParticleEmitter* e = Resolve<ParticleEmitter>(L))
        e->SetMaxLifetime(CheckFloat(L, 1));
    return 0;
}

int ParticleEmitterLuaProxy::SetColourEnvelope(lua_State* L)
{
    ParticleEmitter* e = Resolve<ParticleEmitter>(L);
    if (!e)
        return 0;
    e->SetColourEnvelope(luaL_checkstring(L, 1));
    return 0;
}

int ParticleEmitterLuaProxy::SetScaleEnvelope(lua_State* L)
{
    ParticleEmitter* e = Resolve<ParticleEmitter>(L);
    if (!e)
        return 0;
    e->SetScaleEnvelope(luaL_checkstring(L, 1));
    return 0;
}

int ParticleEmitterLuaProxy::SetSpawnVectors(lua_State* L)
{
    ParticleEmitter* e = Resolve<ParticleEmitter>(L);
    if (!e)
        return 0;
    const Vector3 right = CheckVector3<Vector3>(L, 1);
    const Vector3 up = CheckVector3<Vector3>(L, 4);
    // A zero or non-finite axis has no direction.
    const float r = Vector3::Length(right), u = Vector3::Length(up);
    // NaN fails the > 0 test, and a length that overflows to infinity fails isfinite. With right
    // (0, 0, 0) and up (0, 1, 0), r is 0 and the pair is refused although up is good: the emitter
    // gets both or neither. The vectors are passed on at their given length, not normalised here.
    if (!(r > 0.0f && std::isfinite(r) && u > 0.0f && std::isfinite(u)))
    {
        LogMessage(LOG_ERROR, LOG_SIM, "ParticleEmitter.SetSpawnVectors: a zero or non-finite vector is refused");
        return 0;
    }
    e->SetSpawnVectors(right, up);
    return 0;
}

// The limits are those of int32_t and both are exact as doubles, so the narrowing cast cannot
// overflow. Negative orders are allowed, and -1.5 becomes -1.
int ParticleEmitterLuaProxy::SetSortOrder(lua_State* L)
{
    ParticleEmitter* e = Resolve<ParticleEmitter>(L);
    int64_t order = 0;
    if (e && CheckRange(L, 1, -2147483648.0, 2147483647.0, "SetSortOrder", order))
        e->SetSortOrder(static_cast<int32_t>(order));
    return 0;
}

// A fraction inside the limits is cut down, so 2.9 selects mode 2, while 7.5 and 8 are refused.
int ParticleEmitterLuaProxy::SetBlendMode(lua_State* L)
{
    ParticleEmitter* e = Resolve<ParticleEmitter>(L);
    int64_t mode = 0;
    // The renderer's modes are 0 to 7.
    if (e && CheckRange(L, 1, 0.0, 7.0, "SetBlendMode", mode))
        e->SetBlendMode(static_cast<uint32_t>(mode));
    return 0;
}

int ParticleEmitterLuaProxy::SetUVFrameSize(lua_State* L)
{
    if (ParticleEmitter* e = Resolve<ParticleEmitter>(L))
        e->SetUVFrameSize(CheckFloat(L, 1), CheckFloat(L, 2));
    return 0;
}

int ParticleEmitterLuaProxy::EnableBloomPass(lua_State* L)
{
    if (ParticleEmitter* e = Resolve<ParticleEmitter>(L))
        e->EnableBloomPass(luaL_checkboolean(L, 1) != 0);
    return 0;
}

int ParticleEmitterLuaProxy::EnableDepthTest(lua_State* L)
{
    if (ParticleEmitter* e = Resolve<ParticleEmitter>(L))
        e->EnableDepthTest(luaL_checkboolean(L, 1) != 0);
    return 0;
}

// Returns the count of values pushed: 1 with an emitter, 0 without, in which case a script that
// assigns the result gets nil rather than 0.
int ParticleEmitterLuaProxy::GetNumLiveParticles(lua_State* L)
{
    ParticleEmitter* e = Resolve<ParticleEmitter>(L);
    if (!e)
        return 0;
    lua_pushnumber(L, e->GetNumLiveParticles());
    return 1;
}

int ParticleEmitterLuaProxy::ClearAllParticles(lua_State* L)
{
    if (ParticleEmitter* e = Resolve<ParticleEmitter>(L))
        e->ClearAllParticles();
    return 0;
}

int ParticleEmitterLuaProxy::SetRadius(lua_State* L)
{
    if (ParticleEmitter* e = Resolve<ParticleEmitter>(L))
        e->SetRadius(CheckFloat(L, 1));
    return 0;
}

// Layer 7 is binary 111 and the largest that fits; 8 would need a fourth bit, so it is refused.
int ParticleEmitterLuaProxy::SetLayer(lua_State* L)
{
    ParticleEmitter* e = Resolve<ParticleEmitter>(L);
    int64_t layer = 0;
    // The sort key keeps three bits of the layer.
    if (e && CheckRange(L, 1, 0.0, 7.0, "SetLayer", layer))
        e->SetLayer(static_cast<uint32_t>(layer));
    return 0;
}
