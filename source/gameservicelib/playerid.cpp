/*
 * Builds and compares tagged ids and converts player names to UTF-16. Text and numbers share one
 * zero-filled payload, and the type tag decides how it is read and compared.
 */
#include "gameservicelib/playerid.h"

#include "systemlib/assert.h"
#include "util/multibytestring.h"

#include <cstring>

namespace Util
{
namespace
{
// The number of characters of a UTF-8 text (a malformed sequence counts as one).
size_t mbslen(const char* text)
{
    size_t count = 0;
    for (const char* cursor = text; *cursor; ++count)
        DecodeUtf8Char(cursor);
    return count;
}
} // namespace
} // namespace Util

PlayerId::PlayerId() = default;

// strncpy stops at 31 bytes, leaving the last zero as terminator. The cut counts bytes, so it can
// split a multi-byte character.
PlayerId::PlayerId(const char* text) : mType(String)
{
    if (text)
        strncpy(mPayload, text, kPayloadSize - 1);
}

PlayerId PlayerId::FromNumber(uint32_t number)
{
    PlayerId id;
    id.mType = Number;
    memcpy(id.mPayload, &number, sizeof(number));
    return id;
}

const char* PlayerId::GetString() const
{
    VASSERT(String == mType);
    return mPayload;
}

uint32_t PlayerId::GetNumber() const
{
    uint32_t number;
    memcpy(&number, mPayload, sizeof(number));
    return number;
}

bool PlayerId::operator==(const PlayerId& other) const
{
    if (mType != other.mType)
        return false;
    // The whole 31 bytes can be compared because those after the text are zero. Two texts that
    // differ only after byte 31 give equal ids.
    if (mType == String)
        return memcmp(mPayload, other.mPayload, kPayloadSize - 1) == 0;
    if (mType == Number)
        return GetNumber() == other.GetNumber();
    return false;
}

PlayerInfo::PlayerInfo(const PlayerId& id, const char* nicknameUtf8, const char* fullnameUtf8, bool flag, bool active)
    : mId(id), mFlag(flag), mActive(active)
{
    if (nicknameUtf8)
    {
        VASSERT(MaxPlayerNameLength >= Util::mbslen(nicknameUtf8));
        // The capacity is 32 units, terminator included, whereas the assertion above counts
        // characters.
        Util::Utf8ToWide(mNickname, nicknameUtf8, MaxPlayerNameLength + 1);
    }
    if (fullnameUtf8)
    {
        VASSERT(MaxPlayerNameLength >= Util::mbslen(fullnameUtf8));
        Util::Utf8ToWide(mFullName, fullnameUtf8, MaxPlayerNameLength + 1);
    }
}
