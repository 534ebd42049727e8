/*
 * Lets Lua scripts drive an image widget and the scene node that draws it. Each method resolves
 * the proxy to its widget, reads its arguments from the Lua stack with index 1 as the first script
 * argument, and returns the number of results it pushed. Texture changes are checked against what
 * is loaded before the node's picture changes; the other setters hand their values to the node or
 * write its fields directly. A widget without a node accepts the setters without effect.
 */
#include "game/components/ui/imagewidget_lua.h"

#include "game/components/componentcontext.h"
#include "game/components/ui/imagewidget.h"
#include "renderlib/passes/gamerenderer.h"
#include "renderlib/scene/imagenode.h"
#include "renderlib/rendermanagers.h"

namespace
{
// Logs the atlas name followed by the script's traceback at the caller.
void LogTraceback(lua_State* L, const char* atlasName)
{
    // The height is saved because each path below leaves a different number of values behind: the
    // debug value alone, the traceback field, or a result or error message on top.
    const int top = lua_gettop(L);
    lua_getglobal(L, "debug");
    // A script can replace or remove the global debug table, and indexing a value that is not a
    // table could raise an error from inside the logging, so both lookups are tested by type.
    if (lua_istable(L, -1))
    {
        lua_getfield(L, -1, "traceback");
        if (lua_isfunction(L, -1))
        {
            lua_pushstring(L, atlasName);
            // Level 0 would be traceback itself and level 1 the bound C function, so level 2
            // starts the trace at the script code that called it.
            lua_pushinteger(L, 2);
            if (lua_pcall(L, 2, 1, 0) == 0 && lua_isstring(L, -1))
                LogMessage(LOG_INFO, LOG_GENERAL, "%s", lua_tostring(L, -1));
        }
    }
    lua_settop(L, top);
}

// The widget's node after a successful resolve, else null.
template <class Widget, class Node>
Node* ResolveNode(ComponentLuaProxy& proxy, lua_State* L)
{
    // Null covers two cases, no widget and a widget without a node. Callers read their arguments
    // only inside the non-null branch, so in both cases wrong arguments go unreported.
    Widget* widget = proxy.Resolve<Widget>(L);
    return widget ? widget->GetNode() : nullptr;
}
} // namespace

const char* const ImageWidgetLuaProxy::ClassName = "ImageWidget";
// The first column is the name scripts call. The all-null row closes the table and must stay last
// when methods are added.
const BindingRow<ImageWidgetLuaProxy> ImageWidgetLuaProxy::Methods[] = {
    {"SetTexture", &ImageWidgetLuaProxy::SetTexture, nullptr},
    {"SetTextureHandle", &ImageWidgetLuaProxy::SetTextureHandle, nullptr},
    {"SetVAnchor", &ImageWidgetLuaProxy::SetVAnchor, nullptr},
    {"SetHAnchor", &ImageWidgetLuaProxy::SetHAnchor, nullptr},
    {"SetTint", &ImageWidgetLuaProxy::SetTint, nullptr},
    {"SetSize", &ImageWidgetLuaProxy::SetSize, nullptr},
    {"GetSize", &ImageWidgetLuaProxy::GetSize, nullptr},
    {"SetBlendMode", &ImageWidgetLuaProxy::SetBlendMode, nullptr},
    {"SetAlphaRange", &ImageWidgetLuaProxy::SetAlphaRange, nullptr},
    {"SetEffect", &ImageWidgetLuaProxy::SetEffect, nullptr},
    {"SetEffectParams", &ImageWidgetLuaProxy::SetEffectParams, nullptr},
    {"EnableEffectParams", &ImageWidgetLuaProxy::EnableEffectParams, nullptr},
    {"SetUVScale", &ImageWidgetLuaProxy::SetUVScale, nullptr},
    {nullptr, nullptr, nullptr},
};

int ImageWidgetLuaProxy::SetTexture(lua_State* L)
{
    ImageWidget* widget = Resolve<ImageWidget>(L);
    if (!widget)
        return 0;
    // Both names are checked even if the widget has no node, so a script with wrong argument types
    // also fails in a run without a renderer.
    const char* atlas = luaL_checkstring(L, 1);
    const char* region = luaL_checkstring(L, 2);
    if (!widget->SetAtlasRegion(atlas, region))
        LogTraceback(L, atlas);
    return 0;
}

int ImageWidgetLuaProxy::SetTextureHandle(lua_State* L)
{
    ImageWidget* widget = Resolve<ImageWidget>(L);
    if (!widget)
        return 0;
    // The value stays a lua_Integer until its range has been tested: casting first could narrow a
    // number too large for ResourceHandle into the handle of some other texture. A refused value
    // raises a Lua error, which does not return here, so the node keeps its picture.
    const lua_Integer value = luaL_checkinteger(L, 1);
    GameRenderer* renderer = GetComponentRenderer(*widget);
    TextureManager* textures = renderer ? renderer->GetTextureManager() : nullptr;
    // Only a handle of a live texture reaches the node: any other would
    // index the texture records out of range or name a freed texture.
    if (textures &&
        !(value >= 0 && value < INVALID_RESOURCE_HANDLE && textures->IsValid(static_cast<ResourceHandle>(value))))
        return luaL_error(L, "ImageWidget:SetTextureHandle: %s is not the handle of a loaded texture",
                          lua_tostring(L, 1));
    if (ImageNode* node = widget->GetNode())
        node->SetTextureHandle(static_cast<ResourceHandle>(value));
    return 0;
}

int ImageWidgetLuaProxy::SetVAnchor(lua_State* L)
{
    if (ImageNode* node = ResolveNode<ImageWidget, ImageNode>(*this, L))
        // Anchors 0 to 3 are taken; any other integer leaves the anchor as it was.
        CheckIndexBelow(L, 1, 4, node->mVAnchor);
    return 0;
}

int ImageWidgetLuaProxy::SetHAnchor(lua_State* L)
{
    // Takes 0 to 3 as SetVAnchor does. By the rule of GetAnchoredQuadBounds, a quad 100 wide spans
    // 0 to 100 in node space with anchor 1, -100 to 0 with anchor 2, and -50 to 50 with 0 or 3.
    if (ImageNode* node = ResolveNode<ImageWidget, ImageNode>(*this, L))
        CheckIndexBelow(L, 1, 4, node->mHAnchor);
    return 0;
}

int ImageWidgetLuaProxy::SetTint(lua_State* L)
{
    ImageWidget* widget = Resolve<ImageWidget>(L);
    if (!widget)
        return 0;
    // Braces fix the evaluation order from left to right, so the arguments are read as 1, 2, 3, 4.
    // They are read before the node is looked up, and so also when there is none.
    const PackedColour tint{CheckTruncatedColourByte(L, 1), CheckTruncatedColourByte(L, 2),
                            CheckTruncatedColourByte(L, 3), CheckTruncatedColourByte(L, 4)};
    if (ImageNode* node = widget->GetNode())
        node->SetTint(tint);
    return 0;
}

int ImageWidgetLuaProxy::SetSize(lua_State* L)
{
    if (ImageNode* node = ResolveNode<ImageWidget, ImageNode>(*this, L))
        node->SetSize(CheckFloat(L, 1), CheckFloat(L, 2));
    return 0;
}

int ImageWidgetLuaProxy::GetSize(lua_State* L)
{
    // Resolves the widget rather than the node to keep two answers apart: no widget returns no
    // values, while a widget without a node returns 0 and 0.
    ImageWidget* widget = Resolve<ImageWidget>(L);
    if (!widget)
        return 0;
    const ImageNode* node = widget->GetNode();
    lua_pushnumber(L, node ? node->GetWidth() : 0.0f);
    lua_pushnumber(L, node ? node->GetHeight() : 0.0f);
    return 2;
}

int ImageWidgetLuaProxy::SetBlendMode(lua_State* L)
{
    if (ImageNode* node = ResolveNode<ImageWidget, ImageNode>(*this, L))
        node->SetBlendMode(static_cast<uint32_t>(luaL_checkinteger(L, 1)));
    return 0;
}

int ImageWidgetLuaProxy::SetAlphaRange(lua_State* L)
{
    if (ImageNode* node = ResolveNode<ImageWidget, ImageNode>(*this, L))
        node->SetAlphaRange(CheckFloat(L, 1), CheckFloat(L, 2));
    return 0;
}

int ImageWidgetLuaProxy::SetEffect(lua_State* L)
{
    // A shader that is not loaded is refused by the node with a log line.
    if (ImageNode* node = ResolveNode<ImageWidget, ImageNode>(*this, L))
        node->SetEffect(luaL_checkstring(L, 1));
    return 0;
}

int ImageWidgetLuaProxy::SetEffectParams(lua_State* L)
{
    if (ImageNode* node = ResolveNode<ImageWidget, ImageNode>(*this, L))
    {
        for (int i = 0; i < 4; ++i)
            node->mEffectParams[i] = CheckFloat(L, i + 1);
        // Raised after the loop, so a call that stops on a bad argument does not switch the
        // parameters on.
        node->mEffectParamsEnabled = true;
    }
    return 0;
}

int ImageWidgetLuaProxy::EnableEffectParams(lua_State* L)
{
    // Only the flag changes; the four values stay, so switching off and on again brings back the
    // last ones set.
    if (ImageNode* node = ResolveNode<ImageWidget, ImageNode>(*this, L))
        node->mEffectParamsEnabled = luaL_checkboolean(L, 1) != 0;
    return 0;
}

int ImageWidgetLuaProxy::SetUVScale(lua_State* L)
{
    if (ImageNode* node = ResolveNode<ImageWidget, ImageNode>(*this, L))
    {
        node->mUVScale[0] = CheckFloat(L, 1);
        node->mUVScale[1] = CheckFloat(L, 2);
    }
    return 0;
}
