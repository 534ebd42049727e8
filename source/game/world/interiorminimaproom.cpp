/*
 * Links minimap rooms by passages and works out where rooms, their symbols and the passages lie on
 * the plan. Connect makes one passage object and stores it in a slot of both rooms, so either room
 * leads to the other. A passage keeps no position of its own: its midpoint comes from the rooms'
 * current positions, so it is only meaningful once Place has run on both.
 */
#include "game/world/interiorminimaproom.h"

#include "systemlib/logger.h"

#include <cmath>

namespace
{
// The passage queries call this before they dereference a room; on false they return false or 0
// instead of crashing.
bool BothRooms(const InteriorMiniMapConnection& c)
{
    if (c.mMiniMapRoomA && c.mMiniMapRoomB)
        return true;
    LogMessage(LOG_ERROR, LOG_GAME, "Assert failure 'mMiniMapRoomA && mMiniMapRoomB': a passage lacks a room");
    return false;
}
} // namespace

bool InteriorMiniMapConnection::IsShown() const
{
    // The room check comes before the flags, so a passage lacking a room stays unshown even when
    // mAlwaysShown is set.
    if (!BothRooms(*this))
        return false;
    if (mAlwaysShown)
        return true;
    if (mHidden)
        return false;
    return mMiniMapRoomA->IsSeen() || mMiniMapRoomB->IsSeen();
}

bool InteriorMiniMapConnection::IsVertical() const
{
    if (!BothRooms(*this))
        return false;
    const InteriorMiniMapRoom& a = *mMiniMapRoomA;
    const InteriorMiniMapRoom& b = *mMiniMapRoomB;
    // The comparison is strict, so equal distances count as horizontal.
    return std::fabs(a.GetY() - b.GetY()) > std::fabs(a.GetX() - b.GetX());
}

float InteriorMiniMapConnection::GetMidpointX() const
{
    if (!BothRooms(*this))
        return 0.0f;
    const InteriorMiniMapRoom& a = *mMiniMapRoomA;
    const InteriorMiniMapRoom& b = *mMiniMapRoomB;
    if (IsVertical())
        return (a.GetX() + b.GetX()) * 0.5f;
    const InteriorMiniMapRoom& low = a.GetX() < b.GetX() ? a : b;
    // Positions are room centres, so half the width reaches the edge and half the gap its middle.
    // A room at x 0 with width 100 gives (100 + 18) * 0.5 = 59, the middle of the gap from 50 to
    // 68.
    return low.GetX() + (low.GetWidth() + kGap) * 0.5f;
}

float InteriorMiniMapConnection::GetMidpointY() const
{
    if (!BothRooms(*this))
        return 0.0f;
    const InteriorMiniMapRoom& a = *mMiniMapRoomA;
    const InteriorMiniMapRoom& b = *mMiniMapRoomB;
    if (!IsVertical())
        return (a.GetY() + b.GetY()) * 0.5f;
    const InteriorMiniMapRoom& low = a.GetY() < b.GetY() ? a : b;
    return low.GetY() + (low.GetHeight() + kGap) * 0.5f;
}

InteriorMiniMapRoom::InteriorMiniMapRoom(std::pair<uint32_t, uint32_t> id,
                                         std::pair<HashedString, HashedString> texture, float width, float height,
                                         float frameScaleX, float frameScaleY, uint8_t seen, uint32_t column,
                                         uint32_t row)
    : mWidth(width), mHeight(height), mFrameScaleX(frameScaleX), mFrameScaleY(frameScaleY), mColumn(column), mRow(row),
      mId(id), mTexture(std::move(texture)), mSeen(seen)
{
}

// Both rooms and the caller share ownership of the passage, but its room pointers own nothing, so
// the rooms must outlive its use. A link already in either slot is replaced.
std::shared_ptr<InteriorMiniMapConnection> InteriorMiniMapRoom::Connect(InteriorMiniMapRoom* a, InteriorMiniMapRoom* b,
                                                                        uint32_t slotA, uint32_t slotB, uint8_t blocked,
                                                                        uint8_t hidden, uint8_t alwaysShown)
{
    if (!a || !b)
        return nullptr;
    auto c = std::make_shared<InteriorMiniMapConnection>();
    c->mMiniMapRoomA = a;
    c->mMiniMapRoomB = b;
    c->mBlocked = blocked;
    c->mHidden = hidden;
    c->mAlwaysShown = alwaysShown;
    a->mLinks[slotA] = c;
    b->mLinks[slotB] = c;
    return c;
}

std::shared_ptr<InteriorMiniMapConnection> InteriorMiniMapRoom::ConnectNorthSouth(InteriorMiniMapRoom* a,
                                                                                  InteriorMiniMapRoom* b,
                                                                                  uint8_t blocked, uint8_t hidden,
                                                                                  uint8_t alwaysShown)
{
    return Connect(a, b, 1, 0, blocked, hidden, alwaysShown);
}

std::shared_ptr<InteriorMiniMapConnection> InteriorMiniMapRoom::ConnectEastWest(InteriorMiniMapRoom* a,
                                                                                InteriorMiniMapRoom* b, uint8_t blocked,
                                                                                uint8_t hidden, uint8_t alwaysShown)
{
    return Connect(a, b, 3, 2, blocked, hidden, alwaysShown);
}

void InteriorMiniMapRoom::Place(float x, float y)
{
    // The offset below must be taken before mX and mY change. A symbol at x 5 goes to 105 when the
    // room is first placed at 100, and to 135 when it is placed again at 130. A symbol added after
    // the first placement must therefore already be in plan coordinates.
    if (!mNeedsPlacement)
        return;
    // A room laid out again moves its symbols by the change only, so they
    // stay where they lie in the room.
    const float dx = mPlaced ? x - mX : x, dy = mPlaced ? y - mY : y;
    mX = x;
    mY = y;
    mNeedsPlacement = false;
    mPlaced = true;
    for (InteriorMiniMapSymbol& s : mSymbols)
    {
        s.x += dx;
        s.y += dy;
    }
}
