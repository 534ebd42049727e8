#pragma once

// The text-edit widget: turns a user-interface entity into a single-line
// text field. It keeps the edited text (at most 999 characters) with its
// cursor, acts on the keys and typed text that scripts forward to it, and
// shows the text, or a row of "X" for a password, in the entity's text
// widget, blinking the edit cursor. The text widget is found again by type
// whenever it is used, so a field never reaches one that is gone, and one
// added after the field is used from then on. The field is the entity's
// pickable over the text's region. Main thread only.

#include "simlib/component.h"
#include "util/texteditbuffer.h"

#include <cstddef>
#include <string>

class TextNode;

class TextEditWidget : public Component, public IPickable
{
public:
    // The program's key codes the field acts on.
    enum Key : int
    {
        KEY_BACKSPACE = 8,
        KEY_DELETE = 127,
        KEY_RIGHT = 275,
        KEY_LEFT = 276,
        KEY_HOME = 278,
        KEY_END = 279,
        KEY_U = 117,
        KEY_V = 118,
    };

    TextEditWidget();
    ~TextEditWidget() override;
    static ::ComponentID ComponentID();
    ::ComponentID GetTypeId() const override { return ComponentID(); }
    const char* GetName() const override { return "TextEditWidget"; }
    // Becomes the entity's pickable and starts from the text widget's text.
    void OnAddedToEntity() override;
    // Blinks the cursor: shown for half a second, hidden for half a second.
    void Update(float dt) override;

    // World picks (flag set) are refused; with no text widget nothing is hit.
    bool HitTest(uint8_t worldFlag, float x, float y, Vector3& hitPoint) override;
    // The text's region as drawn, centred on the node's origin (a point at
    // the origin without a text widget).
    void GetBounds(AABB& out) const override;
    float GetPickDepth() const override;

    // The text (its first 999 bytes; a longer one is logged), the cursor at its end.
    void SetString(const char* text, size_t length);
    // Each byte typed at the cursor; a NUL byte is skipped, and what does
    // not fit in 999 characters is dropped with a log line.
    void OnTextInput(const char* text, size_t length);
    // One key of the table (Ctrl as the input handler reports it); other keys do nothing.
    void OnKeyDown(int key);
    void SetPassword(bool password);
    void SetAllowClipboardPaste(bool allow) { mAllowPaste = allow; }
    bool GetAllowClipboardPaste() const { return mAllowPaste; }
    // The edited text, never masked.
    const char* GetString() const { return mBuffer.GetText(); }
    uint32_t GetCursor() const { return mBuffer.GetCursor(); }
    float GetBlinkTime() const { return mBlinkTime; }

private:
    // The node of the entity's text widget now, or null.
    TextNode* FindTextNode() const;
    // Shows the text and the cursor, visible at once.
    void Refresh();
    bool IsCtrlDown() const;
    void Paste();
    // Inserts the bytes while there is room; false when some were dropped.
    bool Insert(const char* text, size_t length);

    TextEditBuffer mBuffer;
    float mBlinkTime = 0.0f;
    bool mPassword = false;
    bool mAllowPaste = false;
    // What the node shows; kept so a keystroke does not allocate.
    std::string mShown;
};
