/*
 * Edits one line of text in a buffer and mirrors it onto the node of the entity's text widget.
 * Keys, typed text, SetString and SetPassword change the buffer or the mask and then call Refresh,
 * which rebuilds the shown string and restarts the blink; between edits Update only toggles the
 * cursor. Without a node the buffer is still edited, and its text appears at the first Refresh
 * after a text widget arrives. On attachment the text flows the other way, from node to buffer.
 */
#include "game/components/ui/texteditwidget.h"

#include "game/components/componentcontext.h"
#include "game/components/ui/imagewidget.h"
#include "game/components/ui/textwidget.h"
#include "inputlib/inputhandler.h"
#include "inputlib/keycodes.h"
#include "renderlib/renderservices.h"
#include "renderlib/text/textnode.h"
#include "renderlib/windowmanager.h"
#include "simlib/engineservices.h"
#include "simlib/entity.h"
#include "simlib/simhost.h"
#include "systemlib/logger.h"

#include <cfloat>
#include <cmath>
#include <cstring>

::ComponentID TextEditWidget::ComponentID()
{
    static const ::ComponentID id = MakeComponentID("texteditwidget");
    return id;
}

TextEditWidget::TextEditWidget() = default;

TextEditWidget::~TextEditWidget()
{
    // Gives the role up only while still holding it: another component may have become the
    // pickable since, and clearing that one would leave it unreachable.
    if (Entity* entity = GetEntity(); entity && entity->GetPickable() == this)
        entity->SetPickable(nullptr);
}

TextNode* TextEditWidget::FindTextNode() const
{
    const Entity* entity = GetEntity();
    const TextWidget* text = entity ? entity->GetComponent<TextWidget>() : nullptr;
    return text ? text->GetNode() : nullptr;
}

void TextEditWidget::OnAddedToEntity()
{
    GetEntity()->SetPickable(this);
    if (TextNode* node = FindTextNode())
    {
        mBuffer.SetText(node->GetString().c_str());
        node->SetEditCursorPosition(mBuffer.GetCursor());
    }
    Refresh();
}

void TextEditWidget::Update(float dt)
{
    TextNode* node = FindTextNode();
    if (!node)
        return;
    // Kept within one period, so a field left open for hours blinks as steadily.
    mBlinkTime += dt;
    if (mBlinkTime >= 1.0f)
        mBlinkTime -= std::floor(mBlinkTime);
    // The time lies in 0 to 1 here, so the product truncates to 0 or 1: at 0.3 it is 0 and the
    // cursor shows, at 0.7 it is 1 and the cursor hides.
    node->SetEditCursorBlink(static_cast<int>(2.0f * mBlinkTime) % 2 == 0);
}

void TextEditWidget::Refresh()
{
    TextNode* node = FindTextNode();
    if (!node)
        return;
    // Starting the period again keeps the cursor visible for half a second after each edit or key.
    mBlinkTime = 0.0f;
    // The mask has one X for each byte in the buffer, so the same cursor position fits both
    // strings. Only the display is masked.
    if (mPassword)
        mShown.assign(mBuffer.GetLength(), 'X');
    else
        mShown.assign(mBuffer.GetText(), mBuffer.GetLength());
    node->SetString(mShown);
    node->SetEditCursorPosition(mBuffer.GetCursor());
    node->SetEditCursorBlink(true);
}

bool TextEditWidget::HitTest(uint8_t worldFlag, float x, float y, Vector3& hitPoint)
{
    TextNode* node = FindTextNode();
    if (worldFlag || !node)
        return false;
    float width = 0.0f, height = 0.0f;
    node->GetRegionSize(width, height);
    return HitTestCentredBox(node->GetWorldTransform(), width, height, x, y, hitPoint);
}

void TextEditWidget::GetBounds(AABB& out) const
{
    TextNode* node = FindTextNode();
    if (!node)
    {
        out.min = out.max = Vector3(0.0f, 0.0f, 0.0f);
        return;
    }
    // The node draws its region centred on its origin.
    float width = 0.0f, height = 0.0f;
    node->GetRegionSize(width, height);
    GetAnchoredQuadBounds(width, height, 0, 0, out);
}

float TextEditWidget::GetPickDepth() const
{
    return FLT_MAX;
}

bool TextEditWidget::Insert(const char* text, size_t length)
{
    // With 997 bytes held and 5 given, two go in and the third returns false. The NUL test comes
    // before the room test, so NUL bytes after the last one that fitted do not count as dropped
    // text.
    for (size_t i = 0; i < length; ++i)
    {
        if (text[i] == '\0')
            continue;
        // A full field takes nothing more: stop rather than walk a huge text.
        if (mBuffer.GetLength() >= TextEditBuffer::kMaxLength)
            return false;
        mBuffer.InsertChar(text[i]);
    }
    return true;
}

void TextEditWidget::SetString(const char* text, size_t length)
{
    // The text must end in a NUL, since the buffer is handed the pointer without a length. The
    // length only bounds this count, which stops at the first NUL: five bytes with a NUL in third
    // place count as 2.
    const size_t end = strnlen(text, length);
    if (end > TextEditBuffer::kMaxLength)
        LogMessage(LOG_WARNING, LOG_GENERAL, "TextEditWidget:SetString: the field keeps the first %u of %zu characters",
                   TextEditBuffer::kMaxLength, end);
    mBuffer.SetText(text);
    Refresh();
}

void TextEditWidget::OnTextInput(const char* text, size_t length)
{
    if (!Insert(text, length))
        LogMessage(LOG_WARNING, LOG_GENERAL,
                   "TextEditWidget:OnTextInput: the field is full (%u characters); the rest of the text is dropped",
                   TextEditBuffer::kMaxLength);
    // Runs after a partial insert too, so the bytes that fitted are shown.
    Refresh();
}

bool TextEditWidget::IsCtrlDown() const
{
    // Without a host Ctrl counts as released, and the arrow keys then move by single steps.
    SimHost* sim = GetComponentHost(*this);
    return sim && sim->GetInputHandler().IsKeyDown(Input::KEY_CTRL);
}

void TextEditWidget::Paste()
{
    // A missing host, render service or window manager makes the paste do nothing. The caller
    // refreshes afterwards.
    SimHost* sim = GetComponentHost(*this);
    RenderServices* render = sim ? sim->GetServices().render : nullptr;
    WindowManager* window = render ? render->GetWindowManager() : nullptr;
    if (!window)
        return;
    const std::string text = window->GetClipboardText();
    if (!Insert(text.data(), text.size()))
        LogMessage(LOG_WARNING, LOG_GENERAL,
                   "TextEditWidget: the field is full (%u characters); the rest of the %zu pasted bytes is dropped",
                   TextEditBuffer::kMaxLength, text.size());
}

void TextEditWidget::OnKeyDown(int key)
{
    switch (key)
    {
    case KEY_BACKSPACE:
        mBuffer.HandleKey(TextEditBuffer::KEY_BACKSPACE);
        break;
    case KEY_DELETE:
        mBuffer.HandleKey(TextEditBuffer::KEY_DELETE);
        break;
    case KEY_RIGHT:
        mBuffer.HandleKey(IsCtrlDown() ? TextEditBuffer::KEY_WORD_RIGHT : TextEditBuffer::KEY_RIGHT);
        break;
    case KEY_LEFT:
        mBuffer.HandleKey(IsCtrlDown() ? TextEditBuffer::KEY_WORD_LEFT : TextEditBuffer::KEY_LEFT);
        break;
    case KEY_HOME:
        mBuffer.HandleKey(TextEditBuffer::KEY_HOME);
        break;
    case KEY_END:
        mBuffer.HandleKey(TextEditBuffer::KEY_END);
        break;
    // U and V act only together with Ctrl; as plain letters they change nothing here and have to
    // come in through OnTextInput.
    case KEY_U:
        if (IsCtrlDown())
            mBuffer.SetText("");
        break;
    case KEY_V:
        if (mAllowPaste && IsCtrlDown())
            Paste();
        break;
    default:
        break;
    }
    // Reached for unlisted keys as well, so these also restart the blink.
    Refresh();
}

void TextEditWidget::SetPassword(bool password)
{
    mPassword = password;
    Refresh();
}
