#pragma once

// The minimap's record of one interior room: its size and frame, where it is
// placed on the room plan, the map symbols shown in it, and its links to the
// rooms beside it (slots 0 north, 1 south, 2 east, 3 west). The minimap
// creates, links and places the rooms. Main thread only.

#include "systemlib/hashedstring.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class InteriorMiniMapRoom;

// A passage between two rooms, drawn between them on the room plan.
struct InteriorMiniMapConnection
{
    // The gap between two rooms on the plan.
    static constexpr float kGap = 18.0f;

    InteriorMiniMapRoom* mMiniMapRoomA = nullptr;
    InteriorMiniMapRoom* mMiniMapRoomB = nullptr;
    uint8_t mBlocked = 0;
    uint8_t mHidden = 0;
    uint8_t mAlwaysShown = 0;

    // Always shown when set so; never when hidden; else once either room is seen.
    bool IsShown() const;
    // Whether the rooms lie further apart in y than in x.
    bool IsVertical() const;
    // Where the passage is drawn: between the rooms' centres along the
    // passage, and across the gap beside the lower room.
    float GetMidpointX() const;
    float GetMidpointY() const;
};

// One map symbol shown in a room: an id word and its position on the plan.
struct InteriorMiniMapSymbol
{
    uint32_t mId;
    float x, y;
};

class InteriorMiniMapRoom
{
public:
    static constexpr uint32_t kNoPlacement = 0x7FFFFFFFu;

    InteriorMiniMapRoom(std::pair<uint32_t, uint32_t> id, std::pair<HashedString, HashedString> texture, float width,
                        float height, float frameScaleX, float frameScaleY, uint8_t seen, uint32_t column,
                        uint32_t row);

    // A new passage with A's link 1 and B's link 0 on it (north-south), or
    // A's 3 and B's 2 (east-west); null when a room is missing.
    static std::shared_ptr<InteriorMiniMapConnection> ConnectNorthSouth(InteriorMiniMapRoom* a, InteriorMiniMapRoom* b,
                                                                        uint8_t blocked, uint8_t hidden,
                                                                        uint8_t alwaysShown);
    static std::shared_ptr<InteriorMiniMapConnection> ConnectEastWest(InteriorMiniMapRoom* a, InteriorMiniMapRoom* b,
                                                                      uint8_t blocked, uint8_t hidden,
                                                                      uint8_t alwaysShown);

    // Only while the room waits for placement: puts it at (x, y) and moves
    // its symbols with it (from their own place the first time, from the
    // room's earlier place after that).
    void Place(float x, float y);
    // The room waits for placement again; it keeps its place until then.
    void MarkForPlacement() { mNeedsPlacement = true; }
    void AddSymbol(const InteriorMiniMapSymbol& symbol) { mSymbols.push_back(symbol); }

    const std::shared_ptr<InteriorMiniMapConnection>& GetLink(uint32_t slot) const { return mLinks[slot & 3]; }
    const std::vector<InteriorMiniMapSymbol>& GetSymbols() const { return mSymbols; }
    float GetX() const { return mX; }
    float GetY() const { return mY; }
    float GetWidth() const { return mWidth; }
    float GetHeight() const { return mHeight; }
    float GetFrameScaleX() const { return mFrameScaleX; }
    float GetFrameScaleY() const { return mFrameScaleY; }
    uint32_t GetColumn() const { return mColumn; }
    uint32_t GetRow() const { return mRow; }
    std::pair<uint32_t, uint32_t> GetId() const { return mId; }
    const std::pair<HashedString, HashedString>& GetTexture() const { return mTexture; }
    bool IsSeen() const { return mSeen != 0; }
    void SetSeen(bool seen) { mSeen = seen ? 1 : 0; }
    bool NeedsPlacement() const { return mNeedsPlacement; }

private:
    static std::shared_ptr<InteriorMiniMapConnection> Connect(InteriorMiniMapRoom* a, InteriorMiniMapRoom* b,
                                                              uint32_t slotA, uint32_t slotB, uint8_t blocked,
                                                              uint8_t hidden, uint8_t alwaysShown);

    std::shared_ptr<InteriorMiniMapConnection> mLinks[4];
    std::vector<InteriorMiniMapSymbol> mSymbols;
    float mWidth, mHeight;
    float mFrameScaleX, mFrameScaleY;
    float mX = 0.0f, mY = 0.0f;
    uint32_t mColumn, mRow;
    std::pair<uint32_t, uint32_t> mId;
    std::pair<HashedString, HashedString> mTexture;
    uint8_t mSeen;
    bool mNeedsPlacement = true;
    bool mPlaced = false;
};
