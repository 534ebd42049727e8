#pragma once

// The bits of a tile's second byte that the world generator reads and
// writes.

#include <cstdint>

namespace TileBits
{
constexpr uint8_t kVariant = 0x0F;
constexpr uint8_t kEdge = 0x20;
constexpr uint8_t kReserved = 0x40;
constexpr uint8_t kWall = 0x80;
} // namespace TileBits
