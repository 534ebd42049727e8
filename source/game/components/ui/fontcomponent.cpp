/*
 * Passes font aliases on to the renderer's font manager, storing nothing itself.
 */
#include "game/components/ui/fontcomponent.h"

#include "game/components/componentcontext.h"
#include "renderlib/text/bitmapfont.h"
#include "renderlib/passes/gamerenderer.h"

::ComponentID FontComponent::ComponentID()
{
    static const ::ComponentID id = MakeComponentID("font");
    return id;
}

ResourceHandle FontComponent::RegisterFont(const char* fontName, const char* alias)
{
    GameRenderer* renderer = GetComponentRenderer(*this);
    FontManager* fonts = renderer ? renderer->GetFontManager() : nullptr;
    // The alias is hashed here, while the font name goes on as plain text.
    return fonts ? fonts->RegisterFont(fontName, HashedString(alias)) : INVALID_RESOURCE_HANDLE;
}
