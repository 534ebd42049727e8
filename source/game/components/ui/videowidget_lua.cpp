/*
 * Lets Lua scripts control a video widget. Playback calls go through the widget, which copes with
 * a missing node itself, while anchors and size are read and written on the video node directly,
 * so those methods test for the node here. When the proxy resolves to no widget, the methods
 * return no values.
 */
#include "game/components/ui/videowidget_lua.h"

#include "game/components/ui/videowidget.h"
#include "videolib/videonode.h"

const char* const VideoWidgetLuaProxy::ClassName = "VideoWidget";
const BindingRow<VideoWidgetLuaProxy> VideoWidgetLuaProxy::Methods[] = {
    {"SetVAnchor", &VideoWidgetLuaProxy::SetVAnchor, nullptr},
    {"SetHAnchor", &VideoWidgetLuaProxy::SetHAnchor, nullptr},
    {"SetSize", &VideoWidgetLuaProxy::SetSize, nullptr},
    {"GetSize", &VideoWidgetLuaProxy::GetSize, nullptr},
    {"Load", &VideoWidgetLuaProxy::Load, nullptr},
    {"Play", &VideoWidgetLuaProxy::Play, nullptr},
    {"IsDone", &VideoWidgetLuaProxy::IsDone, nullptr},
    {"Pause", &VideoWidgetLuaProxy::Pause, nullptr},
    {"Stop", &VideoWidgetLuaProxy::Stop, nullptr},
    {nullptr, nullptr, nullptr},
};

int VideoWidgetLuaProxy::SetVAnchor(lua_State* L)
{
    VideoWidget* widget = Resolve<VideoWidget>(L);
    // One test covers both a missing widget and a widget without a node; in either case the
    // argument isn't read.
    if (VideoNode* node = widget ? widget->GetNode() : nullptr)
        // Anchors 0 to 3 are taken; any other integer leaves the anchor as it was.
        CheckIndexBelow(L, 1, 4, node->mVAnchor);
    return 0;
}

int VideoWidgetLuaProxy::SetHAnchor(lua_State* L)
{
    VideoWidget* widget = Resolve<VideoWidget>(L);
    // The limit 4 is exclusive. The value is written straight into the node's field, which
    // VideoWidget::GetBounds reads the next time it is called.
    if (VideoNode* node = widget ? widget->GetNode() : nullptr)
        CheckIndexBelow(L, 1, 4, node->mHAnchor);
    return 0;
}

int VideoWidgetLuaProxy::SetSize(lua_State* L)
{
    VideoWidget* widget = Resolve<VideoWidget>(L);
    if (!widget)
        return 0;
    // Both numbers are read before the node is looked up, so a wrong argument is reported even
    // when there is no node to size.
    const float width = CheckFloat(L, 1);
    const float height = CheckFloat(L, 2);
    if (VideoNode* node = widget->GetNode())
        node->SetSize(width, height);
    return 0;
}

int VideoWidgetLuaProxy::GetSize(lua_State* L)
{
    VideoWidget* widget = Resolve<VideoWidget>(L);
    if (!widget)
        return 0;
    const VideoNode* node = widget->GetNode();
    // A widget without a node still returns two numbers, 0 and 0.
    lua_pushnumber(L, node ? node->GetWidth() : 0.0f);
    lua_pushnumber(L, node ? node->GetHeight() : 0.0f);
    return 2;
}

int VideoWidgetLuaProxy::Load(lua_State* L)
{
    VideoWidget* widget = Resolve<VideoWidget>(L);
    if (!widget)
        return 0;
    lua_pushboolean(L, widget->Load(luaL_checkstring(L, 1)));
    return 1;
}

int VideoWidgetLuaProxy::Play(lua_State* L)
{
    if (VideoWidget* widget = Resolve<VideoWidget>(L))
        widget->Play();
    return 0;
}

int VideoWidgetLuaProxy::IsDone(lua_State* L)
{
    VideoWidget* widget = Resolve<VideoWidget>(L);
    if (!widget)
        return 0;
    // An unresolved widget returns nothing, which a script sees as nil and so as not done, while a
    // widget without a node answers true.
    lua_pushboolean(L, widget->IsDone());
    return 1;
}

int VideoWidgetLuaProxy::Pause(lua_State* L)
{
    if (VideoWidget* widget = Resolve<VideoWidget>(L))
        widget->Pause();
    return 0;
}

int VideoWidgetLuaProxy::Stop(lua_State* L)
{
    if (VideoWidget* widget = Resolve<VideoWidget>(L))
        widget->Stop();
    return 0;
}
