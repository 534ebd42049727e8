#pragma once

// A line of text above an entity: the label owns a text node that hangs
// under the entity's world scene node but draws on the interface layer, at
// the screen point where the camera sees the entity plus an offset in the
// world. Main thread only.

#include "simlib/component.h"

#include <memory>

class TextNode;

class Label : public Component
{
public:
    Label();
    // Deletes the text node, which leaves its parent.
    ~Label() override;
    static ::ComponentID ComponentID();
    ::ComponentID GetTypeId() const override { return ComponentID(); }
    const char* GetName() const override { return "Label"; }
    // Makes the text node (none without a renderer: the setters then do nothing).
    void OnAddedToEntity() override;
    // The entity's own world node moves under its new parent's, so the text
    // stays under it and keeps floating above this entity.
    void OnParentChanged(Entity* newParent) override;

    void Enable(bool shown);
    void SetText(const char* text);
    // An alias that names no registered font is refused with a log line; the
    // label then shows nothing until a registered one is given.
    void SetFont(const HashedString& alias);
    void SetFontSize(float size);
    // The offset in world units, added to the entity's position before projection.
    void SetPos(const Vector3& offset);
    void SetColour(float r, float g, float b);

    // Null until attached (and without a renderer).
    TextNode* GetNode() const { return mNode.get(); }

private:
    void Hang();

    std::unique_ptr<TextNode> mNode;
};
