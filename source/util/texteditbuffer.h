#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The single-line editing buffer behind the text-edit widget: at most 999
// bytes of UTF-8, a cursor, insert or overwrite mode, and a history of
// earlier entries that the owning widget fills. The cursor and the editing
// keys step over whole characters.
class TextEditBuffer
{
public:
    static constexpr uint32_t kMaxLength = 999;

    enum Key : uint32_t
    {
        KEY_HISTORY_PREVIOUS = 0,
        KEY_HISTORY_NEXT = 1,
        KEY_LEFT = 2,
        KEY_RIGHT = 3,
        KEY_HOME = 4,
        KEY_END = 5,
        KEY_TOGGLE_INSERT = 6,
        KEY_DELETE = 7,
        KEY_BACKSPACE = 8,
        KEY_WORD_LEFT = 9,
        KEY_WORD_RIGHT = 10,
    };

    // Empty text, cursor 0, insert mode on.
    TextEditBuffer();

    // Copies at most 999 characters (null counts as empty); the cursor goes to the end.
    void SetText(const char* text);
    // A tab becomes a blank. Insert mode inserts at the cursor while the text
    // is shorter than 999; overwrite mode replaces the character at the
    // cursor, or appends at the end like insert mode.
    void InsertChar(char c);
    // InsertChar for each character.
    void InsertText(const char* text);
    // Inserts (or in overwrite mode, puts over the character at the cursor)
    // the whole characters of UTF-8 text; what is not UTF-8 and control
    // characters other than tab (a blank) are dropped. False when a character
    // did not fit: it and the rest are dropped.
    bool InsertUtf8(const char* text, size_t length);
    // One editing key (the Key codes); other codes do nothing.
    void HandleKey(uint32_t code);

    const char* GetText() const { return mText; }
    uint32_t GetLength() const { return mLength; }
    uint32_t GetCursor() const { return mCursor; }
    bool IsInsertMode() const { return mInsertMode; }
    uint32_t GetHistoryIndex() const { return mHistoryIndex; }
    void SetHistoryIndex(uint32_t index) { mHistoryIndex = index; }
    std::vector<std::string>& GetHistory() { return mHistory; }

private:
    uint32_t NextBoundary(uint32_t at) const;
    uint32_t PreviousBoundary(uint32_t at) const;
    void Erase(uint32_t from, uint32_t to);
    void WordLeft();
    void WordRight();

    char mText[kMaxLength + 1];
    uint32_t mCursor;
    uint32_t mLength;
    uint32_t mHistoryIndex;
    bool mInsertMode;
    std::vector<std::string> mHistory;
};
