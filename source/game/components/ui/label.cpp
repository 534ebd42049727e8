/*
 * Keeps a text node under the entity's world scene node, and hangs it there again when the
 * entity's parent changes. The node is made once, on attachment; the setters pass straight to it
 * and store nothing in the label, so a value given earlier is lost.
 */
#include "game/components/ui/label.h"

#include "game/components/componentcontext.h"
#include "renderlib/passes/gamerenderer.h"
#include "renderlib/text/textnode.h"
#include "simlib/entity.h"

::ComponentID Label::ComponentID()
{
    static const ::ComponentID id = MakeComponentID("label");
    return id;
}

Label::Label() = default;
Label::~Label() = default;

void Label::OnAddedToEntity()
{
    GameRenderer* renderer = GetComponentRenderer(*this);
    if (!renderer || mNode)
        return;
    mNode = std::make_unique<TextNode>(renderer, HashedString("Text"));
    mNode->SetLayer(RENDER_LAYER_UI);
    mNode->mLabel = true;
    Hang();
}

void Label::OnParentChanged(Entity*)
{
    Hang();
}

void Label::Hang()
{
    if (!mNode)
        return;
    // An entity without a world node leaves the text unparented until a later parent change runs
    // this again.
    if (SceneGraphNode* parent = GetComponentWorldGraphNode(*this))
        parent->AddChild(mNode.get(), false);
}

void Label::Enable(bool shown)
{
    if (mNode)
        mNode->SetHidden(!shown);
}

void Label::SetText(const char* text)
{
    if (mNode)
        mNode->SetString(text);
}

void Label::SetFont(const HashedString& alias)
{
    if (mNode)
        mNode->SetFont(alias);
}

void Label::SetFontSize(float size)
{
    if (!mNode)
        return;
    mNode->SetSize(size);
}

void Label::SetPos(const Vector3& offset)
{
    if (mNode)
        mNode->mLabelOffset = offset;
}

void Label::SetColour(float r, float g, float b)
{
    if (!mNode)
        return;
    // Alpha is fixed at 1, so the colour is opaque.
    mNode->SetColour(PackedColour::FromFloats(r, g, b, 1.0f));
}
