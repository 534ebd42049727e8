/*
 * Binds the UI transform to Lua. The table mixes methods inherited from the shared transform
 * proxy, such as SetPosition and GetScale, with the anchor and scale-mode setters defined here.
 * Those setters resolve the transform, read one argument and call the matching UITransform setter,
 * which recomputes the element and its UI children straight away.
 */
#include "game/components/ui/uitransform_lua.h"

#include "game/components/ui/uitransform.h"

const char* const UITransformLuaProxy::ClassName = "UITransform";
const BindingRow<UITransformLuaProxy> UITransformLuaProxy::Methods[] = {
    {"SetPosition", &UITransformLuaProxy::SetPosition, nullptr},
    {"GetWorldPosition", &UITransformLuaProxy::GetWorldPosition, nullptr},
    {"GetLocalPosition", &UITransformLuaProxy::GetLocalPosition, nullptr},
    {"GetRotation", &UITransformLuaProxy::GetRotation, nullptr},
    {"SetRotation", &UITransformLuaProxy::SetRotation, nullptr},
    {"GetScale", &UITransformLuaProxy::GetScale, nullptr},
    {"SetScale", &UITransformLuaProxy::SetScale, nullptr},
    {"SetVAnchor", &UITransformLuaProxy::SetVAnchor, nullptr},
    {"SetHAnchor", &UITransformLuaProxy::SetHAnchor, nullptr},
    {"SetScaleMode", &UITransformLuaProxy::SetScaleMode, nullptr},
    {"SetMaxPropUpscale", &UITransformLuaProxy::SetMaxPropUpscale, nullptr},
    {"UpdateTransform", &UITransformLuaProxy::UpdateTransform, nullptr},
    {nullptr, nullptr, nullptr},
};

int UITransformLuaProxy::SetVAnchor(lua_State* L)
{
    UITransform* t = Resolve<UITransform>(L);
    if (!t)
        return 0;
    // The range is tested while the value is still signed, so a negative number is dropped before
    // the cast.
    const int32_t anchor = CheckInt32(L, 1, -1);
    if (anchor >= 0 && anchor <= 3)
        t->SetVAnchor(static_cast<uint32_t>(anchor));
    return 0;
}

int UITransformLuaProxy::SetHAnchor(lua_State* L)
{
    UITransform* t = Resolve<UITransform>(L);
    if (!t)
        return 0;
    const int32_t anchor = CheckInt32(L, 1, -1);
    if (anchor >= 0 && anchor <= 3)
        t->SetHAnchor(static_cast<uint32_t>(anchor));
    return 0;
}

int UITransformLuaProxy::SetScaleMode(lua_State* L)
{
    UITransform* t = Resolve<UITransform>(L);
    if (!t)
        return 0;
    // No range test is needed: -1 becomes 4294967295, which matches no case in Recompute and so
    // behaves as mode 0.
    t->SetScaleMode(static_cast<uint32_t>(CheckInt32(L, 1, -1)));
    return 0;
}

int UITransformLuaProxy::SetMaxPropUpscale(lua_State* L)
{
    UITransform* t = Resolve<UITransform>(L);
    if (!t)
        return 0;
    t->SetMaxPropUpscale(CheckFloat(L, 1));
    return 0;
}
