/*
 * Owns the node that draws a user-interface entity's text and passes font, size and colour on to
 * it. The node is made once, on attachment, if both a renderer and a UI scene node exist; without
 * it SetFont answers false and the other setters drop their value. The text itself is set on the
 * node through GetNode, as TextEditWidget does.
 */
#include "game/components/ui/textwidget.h"

#include "game/components/componentcontext.h"
#include "renderlib/passes/gamerenderer.h"
#include "renderlib/scene/scenegraphnode.h"
#include "renderlib/text/bitmapfont.h"
#include "renderlib/text/textnode.h"
#include "simlib/entity.h"
#include "systemlib/logger.h"

::ComponentID TextWidget::ComponentID()
{
    static const ::ComponentID id = MakeComponentID("textwidget");
    return id;
}

TextWidget::TextWidget() = default;

TextWidget::~TextWidget() = default;

void TextWidget::OnAddedToEntity()
{
    GameRenderer* renderer = GetComponentRenderer(*this);
    SceneGraphNode* parent = GetComponentUIGraphNode(*this);
    // Scripts add the UITransform first: without its node there is nowhere to hang the text.
    if (!renderer || !parent || mNode)
        return;
    mNode = std::make_unique<TextNode>(renderer, HashedString("text"));
    mNode->SetLayer(RENDER_LAYER_UI);
    parent->AddChild(mNode.get(), false);
}

bool TextWidget::SetFont(const char* alias)
{
    // This refusal is silent; only an alias that cannot be found is logged.
    if (!mNode)
        return false;
    GameRenderer* renderer = GetComponentRenderer(*this);
    FontManager* fonts = renderer ? renderer->GetFontManager() : nullptr;
    const HashedString name(alias);
    // An alias that names nothing would leave the text blank: the font it has stays.
    if (!fonts || fonts->GetFontHandle(name) == INVALID_RESOURCE_HANDLE)
    {
        LogMessage(LOG_WARNING, LOG_GENERAL, "TextWidget:SetFont: no font is registered as '%s'; the font is kept",
                   alias);
        return false;
    }
    // Reached only with a name the font manager knows, so true means the node was given a
    // registered font.
    mNode->SetFont(name);
    return true;
}

void TextWidget::SetSize(float size)
{
    if (!mNode)
        return;
    mNode->SetSize(size);
}

void TextWidget::SetColour(const PackedColour& colour)
{
    if (!mNode)
        return;
    mNode->SetColour(colour);
}
