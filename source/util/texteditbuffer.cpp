/*
 * Edits one line of UTF-8 text held in a fixed array, driven by typed characters, longer text and
 * key codes. Each change keeps the cursor at or below the length, the length at or below 999 and a
 * NUL at the length, and later calls rely on that. InsertUtf8 accepts whole sequences checked by
 * SequenceLength, while InsertChar works on single bytes. HandleKey moves and erases through
 * NextBoundary and PreviousBoundary, and recalls history entries through SetText, which replaces
 * the whole line.
 */
#include "util/texteditbuffer.h"

#include <cctype>
#include <cstring>

namespace
{
// The cast matters because isalnum is undefined for negative values, which a signed char can hold.
// Punctuation such as an underscore separates words.
bool IsWordChar(char c)
{
    // The bytes of a character past ASCII belong to a word: letters of
    // other scripts are letters too.
    return isalnum(static_cast<unsigned char>(c)) != 0 || (static_cast<unsigned char>(c) & 0x80) != 0;
}

bool IsContinuation(char c)
{
    // Continuation bytes have the top bits 10, so 0xAC passes while 0x41 and the lead byte 0xE2 do
    // not.
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The bytes of the UTF-8 sequence that starts at text[0], or 0 when none
// valid starts there.
size_t SequenceLength(const char* text, size_t length)
{
    const unsigned char lead = static_cast<unsigned char>(text[0]);
    // 0x80 to 0xBF are continuation bytes, 0xC0 and 0xC1 could only start overlong forms, and
    // leads from 0xF5 up would exceed U+10FFFF.
    size_t need = lead < 0x80                   ? 1
                  : lead >= 0xC2 && lead < 0xE0 ? 2
                  : lead >= 0xE0 && lead < 0xF0 ? 3
                  : lead >= 0xF0 && lead < 0xF5 ? 4
                                                : 0;
    // Tested before the loop so that it never reads past length: E2 82 AC gives 3, but its first
    // two bytes alone give 0.
    if (need == 0 || need > length)
        return 0;
    for (size_t i = 1; i < need; ++i)
        if (!IsContinuation(text[i]))
            return 0;
    const unsigned char second = static_cast<unsigned char>(need > 1 ? text[1] : 0);
    // Overlong forms, surrogates and values past U+10FFFF.
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0) || (lead == 0xF0 && second < 0x90) ||
        (lead == 0xF4 && second >= 0x90))
        return 0;
    return need;
}
} // namespace

TextEditBuffer::TextEditBuffer() : mCursor(0), mLength(0), mHistoryIndex(0), mInsertMode(true)
{
    mText[0] = '\0';
}

void TextEditBuffer::SetText(const char* text)
{
    // A three-byte character starting at byte 998 would be cut after its lead byte; text[999] is
    // then a continuation byte, so the length drops to 998 and the character is left out whole.
    size_t length = text ? strnlen(text, kMaxLength) : 0;
    // A cut never splits a character.
    if (text && length == kMaxLength && text[length] != '\0')
        while (length > 0 && IsContinuation(text[length]))
            --length;
    memcpy(mText, text ? text : "", length);
    mLength = mCursor = static_cast<uint32_t>(length);
    mText[mLength] = '\0';
}

void TextEditBuffer::InsertChar(char c)
{
    if (c == '\t')
        c = ' ';
    if (!mInsertMode && mCursor < mLength)
    {
        mText[mCursor] = c;
        if (mLength < kMaxLength)
            ++mCursor;
    }
    else if (mLength < kMaxLength)
    {
        // Only the text moves here, not its NUL; the last line of the method writes a new one at
        // the new length.
        memmove(mText + mCursor + 1, mText + mCursor, mLength - mCursor);
        mText[mCursor] = c;
        ++mCursor;
        ++mLength;
    }
    mText[mLength] = '\0';
}

uint32_t TextEditBuffer::NextBoundary(uint32_t at) const
{
    if (at >= mLength)
        return mLength;
    ++at;
    while (at < mLength && IsContinuation(mText[at]))
        ++at;
    return at;
}

uint32_t TextEditBuffer::PreviousBoundary(uint32_t at) const
{
    if (at == 0)
        return 0;
    --at;
    while (at > 0 && IsContinuation(mText[at]))
        --at;
    return at;
}

// Needs from <= to <= mLength. The extra byte moved is the NUL. The cursor is left alone, so a
// caller erasing text before it must set it back, as backspace does.
void TextEditBuffer::Erase(uint32_t from, uint32_t to)
{
    memmove(mText + from, mText + to, mLength - to + 1);
    mLength -= to - from;
}

bool TextEditBuffer::InsertUtf8(const char* text, size_t length)
{
    for (size_t at = 0; at < length;)
    {
        const size_t bytes = SequenceLength(text + at, length - at);
        // The control test applies to single bytes only: where char is signed, the lead byte of a
        // longer sequence is negative and would also compare below 0x20.
        if (bytes == 0 || text[at] == '\0' || (bytes == 1 && text[at] != '\t' && (text[at] < 0x20 || text[at] == 0x7F)))
        {
            // Skipping one byte finds the next valid start, since stray continuation bytes give
            // length 0 and are dropped in turn.
            ++at;
            continue;
        }
        // The old character goes first so that the room test counts the space it frees: at 999
        // bytes, one ASCII character can still replace another.
        if (!mInsertMode && mCursor < mLength)
            Erase(mCursor, NextBoundary(mCursor));
        if (mLength + bytes > kMaxLength)
            return false;
        memmove(mText + mCursor + bytes, mText + mCursor, mLength - mCursor + 1);
        memcpy(mText + mCursor, text + at, bytes);
        if (bytes == 1 && mText[mCursor] == '\t')
            mText[mCursor] = ' ';
        mCursor += static_cast<uint32_t>(bytes);
        mLength += static_cast<uint32_t>(bytes);
        at += bytes;
    }
    return true;
}

void TextEditBuffer::InsertText(const char* text)
{
    for (const char* p = text; p && *p; ++p)
        InsertChar(*p);
}

void TextEditBuffer::HandleKey(uint32_t code)
{
    switch (code)
    {
    case KEY_HISTORY_PREVIOUS:
        if (!mHistory.empty())
        {
            // The widget may have shortened the history since the index was set.
            if (mHistoryIndex >= mHistory.size())
                mHistoryIndex = static_cast<uint32_t>(mHistory.size());
            // With three entries and the index at 3, the first press shows entry 2; at entry 0
            // further presses load that entry again.
            if (mHistoryIndex > 0)
                --mHistoryIndex;
            SetText(mHistory[mHistoryIndex].c_str());
        }
        break;
    case KEY_HISTORY_NEXT:
        // Stops at the last entry, whose text stays in place.
        if (mHistoryIndex + 1 < mHistory.size())
        {
            ++mHistoryIndex;
            SetText(mHistory[mHistoryIndex].c_str());
        }
        break;
    case KEY_LEFT:
        mCursor = PreviousBoundary(mCursor);
        break;
    case KEY_RIGHT:
        mCursor = NextBoundary(mCursor);
        break;
    case KEY_HOME:
        mCursor = 0;
        break;
    case KEY_END:
        mCursor = mLength;
        break;
    case KEY_TOGGLE_INSERT:
        mInsertMode = !mInsertMode;
        break;
    case KEY_DELETE:
        if (mCursor < mLength)
            Erase(mCursor, NextBoundary(mCursor));
        break;
    case KEY_BACKSPACE:
        if (mCursor > 0)
        {
            const uint32_t from = PreviousBoundary(mCursor);
            Erase(from, mCursor);
            mCursor = from;
        }
        break;
    case KEY_WORD_LEFT:
        WordLeft();
        break;
    case KEY_WORD_RIGHT:
        WordRight();
        break;
    default:
        break;
    }
}

// Steps back until a word has been seen and then left: in "ab cd" from 5 it stops on the blank at
// 2, and the final step gives 3. Moving by bytes cannot stop inside a character, as all bytes past
// ASCII count as word bytes.
void TextEditBuffer::WordLeft()
{
    if (mCursor == 0)
        return;
    --mCursor;
    bool seenWord = IsWordChar(mText[mCursor]);
    while (mCursor > 0 && !(seenWord && !IsWordChar(mText[mCursor])))
    {
        --mCursor;
        seenWord = seenWord || IsWordChar(mText[mCursor]);
    }
    // Stopped on the blank before the word: the word starts one further right.
    if (!IsWordChar(mText[mCursor]) && mCursor < mLength)
        ++mCursor;
}

void TextEditBuffer::WordRight()
{
    if (mCursor >= mLength)
        return;
    bool previous = IsWordChar(mText[mCursor]);
    // Counts switches between word and non-word bytes. In "ab cd" from 0, the blank at 2 is the
    // first and the "c" at 3 the second, so the cursor stops at 3.
    int changes = 0;
    while (mCursor < mLength)
    {
        ++mCursor;
        if (mCursor == mLength)
            break;
        const bool current = IsWordChar(mText[mCursor]);
        if (current != previous)
        {
            ++changes;
            if (current && changes >= 2)
                break;
            previous = current;
        }
    }
}
