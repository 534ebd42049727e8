#pragma once

// The text widget: a line or block of text on the screen for a
// user-interface entity, drawn by its text node (named "text") on the UI
// layer under the entity's UI scene node. It is not pickable itself; a
// text-edit widget on the same entity is. Main thread only.

#include "renderlib/packedcolour.h"
#include "simlib/component.h"

#include <memory>

class TextNode;

class TextWidget : public Component
{
public:
    TextWidget();
    ~TextWidget() override;
    static ::ComponentID ComponentID();
    ::ComponentID GetTypeId() const override { return ComponentID(); }
    const char* GetName() const override { return "TextWidget"; }
    // Makes the node under the entity's UI scene node. An entity without a
    // UI transform, or a run without a renderer, gets no node: the setters
    // then do nothing.
    void OnAddedToEntity() override;

    // The font registered under the alias. An alias that names no font is
    // refused with a log line and the node keeps the font it had; false then.
    bool SetFont(const char* alias);
    // Size and colour are the layout's: the next draw lays the text out again.
    void SetSize(float size);
    void SetColour(const PackedColour& colour);

    // Null until attached.
    TextNode* GetNode() const { return mNode.get(); }

private:
    std::unique_ptr<TextNode> mNode;
};
