/*
 * Declares the table-driven binding that lets scripts call animation handlers on an entity.
 * ClassName and Methods describe the class to the script side, AddToEntity is the static entry
 * that needs no proxy object yet, and the other handlers are members called on a proxy. Every
 * handler shares one signature, which is what allows them to sit together in a single table of
 * member pointers.
 */
#pragma once

// The AnimState script class: Entity:AddAnimState() and the methods that
// forward to the entity's AnimStateComponent and its AnimNode.

#include "simlib/component_lua.h"

// Adds no data members to the base, so a proxy of this type carries only what ComponentLuaProxy
// holds.
struct AnimStateLuaProxy : ComponentLuaProxy
{
    using ComponentLuaProxy::ComponentLuaProxy;
    // The second const stops the pointer itself from being reseated, not just the text from being
    // changed.
    static const char* const ClassName;
    // The bound is left open, so code that sees only this declaration cannot take the table's
    // size.
    static const BindingRow<AnimStateLuaProxy> Methods[];

    // Refuses (a script error) an entity with neither transform: the
    // animation would have no scene node to hang under.
    static int AddToEntity(lua_State* L);

    // By Lua's convention for C functions, the int is the number of results left on the stack.
    int PlayAnimation(lua_State* L);
    int SetBuild(lua_State* L);
    int SetBank(lua_State* L);
    int SetLayer(lua_State* L);
    int SetScale(lua_State* L);
    int GetTotalTime(lua_State* L);
    int AnimDone(lua_State* L);
    int PushAnimation(lua_State* L);
    int Hide(lua_State* L);
    int Show(lua_State* L);
    int Pause(lua_State* L);
    int Resume(lua_State* L);
    int PutOnGround(lua_State* L);
    int SetPercent(lua_State* L);
    int GetPercent(lua_State* L);
    int SetAddColour(lua_State* L);
    int SetMultColour(lua_State* L);
    int SetTime(lua_State* L);
    int SetDeltaTimeMultiplier(lua_State* L);
    int SetRayTestOnBB(lua_State* L);
    int OverrideSymbol(lua_State* L);
    int HasSymbol(lua_State* L);
    int ClearOverrideSymbol(lua_State* L);
    int AddOverrideBuild(lua_State* L);
    int ClearOverrideBuild(lua_State* L);
    int GetSymbolPosition(lua_State* L);
    int SetFinalOffset(lua_State* L);
    int SetSortOrder(lua_State* L);
    int SetOrientation(lua_State* L);
    int SetManualBB(lua_State* L);
    int GetMultColour(lua_State* L);
    int GetMultColourRaw(lua_State* L);
    int GetAddColour(lua_State* L);
    int ClearBloomEffectHandle(lua_State* L);
    int SetBloomEffectHandle(lua_State* L);
    int GetHasBloom(lua_State* L);
    int SetLightOverride(lua_State* L);
    int OverrideShade(lua_State* L);
    int LoadAnimation(lua_State* L);
    int SetErosionParams(lua_State* L);
    int GetCurrentFacing(lua_State* L);
    int SetErosionTexture(lua_State* L);
    int IsCurrentAnimation(lua_State* L);
    int GetCurrentAnimationLength(lua_State* L);
    int SetEffectParams(lua_State* L);
    int SetDesaturation(lua_State* L);
    int SetSepia(lua_State* L);
    int SetFilmGrainScale(lua_State* L);
    int SetFilmGrainStrength(lua_State* L);
    int GetDesaturation(lua_State* L);
    int GetSepia(lua_State* L);
    int GetFilmGrainScale(lua_State* L);
    int GetFilmGrainStrength(lua_State* L);
};
