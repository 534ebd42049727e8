/*
 * Stores and combines input states: digital inputs as packed bits, analog values and cursor words.
 * Merge adds one frame to another, and the Same functions compare two frames part by part.
 */
#include "inputlib/inputframe.h"

#include "systemlib/assert.h"

#include <algorithm>
#include <cstring>

bool InputFrame::GetDigital(uint32_t input) const
{
    // The limit is the 72 bits of storage, not the 66 named inputs. Input 53 is bit 5 of byte 6.
    if (input >= Input::NumDigitalBytes * 8)
        return false;
    return (mDigital[input >> 3] >> (input & 7)) & 1;
}

void InputFrame::SetDigital(uint32_t input, bool on)
{
    if (input >= Input::NumDigitalBytes * 8)
        return;
    const uint8_t bit = static_cast<uint8_t>(1u << (input & 7));
    if (on)
        mDigital[input >> 3] |= bit;
    else
        mDigital[input >> 3] &= static_cast<uint8_t>(~bit);
}

float InputFrame::GetAnalog(uint32_t index) const
{
    return index < Input::NumInputs ? mAnalog[index] : 0.0f;
}

void InputFrame::SetAnalog(uint32_t index, float value)
{
    VASSERT(index < Input::NumInputs);
    mAnalog[index] = std::clamp(value, -1.0f, 1.0f);
}

void InputFrame::Merge(const InputFrame& source)
{
    for (uint32_t i = 0; i < Input::NumDigitalBytes; ++i)
        mDigital[i] |= source.mDigital[i];
    // Opposite pushes cancel, and 0.8 with 0.7 gives 1.5, so a merged value can leave the -1 to 1
    // range.
    for (uint32_t i = 0; i < Input::NumInputs; ++i)
        mAnalog[i] += source.mAnalog[i];
    for (int k = 0; k < 2; ++k)
    {
        if (source.mFlags[k] & 0x8000)
        {
            mCursor[k] = source.mCursor[k];
            mFlags[k] = source.mFlags[k];
        }
    }
}

bool InputFrame::SameDigital(const InputFrame& other) const
{
    return memcmp(mDigital, other.mDigital, sizeof(mDigital)) == 0;
}

bool InputFrame::SameAnalog(const InputFrame& other) const
{
    return std::equal(mAnalog, mAnalog + Input::NumInputs, other.mAnalog);
}

bool InputFrame::SameCursor(const InputFrame& other) const
{
    // The flag bits count as well: the same position with a changed top bit is a different cursor.
    return mCursor[0] == other.mCursor[0] && mCursor[1] == other.mCursor[1] && mFlags[0] == other.mFlags[0] &&
           mFlags[1] == other.mFlags[1];
}
