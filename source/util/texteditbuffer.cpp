#include "util/texteditbuffer.h"

#include <cctype>
#include <cstring>

namespace
{
bool IsWordChar(char c)
{
    return isalnum(static_cast<unsigned char>(c)) != 0;
}
} // namespace

TextEditBuffer::TextEditBuffer() : mCursor(0), mLength(0), mHistoryIndex(0), mInsertMode(true)
{
    mText[0] = '\0';
}

void TextEditBuffer::SetText(const char* text)
{
    const size_t length = text ? strnlen(text, kMaxLength) : 0;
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
        memmove(mText + mCursor + 1, mText + mCursor, mLength - mCursor);
        mText[mCursor] = c;
        ++mCursor;
        ++mLength;
    }
    mText[mLength] = '\0';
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
            if (mHistoryIndex > 0)
                --mHistoryIndex;
            SetText(mHistory[mHistoryIndex].c_str());
        }
        break;
    case KEY_HISTORY_NEXT:
        if (mHistoryIndex + 1 < mHistory.size())
        {
            ++mHistoryIndex;
            SetText(mHistory[mHistoryIndex].c_str());
        }
        break;
    case KEY_LEFT:
        if (mCursor > 0)
            --mCursor;
        break;
    case KEY_RIGHT:
        if (mCursor < mLength)
            ++mCursor;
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
        {
            memmove(mText + mCursor, mText + mCursor + 1, mLength - mCursor);
            --mLength;
        }
        break;
    case KEY_BACKSPACE:
        if (mCursor > 0)
        {
            memmove(mText + mCursor - 1, mText + mCursor, mLength - mCursor + 1);
            --mLength;
            --mCursor;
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
