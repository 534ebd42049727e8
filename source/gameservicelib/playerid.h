#pragma once

// Who a game-service request is about: tagged identifiers of players and
// items, and the player slots a provider fills. Plain values, copied freely.

#include <cstdint>

constexpr uint32_t MaxPlayerNameLength = 31;
constexpr uint32_t MaxSimultaneousPlayers = 1;

class PlayerId
{
public:
    enum Type : uint32_t
    {
        None = 0,
        String = 1,
        Number = 2,
    };
    static constexpr uint32_t kPayloadSize = 32;

    // The empty id (type None).
    PlayerId();
    // A string id of at most 31 bytes of the text (a null text leaves it empty).
    explicit PlayerId(const char* text);
    // A number id.
    static PlayerId FromNumber(uint32_t number);

    Type GetType() const { return mType; }
    // The text of a string id; asserts "String == mType".
    const char* GetString() const;
    uint32_t GetNumber() const;

    // Equal types and payloads; ids of type None never compare equal, not
    // even to themselves.
    bool operator==(const PlayerId& other) const;
    bool operator!=(const PlayerId& other) const { return !(*this == other); }

private:
    Type mType = None;
    char mPayload[kPayloadSize] = {};
};

// One player slot: the id, nickname and full name (UTF-16, at most 31 units
// plus the terminator) and two flags, the second the player's active flag.
struct PlayerInfo
{
    PlayerInfo() = default;
    // Names are converted from UTF-8; a null name stays empty. A name of more
    // than 31 characters fails the assertion "MaxPlayerNameLength >=
    // Util::mbslen(nicknameUtf8)" (or fullnameUtf8); one that needs more than
    // 31 UTF-16 units (characters beyond U+FFFF take two) is cut before the
    // character that does not fit, so the 32 units are never overrun.
    PlayerInfo(const PlayerId& id, const char* nicknameUtf8, const char* fullnameUtf8, bool flag, bool active);

    PlayerId mId;
    char16_t mNickname[MaxPlayerNameLength + 1] = {};
    char16_t mFullName[MaxPlayerNameLength + 1] = {};
    bool mFlag = false;
    bool mActive = false;
};
