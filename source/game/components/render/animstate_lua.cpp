/*
 * Gives Lua scripts the entity's animation component as an "AnimState" object. The Methods table
 * ties script names to member functions; each finds the component behind the proxy, reads its
 * arguments from the Lua stack starting at index 1, and returns the number of values it pushed.
 * State the component has to remember or combine goes through AnimStateComponent, while settings
 * kept by the node alone are written straight to its AnimNode. A call whose component, or needed
 * node, is missing returns no values, so the script sees nil.
 */
#include "game/components/render/animstate_lua.h"

#include "animlib/animmanager.h"
#include "game/components/componentcontext.h"
#include "game/components/render/animstate.h"
#include "game/components/transform.h"
#include "game/components/ui/uitransform.h"
#include "simlib/entity_lua.h"

#include <cmath>

namespace
{
// A number is accepted and converted to its text, as Lua's own string check does. Anything else
// raises a Lua error and does not return here.
HashedString CheckName(lua_State* L, int index)
{
    return HashedString(luaL_checkstring(L, index));
}

// Pushes four values, red first, so callers return 4. Bytes become fractions of 255: 128 gives
// about 0.502.
void PushColour(lua_State* L, const PackedColour& c)
{
    lua_pushnumber(L, c.r / 255.0);
    lua_pushnumber(L, c.g / 255.0);
    lua_pushnumber(L, c.b / 255.0);
    lua_pushnumber(L, c.a / 255.0);
}
} // namespace

const char* const AnimStateLuaProxy::ClassName = "AnimState";
// A method can be called from scripts under the name in its row, so a new one needs a row here as
// well as its function. The row of nulls ends the table and must stay last.
const BindingRow<AnimStateLuaProxy> AnimStateLuaProxy::Methods[] = {
    {"PlayAnimation", &AnimStateLuaProxy::PlayAnimation, nullptr},
    {"SetBuild", &AnimStateLuaProxy::SetBuild, nullptr},
    {"SetBank", &AnimStateLuaProxy::SetBank, nullptr},
    {"SetLayer", &AnimStateLuaProxy::SetLayer, nullptr},
    {"SetScale", &AnimStateLuaProxy::SetScale, nullptr},
    {"GetTotalTime", &AnimStateLuaProxy::GetTotalTime, nullptr},
    {"AnimDone", &AnimStateLuaProxy::AnimDone, nullptr},
    {"PushAnimation", &AnimStateLuaProxy::PushAnimation, nullptr},
    {"Hide", &AnimStateLuaProxy::Hide, nullptr},
    {"Show", &AnimStateLuaProxy::Show, nullptr},
    {"Pause", &AnimStateLuaProxy::Pause, nullptr},
    {"Resume", &AnimStateLuaProxy::Resume, nullptr},
    {"PutOnGround", &AnimStateLuaProxy::PutOnGround, nullptr},
    {"SetPercent", &AnimStateLuaProxy::SetPercent, nullptr},
    {"GetPercent", &AnimStateLuaProxy::GetPercent, nullptr},
    {"SetAddColour", &AnimStateLuaProxy::SetAddColour, nullptr},
    {"SetMultColour", &AnimStateLuaProxy::SetMultColour, nullptr},
    {"SetTime", &AnimStateLuaProxy::SetTime, nullptr},
    {"SetDeltaTimeMultiplier", &AnimStateLuaProxy::SetDeltaTimeMultiplier, nullptr},
    {"SetRayTestOnBB", &AnimStateLuaProxy::SetRayTestOnBB, nullptr},
    {"OverrideSymbol", &AnimStateLuaProxy::OverrideSymbol, nullptr},
    {"HasSymbol", &AnimStateLuaProxy::HasSymbol, nullptr},
    {"ClearOverrideSymbol", &AnimStateLuaProxy::ClearOverrideSymbol, nullptr},
    {"AddOverrideBuild", &AnimStateLuaProxy::AddOverrideBuild, nullptr},
    {"ClearOverrideBuild", &AnimStateLuaProxy::ClearOverrideBuild, nullptr},
    {"GetSymbolPosition", &AnimStateLuaProxy::GetSymbolPosition, nullptr},
    {"SetFinalOffset", &AnimStateLuaProxy::SetFinalOffset, nullptr},
    {"SetSortOrder", &AnimStateLuaProxy::SetSortOrder, nullptr},
    {"SetOrientation", &AnimStateLuaProxy::SetOrientation, nullptr},
    {"SetManualBB", &AnimStateLuaProxy::SetManualBB, nullptr},
    {"GetMultColour", &AnimStateLuaProxy::GetMultColour, nullptr},
    {"GetMultColourRaw", &AnimStateLuaProxy::GetMultColourRaw, nullptr},
    {"GetAddColour", &AnimStateLuaProxy::GetAddColour, nullptr},
    {"ClearBloomEffectHandle", &AnimStateLuaProxy::ClearBloomEffectHandle, nullptr},
    {"SetBloomEffectHandle", &AnimStateLuaProxy::SetBloomEffectHandle, nullptr},
    {"GetHasBloom", &AnimStateLuaProxy::GetHasBloom, nullptr},
    {"SetLightOverride", &AnimStateLuaProxy::SetLightOverride, nullptr},
    {"OverrideShade", &AnimStateLuaProxy::OverrideShade, nullptr},
    {"LoadAnimation", &AnimStateLuaProxy::LoadAnimation, nullptr},
    {"SetErosionParams", &AnimStateLuaProxy::SetErosionParams, nullptr},
    {"GetCurrentFacing", &AnimStateLuaProxy::GetCurrentFacing, nullptr},
    {"SetErosionTexture", &AnimStateLuaProxy::SetErosionTexture, nullptr},
    {"IsCurrentAnimation", &AnimStateLuaProxy::IsCurrentAnimation, nullptr},
    {"GetCurrentAnimationLength", &AnimStateLuaProxy::GetCurrentAnimationLength, nullptr},
    {"SetEffectParams", &AnimStateLuaProxy::SetEffectParams, nullptr},
    {"SetDesaturation", &AnimStateLuaProxy::SetDesaturation, nullptr},
    {"SetSepia", &AnimStateLuaProxy::SetSepia, nullptr},
    {"SetFilmGrainScale", &AnimStateLuaProxy::SetFilmGrainScale, nullptr},
    {"SetFilmGrainStrength", &AnimStateLuaProxy::SetFilmGrainStrength, nullptr},
    {"GetDesaturation", &AnimStateLuaProxy::GetDesaturation, nullptr},
    {"GetSepia", &AnimStateLuaProxy::GetSepia, nullptr},
    {"GetFilmGrainScale", &AnimStateLuaProxy::GetFilmGrainScale, nullptr},
    {"GetFilmGrainStrength", &AnimStateLuaProxy::GetFilmGrainStrength, nullptr},
    {nullptr, nullptr, nullptr},
};

// The component and its node, or return nothing.
#define ANIM_OR_RETURN()                                                                                               \
    AnimStateComponent* anim = Resolve<AnimStateComponent>(L);                                                         \
    if (!anim)                                                                                                         \
        return 0;
// Declares both anim and node in the calling function, so it is used once, at the top. It returns
// before the arguments are looked at, so bad arguments go unreported when there is no node.
#define NODE_OR_RETURN()                                                                                               \
    ANIM_OR_RETURN()                                                                                                   \
    AnimNode* node = anim->GetNode();                                                                                  \
    if (!node)                                                                                                         \
        return 0;

// The check comes before the component is made, because OnAddedToEntity picks the world or the
// interface graph by which transform it finds. An entity that no longer resolves skips the check
// and is left to AddComponentToEntity.
int AnimStateLuaProxy::AddToEntity(lua_State* L)
{
    EntityLuaProxy* entity = LuaBinding<EntityLuaProxy>::Check(L, 1);
    if (entity->Resolve() && !entity->mEntity->GetComponent<Transform>() &&
        !entity->mEntity->GetComponent<UITransform>())
        return luaL_error(L, "AddAnimState: the entity has neither a Transform nor a UITransform");
    return AddComponentToEntity<AnimStateLuaProxy, AnimStateComponent>(L);
}

// Leaving out the flag plays the animation once, the opposite of PushAnimation's default.
int AnimStateLuaProxy::PlayAnimation(lua_State* L)
{
    ANIM_OR_RETURN();
    const HashedString name = CheckName(L, 1);
    // Only the boolean true loops.
    anim->PlayAnimation(name, lua_isboolean(L, 2) && lua_toboolean(L, 2));
    return 0;
}

int AnimStateLuaProxy::PushAnimation(lua_State* L)
{
    ANIM_OR_RETURN();
    const HashedString name = CheckName(L, 1);
    // A missing flag, or one that is not a boolean, means loop; just an explicit false makes a
    // one-shot. The flag then applies to everything waiting in the queue.
    anim->PushAnimation(name, lua_isboolean(L, 2) ? lua_toboolean(L, 2) != 0 : true);
    return 0;
}

int AnimStateLuaProxy::SetBuild(lua_State* L)
{
    ANIM_OR_RETURN();
    anim->SetBuild(CheckName(L, 1));
    return 0;
}

int AnimStateLuaProxy::SetBank(lua_State* L)
{
    ANIM_OR_RETURN();
    anim->SetBank(CheckName(L, 1));
    return 0;
}

// Replaces the layer OnAddedToEntity chose, which is 3 for a world anim and 6 for an interface
// one.
int AnimStateLuaProxy::SetLayer(lua_State* L)
{
    NODE_OR_RETURN();
    node->SetLayer(static_cast<uint32_t>(CheckInt32(L, 1, 0)));
    return 0;
}

// The script's scale is relative to the usual world size: 1 gives 1/150, the default of a world
// anim, and 2 gives 2/150. Interface nodes get the same factor, although theirs is not set when
// the node is made.
int AnimStateLuaProxy::SetScale(lua_State* L)
{
    NODE_OR_RETURN();
    // Both numbers are read before either is stored, so an argument error cannot leave the node
    // with one new and one old scale.
    const float x = CheckFloat(L, 1);
    const float y = CheckFloat(L, 2);
    node->mScaleX = x * (1.0f / 150.0f);
    node->mScaleY = y * (1.0f / 150.0f);
    node->SetDirty();
    return 0;
}

int AnimStateLuaProxy::GetTotalTime(lua_State* L)
{
    ANIM_OR_RETURN();
    // With a name, answers for that animation in the current bank and facing, playing or not;
    // without one, for the current animation. A number counts as a name. Either way an animation
    // that is not found gives 0.
    if (lua_type(L, 1) == LUA_TSTRING || lua_type(L, 1) == LUA_TNUMBER)
        lua_pushnumber(L, anim->GetLength(HashedString(lua_tostring(L, 1))));
    else
        lua_pushnumber(L, anim->GetCurrentLength());
    return 1;
}

// False also when the animation was not found, so a script waiting for true on a misspelt name
// waits for good.
int AnimStateLuaProxy::AnimDone(lua_State* L)
{
    ANIM_OR_RETURN();
    lua_pushboolean(L, anim->AnimDone());
    return 1;
}

// The symbol stays hidden through later changes of animation, bank or build, until Show names it.
int AnimStateLuaProxy::Hide(lua_State* L)
{
    ANIM_OR_RETURN();
    anim->Hide(CheckName(L, 1));
    return 0;
}

int AnimStateLuaProxy::Show(lua_State* L)
{
    ANIM_OR_RETURN();
    anim->Show(CheckName(L, 1));
    return 0;
}

// Stops the component's whole Update: besides the time, the queue, the events and the following of
// the facing stand still until Resume.
int AnimStateLuaProxy::Pause(lua_State* L)
{
    ANIM_OR_RETURN();
    anim->SetPaused(true);
    return 0;
}

int AnimStateLuaProxy::Resume(lua_State* L)
{
    ANIM_OR_RETURN();
    anim->SetPaused(false);
    return 0;
}

int AnimStateLuaProxy::PutOnGround(lua_State* L)
{
    NODE_OR_RETURN();
    // The flag is the last argument given, whatever its position. With no arguments the index
    // would be 0, which is no stack slot, hence the test for at least 1; the result is then false.
    const int last = lua_gettop(L);
    node->SetOnGround(last >= 1 && lua_isboolean(L, last) && lua_toboolean(L, last));
    return 0;
}

// The second argument is a fraction of the animation, not seconds, and the animation stays at that
// point until another call changes it.
int AnimStateLuaProxy::SetPercent(lua_State* L)
{
    ANIM_OR_RETURN();
    const HashedString name = CheckName(L, 1);
    anim->SetPercent(name, CheckFloat(L, 2));
    return 0;
}

int AnimStateLuaProxy::GetPercent(lua_State* L)
{
    ANIM_OR_RETURN();
    lua_pushnumber(L, anim->GetPercent());
    return 1;
}

// Stored on the node alone and not clamped here; the component keeps no copy, and GetAddColour
// reads the node's bytes back.
int AnimStateLuaProxy::SetAddColour(lua_State* L)
{
    NODE_OR_RETURN();
    node->mAddColour = PackedColour::FromFloats(CheckFloat(L, 1), CheckFloat(L, 2), CheckFloat(L, 3), CheckFloat(L, 4));
    return 0;
}

// Goes through the component rather than writing the node's colour, so that a shade set by
// OverrideShade stays applied.
int AnimStateLuaProxy::SetMultColour(lua_State* L)
{
    ANIM_OR_RETURN();
    anim->SetMultColour(CheckFloat(L, 1), CheckFloat(L, 2), CheckFloat(L, 3), CheckFloat(L, 4));
    return 0;
}

// Seconds from the start, except after SetPercent, when the value is taken as a fraction.
int AnimStateLuaProxy::SetTime(lua_State* L)
{
    ANIM_OR_RETURN();
    anim->SetTime(CheckFloat(L, 1));
    return 0;
}

// 2 plays at double speed and 0 holds the current frame; the factor stays in force for animations
// started later.
int AnimStateLuaProxy::SetDeltaTimeMultiplier(lua_State* L)
{
    ANIM_OR_RETURN();
    anim->SetDeltaTimeMultiplier(CheckFloat(L, 1));
    return 0;
}

// With true a pick inside the frame's box is enough; otherwise it must fall on a drawn element. A
// missing argument means false.
int AnimStateLuaProxy::SetRayTestOnBB(lua_State* L)
{
    ANIM_OR_RETURN();
    anim->SetRayTestOnBB(lua_isboolean(L, 1) && lua_toboolean(L, 1));
    return 0;
}

// The order is the symbol to replace, then the build to take from, then the symbol within that
// build. The names are read in full before the node is changed.
int AnimStateLuaProxy::OverrideSymbol(lua_State* L)
{
    NODE_OR_RETURN();
    const HashedString symbol = CheckName(L, 1);
    const HashedString build = CheckName(L, 2);
    const HashedString overrideSymbol = CheckName(L, 3);
    node->AddSymbolOverride(symbol, build, overrideSymbol);
    return 0;
}

// Asks about the build named in the call, not the one this entity shows, and needs no node. A
// build the manager does not find gives false rather than an error.
int AnimStateLuaProxy::HasSymbol(lua_State* L)
{
    ANIM_OR_RETURN();
    const HashedString build = CheckName(L, 1);
    const HashedString symbol = CheckName(L, 2);
    AnimManager* anims = anim->GetAnimManager();
    const AnimBuild* found = anims ? anims->FindBuild(build) : nullptr;
    lua_pushboolean(L, found && found->HasSymbol(symbol.GetHash()));
    return 1;
}

int AnimStateLuaProxy::ClearOverrideSymbol(lua_State* L)
{
    NODE_OR_RETURN();
    node->ClearSymbolOverride(CheckName(L, 1));
    return 0;
}

// Overrides symbols by name: each symbol of the given build replaces the one of the same name. A
// build that is not found changes nothing and raises no error.
int AnimStateLuaProxy::AddOverrideBuild(lua_State* L)
{
    NODE_OR_RETURN();
    const HashedString build = CheckName(L, 1);
    AnimManager* anims = anim->GetAnimManager();
    if (const AnimBuild* found = anims ? anims->FindBuild(build) : nullptr)
    {
        // Copied: an override may take a reference that reshapes nothing here,
        // but the build's list is not ours to walk while the node changes.
        const std::vector<BuildSymbol> symbols = found->mSymbols;
        for (const BuildSymbol& s : symbols)
            node->AddSymbolOverride(s.mName, build, s.mName);
    }
    return 0;
}

// Clears by symbol name, without regard to the build an override came from. If two override builds
// share a symbol, clearing one of them drops the override of that symbol altogether. The build
// must still be found, since its symbol list says what to clear.
int AnimStateLuaProxy::ClearOverrideBuild(lua_State* L)
{
    NODE_OR_RETURN();
    const HashedString build = CheckName(L, 1);
    AnimManager* anims = anim->GetAnimManager();
    if (const AnimBuild* found = anims ? anims->FindBuild(build) : nullptr)
    {
        // A copy for the same reason as in AddOverrideBuild: the node changes during the loop.
        const std::vector<BuildSymbol> symbols = found->mSymbols;
        for (const BuildSymbol& s : symbols)
            node->ClearSymbolOverride(s.mName);
    }
    return 0;
}

int AnimStateLuaProxy::GetSymbolPosition(lua_State* L)
{
    ANIM_OR_RETURN();
    const HashedString symbol = CheckName(L, 1);
    // The offset takes three numbers from index 2 on, in the symbol's own space.
    const Vector3 offset = CheckVector3<Vector3>(L, 2);
    const Matrix4 m = anim->GetSymbolPosition(symbol, offset);
    // The matrix is laid out in rows of four, so the translation is the last entry of the first
    // three rows: 3, 7 and 11. Without a node the matrix is the identity and the script gets 0, 0,
    // 0.
    PushVector3(L, Vector3(m.m[3], m.m[7], m.m[11]));
    return 3;
}

int AnimStateLuaProxy::SetFinalOffset(lua_State* L)
{
    NODE_OR_RETURN();
    node->SetFinalOffset(ScriptNumberLowByte(luaL_checknumber(L, 1)));
    return 0;
}

int AnimStateLuaProxy::SetSortOrder(lua_State* L)
{
    NODE_OR_RETURN();
    node->mSortOrder = static_cast<uint32_t>(CheckInt32(L, 1, 0));
    return 0;
}

// The second argument may be missing or nil and then counts as 0; another value that is not a
// number raises an error. The node has to be marked dirty here because this path does not go
// through ApplyAnimation.
int AnimStateLuaProxy::SetOrientation(lua_State* L)
{
    NODE_OR_RETURN();
    const uint32_t mode = static_cast<uint32_t>(CheckInt32(L, 1, 0));
    node->SetOrientation(mode, static_cast<float>(luaL_optnumber(L, 2, 0.0)));
    node->SetDirty();
    return 0;
}

int AnimStateLuaProxy::SetManualBB(lua_State* L)
{
    ANIM_OR_RETURN();
    // Read into separate variables, last argument first, which fixes the order: with several bad
    // arguments the error names the highest one. The box is still passed on as centre x, centre y,
    // width and height.
    const float height = CheckFloat(L, 4);
    const float width = CheckFloat(L, 3);
    const float y = CheckFloat(L, 2);
    const float x = CheckFloat(L, 1);
    anim->SetManualBB(x, y, width, height);
    return 0;
}

int AnimStateLuaProxy::GetMultColour(lua_State* L)
{
    NODE_OR_RETURN();
    PushColour(L, node->mMultColour);
    return 4;
}

// The colour last set, clamped to 0 to 1 but neither shaded nor rounded to bytes. It comes from
// the component, so it works without a node.
int AnimStateLuaProxy::GetMultColourRaw(lua_State* L)
{
    ANIM_OR_RETURN();
    float c[4];
    anim->GetMultColourRaw(c);
    for (float v : c)
        lua_pushnumber(L, v);
    return 4;
}

int AnimStateLuaProxy::GetAddColour(lua_State* L)
{
    NODE_OR_RETURN();
    PushColour(L, node->mAddColour);
    return 4;
}

int AnimStateLuaProxy::ClearBloomEffectHandle(lua_State* L)
{
    NODE_OR_RETURN();
    node->SetBloomEffectHandle(INVALID_RESOURCE_HANDLE);
    return 0;
}

// An empty string clears the effect, just as ClearBloomEffectHandle does; an unknown name is
// logged and raises no Lua error.
int AnimStateLuaProxy::SetBloomEffectHandle(lua_State* L)
{
    NODE_OR_RETURN();
    anim->SetBloomEffect(luaL_checkstring(L, 1));
    return 0;
}

// True while a bloom effect is assigned, so a failed SetBloomEffectHandle on a node without one
// leaves this false.
int AnimStateLuaProxy::GetHasBloom(lua_State* L)
{
    NODE_OR_RETURN();
    lua_pushboolean(L, node->GetBloomEffectHandle() != INVALID_RESOURCE_HANDLE);
    return 1;
}

int AnimStateLuaProxy::SetLightOverride(lua_State* L)
{
    NODE_OR_RETURN();
    node->mLightOverride = CheckFloat(L, 1);
    return 0;
}

// Multiplies red, green and blue but not alpha; 1 or more brings the full colour back.
int AnimStateLuaProxy::OverrideShade(lua_State* L)
{
    ANIM_OR_RETURN();
    anim->OverrideShade(CheckFloat(L, 1));
    return 0;
}

// Loads into the shared animation manager, so the result is not tied to this entity. The script
// gets no return value to tell success from failure.
int AnimStateLuaProxy::LoadAnimation(lua_State* L)
{
    ANIM_OR_RETURN();
    const char* file = luaL_checkstring(L, 1);
    // The package stays loaded for the rest of the run; a failed load is
    // logged by the manager and changes nothing.
    if (AnimManager* anims = anim->GetAnimManager())
        anims->Load(file);
    return 0;
}

// Three numbers, stored in order; Lua arguments count from 1 and the array from 0, hence the shift
// by one.
int AnimStateLuaProxy::SetErosionParams(lua_State* L)
{
    NODE_OR_RETURN();
    for (int i = 0; i < 3; ++i)
        node->mErosionParams[i] = CheckFloat(L, i + 1);
    return 0;
}

// The facing last taken from the Transform; an interface anim answers ANIM_FACING_NONE.
int AnimStateLuaProxy::GetCurrentFacing(lua_State* L)
{
    ANIM_OR_RETURN();
    lua_pushnumber(L, anim->GetFacing());
    return 1;
}

int AnimStateLuaProxy::SetErosionTexture(lua_State* L)
{
    NODE_OR_RETURN();
    anim->SetErosionTexture(luaL_checkstring(L, 1));
    return 0;
}

// Compares with the name that was asked for, by hash, so it is true even when the bank has no such
// animation. Names still waiting in the queue do not count.
int AnimStateLuaProxy::IsCurrentAnimation(lua_State* L)
{
    ANIM_OR_RETURN();
    lua_pushboolean(L, anim->IsCurrentAnimation(CheckName(L, 1)));
    return 1;
}

// The same answer as GetTotalTime without a name: seconds, or 0 when nothing is found.
int AnimStateLuaProxy::GetCurrentAnimationLength(lua_State* L)
{
    ANIM_OR_RETURN();
    lua_pushnumber(L, anim->GetCurrentLength());
    return 1;
}

int AnimStateLuaProxy::SetEffectParams(lua_State* L)
{
    ANIM_OR_RETURN();
    // Gathered locally first, so an argument error leaves the node's parameters and effect as they
    // were.
    float params[4];
    for (int i = 0; i < 4; ++i)
        params[i] = CheckFloat(L, i + 1);
    anim->SetEffectParams(params);
    return 0;
}

// Defines a setter and a getter for one slot of the node's mFilmParams. The index is not checked,
// so it must lie within that array. The value is kept as a float: 0.1 reads back as about
// 0.1000000015.
#define FILM_PARAM(Set, Get, index)                                                                                    \
    int AnimStateLuaProxy::Set(lua_State* L)                                                                           \
    {                                                                                                                  \
        NODE_OR_RETURN();                                                                                              \
        node->mFilmParams[index] = CheckFloat(L, 1);                                                                   \
        return 0;                                                                                                      \
    }                                                                                                                  \
    int AnimStateLuaProxy::Get(lua_State* L)                                                                           \
    {                                                                                                                  \
        NODE_OR_RETURN();                                                                                              \
        lua_pushnumber(L, node->mFilmParams[index]);                                                                   \
        return 1;                                                                                                      \
    }
// Slots 0 to 3, one for each pair. The setter and getter of a pair share the index given here, so
// the two cannot drift apart; both names also need their rows in Methods.
FILM_PARAM(SetDesaturation, GetDesaturation, 0)
FILM_PARAM(SetSepia, GetSepia, 1)
FILM_PARAM(SetFilmGrainScale, GetFilmGrainScale, 2)
FILM_PARAM(SetFilmGrainStrength, GetFilmGrainStrength, 3)
