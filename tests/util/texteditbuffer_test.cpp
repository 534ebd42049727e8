/*
 * Drives an editable line of text through inserted text and key codes and checks its text, length
 * and cursor after each step; the last test covers a small bit array. Lengths and cursor positions
 * are byte counts, while one cursor step or deletion covers a whole UTF-8 character. Most tests
 * carry one buffer through a chain of edits, so a later expectation holds only if the steps before
 * it stay in their order.
 */
#include "util/bitarray.h"
#include "util/texteditbuffer.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// KEY_HOME comes first because SetText leaves the cursor at the end. The cursor argument counts
// key presses, thus characters; it equals the byte offset only because the texts passed here are
// ASCII.
TextEditBuffer WithText(const char* text, uint32_t cursor)
{
    TextEditBuffer buffer;
    buffer.SetText(text);
    buffer.HandleKey(TextEditBuffer::KEY_HOME);
    for (uint32_t i = 0; i < cursor; ++i)
        buffer.HandleKey(TextEditBuffer::KEY_RIGHT);
    return buffer;
}
} // namespace

TEST(TextEditBufferTest, SetTextKeepsAtMost999Characters)
{
    TextEditBuffer buffer;
    EXPECT_TRUE(buffer.IsInsertMode());
    buffer.SetText(std::string(1200, 'k').c_str());
    EXPECT_EQ(buffer.GetLength(), 999u);
    EXPECT_EQ(buffer.GetCursor(), 999u);
    // With 999 characters held, a further one is dropped and the text stays as it was.
    buffer.InsertChar('z');
    EXPECT_EQ(buffer.GetLength(), 999u);
    EXPECT_EQ(std::string(buffer.GetText()), std::string(999, 'k'));
    // Null empties the buffer instead of leaving the old text in place.
    buffer.SetText(nullptr);
    EXPECT_STREQ(buffer.GetText(), "");
}

TEST(TextEditBufferTest, InsertAndOverwrite)
{
    TextEditBuffer buffer = WithText("held", 3);
    // The tab is stored as a space: "hel" + " l" + "d", and the cursor moves from 3 to 5.
    buffer.InsertText("\tl");
    EXPECT_STREQ(buffer.GetText(), "hel ld");
    EXPECT_EQ(buffer.GetCursor(), 5u);

    buffer.HandleKey(TextEditBuffer::KEY_TOGGLE_INSERT);
    buffer.HandleKey(TextEditBuffer::KEY_HOME);
    buffer.InsertText("HE");
    EXPECT_STREQ(buffer.GetText(), "HEl ld"); // replaced, length unchanged
    EXPECT_EQ(buffer.GetCursor(), 2u);
    buffer.HandleKey(TextEditBuffer::KEY_END);
    buffer.InsertChar('!'); // at the end overwrite appends
    EXPECT_STREQ(buffer.GetText(), "HEl ld!");
}

TEST(TextEditBufferTest, DeleteBackspaceAndCursorKeys)
{
    // The cursor stands before 'c', so delete takes 'c' and leaves the cursor at 2; backspace then
    // takes 'b' and moves it to 1.
    TextEditBuffer buffer = WithText("abcd", 2);
    buffer.HandleKey(TextEditBuffer::KEY_DELETE);
    EXPECT_STREQ(buffer.GetText(), "abd");
    buffer.HandleKey(TextEditBuffer::KEY_BACKSPACE);
    EXPECT_STREQ(buffer.GetText(), "ad");
    EXPECT_EQ(buffer.GetCursor(), 1u);
    buffer.HandleKey(TextEditBuffer::KEY_HOME);
    buffer.HandleKey(TextEditBuffer::KEY_BACKSPACE); // nothing before the cursor
    buffer.HandleKey(TextEditBuffer::KEY_LEFT);
    EXPECT_EQ(buffer.GetCursor(), 0u);
    buffer.HandleKey(TextEditBuffer::KEY_END);
    buffer.HandleKey(TextEditBuffer::KEY_DELETE); // nothing at the end
    buffer.HandleKey(TextEditBuffer::KEY_RIGHT);
    EXPECT_EQ(buffer.GetCursor(), 2u);
    EXPECT_STREQ(buffer.GetText(), "ad");
    buffer.HandleKey(42); // unknown code
    EXPECT_STREQ(buffer.GetText(), "ad");
}

TEST(TextEditBufferTest, EditingStepsOverWholeCharacters)
{
    // "aé€𝄞" is 1 + 2 + 3 + 4 bytes.
    TextEditBuffer buffer;
    EXPECT_TRUE(buffer.InsertUtf8("a\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E", 10));
    EXPECT_EQ(buffer.GetCursor(), 10u);
    buffer.HandleKey(TextEditBuffer::KEY_LEFT);
    EXPECT_EQ(buffer.GetCursor(), 6u);
    // From 6 this removes the three bytes before the cursor, which leaves it at 3, right before
    // the four-byte character that the delete then takes whole.
    buffer.HandleKey(TextEditBuffer::KEY_BACKSPACE);
    EXPECT_STREQ(buffer.GetText(), "a\xC3\xA9\xF0\x9D\x84\x9E");
    buffer.HandleKey(TextEditBuffer::KEY_DELETE);
    EXPECT_STREQ(buffer.GetText(), "a\xC3\xA9");
    buffer.HandleKey(TextEditBuffer::KEY_HOME);
    buffer.HandleKey(TextEditBuffer::KEY_RIGHT);
    buffer.HandleKey(TextEditBuffer::KEY_RIGHT);
    EXPECT_EQ(buffer.GetCursor(), 3u);
    // Overwrite puts a character over a character, whatever their lengths.
    buffer.HandleKey(TextEditBuffer::KEY_TOGGLE_INSERT);
    // Back from 3 to 1, in front of the two-byte character; the one-byte 'o' replaces both bytes,
    // so the text shrinks from 3 bytes to 2.
    buffer.HandleKey(TextEditBuffer::KEY_LEFT);
    EXPECT_TRUE(buffer.InsertUtf8("o", 1));
    EXPECT_STREQ(buffer.GetText(), "ao");

    // What is not UTF-8, and control characters, never get in.
    const struct
    {
        // A std::string, since the case with an embedded zero byte needs its length of 3 kept.
        // Among the cases are a lone lead byte, an overlong form, a surrogate and a code point
        // above U+10FFFF.
        std::string text;
        const char* kept;
    } cases[] = {
        {"x\xFFy", "xy"},           {"x\xC3", "x"},         {"\xC0\xAFz", "z"}, {"\xED\xA0\x80z", "z"},
        {"\xF4\x90\x80\x80z", "z"}, {"a\bb\x7F\r\n", "ab"}, {"t\tb", "t b"},    {std::string("n\0m", 3), "nm"},
    };
    for (const auto& c : cases)
    {
        TextEditBuffer fresh;
        // Dropping bad bytes still counts as success; running out of room, as in the next test,
        // returns false.
        EXPECT_TRUE(fresh.InsertUtf8(c.text.data(), c.text.size()));
        EXPECT_STREQ(fresh.GetText(), c.kept) << c.text;
    }
}

TEST(TextEditBufferTest, AFullBufferNeverEndsInHalfACharacter)
{
    TextEditBuffer buffer;
    std::string many;
    for (int i = 0; i < 3000; ++i)
        many += "\xC3\xB6";
    EXPECT_FALSE(buffer.InsertUtf8(many.data(), many.size()));
    EXPECT_EQ(buffer.GetLength(), 998u); // 499 characters; the 500th would not fit
    EXPECT_EQ(std::string(buffer.GetText()), many.substr(0, 998));
    // One byte plus 499 two-byte characters fills the 999 bytes exactly. With two leading bytes
    // only 498 fit, 2 + 996 = 998, because one more would need 1000.
    buffer.SetText(("k" + many).c_str());
    EXPECT_EQ(buffer.GetLength(), 999u);
    buffer.SetText(("kk" + many).c_str());
    EXPECT_EQ(buffer.GetLength(), 998u) << "a cut at 999 bytes would split a character";
}

TEST(TextEditBufferTest, WordSteps)
{
    // A step left goes to the start of the current word, or of the previous one when already at a
    // start: 8 and 11 both give 6. A step right goes to the start of the next word, or to the end
    // of the text.
    struct Case
    {
        const char* text;
        uint32_t from;
        uint32_t key;
        uint32_t to;
    } cases[] = {
        {"hello world", 11, TextEditBuffer::KEY_WORD_LEFT, 6},  {"hello world", 6, TextEditBuffer::KEY_WORD_LEFT, 0},
        {"hello world", 8, TextEditBuffer::KEY_WORD_LEFT, 6},   {"hello world", 0, TextEditBuffer::KEY_WORD_LEFT, 0},
        {"hello world", 0, TextEditBuffer::KEY_WORD_RIGHT, 6},  {"one two three", 4, TextEditBuffer::KEY_WORD_RIGHT, 8},
        {"hello world", 6, TextEditBuffer::KEY_WORD_RIGHT, 11}, {"hello world", 11, TextEditBuffer::KEY_WORD_RIGHT, 11},
    };
    for (const Case& c : cases)
    {
        TextEditBuffer buffer = WithText(c.text, c.from);
        buffer.HandleKey(c.key);
        EXPECT_EQ(buffer.GetCursor(), c.to) << c.text << " from " << c.from << " key " << c.key;
    }
}

TEST(TextEditBufferTest, History)
{
    TextEditBuffer buffer;
    buffer.HandleKey(TextEditBuffer::KEY_HISTORY_PREVIOUS); // empty history: nothing
    EXPECT_STREQ(buffer.GetText(), "");
    buffer.GetHistory() = {"first", "second", "third"};
    // One past the last entry, so the first step back lands on index 2, "third".
    buffer.SetHistoryIndex(3);
    buffer.HandleKey(TextEditBuffer::KEY_HISTORY_PREVIOUS);
    EXPECT_STREQ(buffer.GetText(), "third");
    // Two presses reach index 0; the third finds nothing older and stays there.
    buffer.HandleKey(TextEditBuffer::KEY_HISTORY_PREVIOUS);
    buffer.HandleKey(TextEditBuffer::KEY_HISTORY_PREVIOUS);
    buffer.HandleKey(TextEditBuffer::KEY_HISTORY_PREVIOUS);
    EXPECT_STREQ(buffer.GetText(), "first");
    EXPECT_EQ(buffer.GetHistoryIndex(), 0u);
    buffer.HandleKey(TextEditBuffer::KEY_HISTORY_NEXT);
    EXPECT_STREQ(buffer.GetText(), "second");
    // The first press reaches the last entry and the second stays on it, with the cursor after its
    // five characters.
    buffer.HandleKey(TextEditBuffer::KEY_HISTORY_NEXT);
    buffer.HandleKey(TextEditBuffer::KEY_HISTORY_NEXT);
    EXPECT_STREQ(buffer.GetText(), "third");
    EXPECT_EQ(buffer.GetCursor(), 5u);
}

TEST(BitArrayTest, InitialValueAndBits)
{
    BitArray ones(40, true);
    BitArray zeros(32, false);
    EXPECT_TRUE(ones.Get(39));
    EXPECT_FALSE(zeros.Get(31));
    // Sets the last and first bits, then clears the first, to show that changing one bit leaves
    // the others alone.
    zeros.Set(31, true);
    zeros.Set(0, true);
    zeros.Set(0, false);
    EXPECT_TRUE(zeros.Get(31));
    EXPECT_FALSE(zeros.Get(0));
    EXPECT_FALSE(zeros.Get(30));
}
