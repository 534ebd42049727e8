/*
 * Checks the binary writers and the two readers against each other and against hand-written bytes.
 * Values are stored little-endian with no type marks, so a reader has to ask for them in the order
 * they were written. Calls chain, and the stream itself then tells as a truth value whether it has
 * failed. After a failure the writer and MemoryReader refuse later calls even if those would fit.
 * The truncation tests use heap blocks cut to size, so that a read past the end shows up.
 */
#include "util/datastream.h"
#include "util/reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace
{
// Takes ints so that the brace lists can mix characters and values such as 0xF0 without casts; the
// narrowing happens here.
std::vector<uint8_t> Bytes(std::initializer_list<int> values)
{
    std::vector<uint8_t> out;
    for (int v : values)
        out.push_back(static_cast<uint8_t>(v));
    return out;
}

// Copies only up to the writer's position, so unused space behind it never enters a comparison.
std::vector<uint8_t> Written(const DataBuffer& buffer, const BufferWriter& writer)
{
    return std::vector<uint8_t>(buffer.GetData(), buffer.GetData() + writer.GetPosition());
}

// A block of exactly n bytes on the heap, so AddressSanitizer sees any read past it.
std::unique_ptr<uint8_t[]> Exact(const std::vector<uint8_t>& bytes, size_t n)
{
    // An empty cut still gets one byte, so the reader sees a real pointer together with a size of
    // zero.
    std::unique_ptr<uint8_t[]> block(new uint8_t[n ? n : 1]);
    if (n)
        memcpy(block.get(), bytes.data(), n);
    return block;
}
} // namespace

TEST(DataStreamTest, StringWireForm)
{
    DataBuffer buffer(64);
    BufferWriter writer(buffer);
    writer.WriteString("abc");
    // A string is a four-byte length followed by its characters, without a terminator: 4 + 3 = 7
    // bytes.
    EXPECT_EQ(Written(buffer, writer), Bytes({3, 0, 0, 0, 'a', 'b', 'c'}));

    // MemoryReader takes the size first and the pointer second, the reverse of Reader further
    // down.
    MemoryReader reader(writer.GetPosition(), buffer.GetData());
    std::string text;
    EXPECT_TRUE(reader.ReadString(text));
    EXPECT_EQ(text, "abc");
    EXPECT_EQ(reader.GetPosition(), 7u);

    DataBuffer empty(8);
    BufferWriter emptyWriter(empty);
    emptyWriter.WriteCString("");
    EXPECT_EQ(Written(empty, emptyWriter), Bytes({0, 0, 0, 0}));
}

TEST(DataStreamTest, EveryValueRoundTripsLittleEndian)
{
    DataBuffer buffer(128);
    BufferWriter writer(buffer);
    const float v4[4] = {1, 2, 3, 4}, v3[3] = {5, 6, 7}, v2[2] = {8, 9};
    writer.WriteDouble(2.5)
        .WriteFloat(-1.25f)
        .WriteU64(0x0102030405060708ull)
        .WriteI64(-2)
        .WriteU32(0xA1B2C3D4u)
        .WriteI32(-3)
        .WriteU16(0xBEEF)
        .WriteI16(-4)
        .WriteU8(0xFE)
        .WriteI8(-5)
        .WriteString("hi")
        .WriteCString("yo")
        .WriteBool(true)
        .WriteVector4(v4)
        .WriteVector3(v3)
        .WriteVector2(v2);
    ASSERT_FALSE(writer.HasFailed());
    // Each two-character string costs 4 + 2 = 6 bytes. The sum is 91, which fits in the 128
    // reserved.
    EXPECT_EQ(writer.GetPosition(), 8 + 4 + 8 + 8 + 4 + 4 + 2 + 2 + 1 + 1 + 6 + 6 + 1 + 16 + 12 + 8u);
    // The double and the float take 8 + 4 bytes, so the 64-bit value sits at offsets 12 to 19, low
    // byte first.
    const std::vector<uint8_t> head(buffer.GetData() + 12, buffer.GetData() + 20);
    EXPECT_EQ(head, Bytes({8, 7, 6, 5, 4, 3, 2, 1}));

    MemoryReader reader(writer.GetPosition(), buffer.GetData());
    double d;
    float f, r4[4], r3[3], r2[2];
    uint64_t u64;
    int64_t i64;
    uint32_t u32;
    int32_t i32;
    uint16_t u16;
    int16_t i16;
    uint8_t u8;
    int8_t i8;
    std::string s1, s2;
    bool b;
    // The order must mirror the writes above. WriteString and WriteCString share one form, so
    // ReadString reads both.
    EXPECT_TRUE(reader.ReadDouble(d)
                    .ReadFloat(f)
                    .ReadU64(u64)
                    .ReadI64(i64)
                    .ReadU32(u32)
                    .ReadI32(i32)
                    .ReadU16(u16)
                    .ReadI16(i16)
                    .ReadU8(u8)
                    .ReadI8(i8)
                    .ReadString(s1)
                    .ReadString(s2)
                    .ReadBool(b)
                    .ReadVector4(r4)
                    .ReadVector3(r3)
                    .ReadVector2(r2));
    EXPECT_EQ(d, 2.5);
    EXPECT_EQ(f, -1.25f);
    EXPECT_EQ(u64, 0x0102030405060708ull);
    EXPECT_EQ(i64, -2);
    EXPECT_EQ(u32, 0xA1B2C3D4u);
    EXPECT_EQ(i32, -3);
    EXPECT_EQ(u16, 0xBEEF);
    EXPECT_EQ(i16, -4);
    EXPECT_EQ(u8, 0xFE);
    EXPECT_EQ(i8, -5);
    EXPECT_EQ(s1, "hi");
    EXPECT_EQ(s2, "yo");
    EXPECT_TRUE(b);
    EXPECT_EQ(r4[3], 4.0f);
    EXPECT_EQ(r3[0], 5.0f);
    EXPECT_EQ(r2[1], 9.0f);
    EXPECT_EQ(reader.GetRemaining(), 0u);
}

TEST(DataStreamTest, VectorWriterAppends)
{
    std::vector<uint8_t> bytes;
    VectorWriter writer(bytes);
    writer.WriteI32(1).WriteDouble(1.0);
    // 1.0 is 0x3FF0000000000000 as a double, so its two non-zero bytes come last.
    EXPECT_EQ(bytes, Bytes({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));
    // A null C string is written like an empty one, as four length bytes.
    writer.WriteString("ab").WriteCString(nullptr);
    EXPECT_EQ(bytes.size(), 12u + 6 + 4);
}

TEST(DataStreamTest, BufferWriterRefusesToPassTheEnd)
{
    DataBuffer buffer(6);
    BufferWriter writer(buffer);
    writer.WriteU32(1);
    EXPECT_FALSE(writer.HasFailed());
    writer.WriteU32(2); // 4 more bytes do not fit in the 2 left
    EXPECT_TRUE(writer.HasFailed());
    EXPECT_EQ(writer.GetPosition(), 4u);
    // One byte would fit in the 2 left, but the earlier failure still blocks it.
    writer.WriteU8(3); // sticky
    EXPECT_FALSE(writer);
    EXPECT_EQ(writer.GetPosition(), 4u);
    DataBuffer none(0);
    EXPECT_EQ(none.GetData(), nullptr);
    EXPECT_FALSE(BufferWriter(none).WriteU8(0));
}

TEST(DataStreamTest, MemoryReaderOverATruncatedBlockFailsCleanly)
{
    DataBuffer buffer(64);
    BufferWriter writer(buffer);
    writer.WriteU32(7).WriteString("texture").WriteDouble(1.5).WriteU16(9);
    const std::vector<uint8_t> full(buffer.GetData(), buffer.GetData() + writer.GetPosition());

    // Every cut of the record: the reads fail instead of passing the end.
    for (size_t cut = 0; cut < full.size(); ++cut)
    {
        auto block = Exact(full, cut);
        MemoryReader reader(static_cast<uint32_t>(cut), block.get());
        // The starting values are not zero, so a zero found afterwards must have been stored by
        // the refused read.
        uint32_t id = 1;
        std::string name = "stale";
        double scale = 2;
        uint16_t flags = 3;
        reader.ReadU32(id).ReadString(name).ReadDouble(scale).ReadU16(flags);
        EXPECT_TRUE(reader.HasFailed()) << cut;
        EXPECT_LE(reader.GetPosition(), cut);
        // The record is 4 + 11 + 8 + 2 = 25 bytes with flags at its end, so even the longest cut,
        // 24 bytes, loses half of flags.
        EXPECT_EQ(flags, 0) << cut; // a refused read stores zero
    }

    // A length field that claims more than remains, or the whole address space.
    for (uint32_t claim : {8u, 0x7FFFFFFFu, 0xFFFFFFFFu})
    {
        // Only 3 bytes follow the length. The claim 8 is plainly too big, while 4 + 0xFFFFFFFF
        // wraps to 3 in 32 bits and would pass a check that added position and length.
        std::vector<uint8_t> lying(4 + 3);
        memcpy(lying.data(), &claim, 4);
        auto block = Exact(lying, lying.size());
        MemoryReader reader(static_cast<uint32_t>(lying.size()), block.get());
        std::string text = "stale";
        EXPECT_FALSE(reader.ReadString(text)) << claim;
        EXPECT_EQ(text, "");
        uint8_t byte = 1;
        EXPECT_FALSE(reader.ReadU8(byte)); // sticky, even though bytes remain
        EXPECT_EQ(byte, 0);
    }

    uint8_t huge[4];
    MemoryReader reader(4, huge);
    // The count has to be refused before any copying, since the array holds just 4 bytes.
    EXPECT_FALSE(reader.ReadBytes(0xFFFFFFF0u, huge));
    MemoryReader nothing(10, nullptr); // no block: nothing to read
    uint8_t byte;
    EXPECT_FALSE(nothing.ReadU8(byte));
}

TEST(ReaderTest, ReadsSkipsAndRefusesPastTheEnd)
{
    // The reads start at offsets 0, 1, 3 and 7, so the 16-bit and 32-bit values are not aligned.
    const std::vector<uint8_t> bytes = Bytes({0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 2, 0, 0, 0, 'o', 'k'});
    auto block = Exact(bytes, bytes.size());
    Reader reader(block.get(), static_cast<uint32_t>(bytes.size()));
    uint8_t u8;
    uint16_t u16;
    uint32_t u32;
    EXPECT_TRUE(reader.ReadU8(u8));
    EXPECT_EQ(u8, 0x11);
    EXPECT_TRUE(reader.ReadU16(u16));
    EXPECT_EQ(u16, 0x3322);
    EXPECT_TRUE(reader.ReadU32(u32));
    EXPECT_EQ(u32, 0x77665544u);
    std::string text;
    EXPECT_TRUE(reader.ReadString(text));
    EXPECT_EQ(text, "ok");
    EXPECT_EQ(reader.GetReadHead(), 13u);
    EXPECT_FALSE(reader.ReadU8(u8));
    EXPECT_TRUE(reader.HasFailed());

    Reader skipper(block.get(), static_cast<uint32_t>(bytes.size()));
    EXPECT_TRUE(skipper.Skip(7));
    float value;
    // These four bytes are the string's length field. They move the head from 7 to 11 and leave 2
    // bytes, so a skip of 3 is refused and the head stays put.
    EXPECT_TRUE(skipper.Read(value)); // any 4-byte value
    EXPECT_FALSE(skipper.Skip(3));
    EXPECT_EQ(skipper.GetReadHead(), 11u);
}

TEST(ReaderTest, StringWhoseLengthClaimsTooMuchIsRefused)
{
    // 3 is one more than the 2 bytes present. 0xFFFFFFFD + 4 wraps to 1 in 32 bits, which would
    // look as if it fitted into 6.
    for (uint32_t claim : {3u, 0xFFFFFFFDu, 0xFFFFFFFFu})
    {
        std::vector<uint8_t> bytes(4 + 2, 'x');
        memcpy(bytes.data(), &claim, 4);
        auto block = Exact(bytes, bytes.size());
        Reader reader(block.get(), static_cast<uint32_t>(bytes.size()));
        std::string text = "stale";
        EXPECT_FALSE(reader.ReadString(text)) << claim;
        EXPECT_EQ(text, "");
        // The length was readable, yet the head is back at 0: a refused string consumes nothing,
        // not even its length.
        EXPECT_EQ(reader.GetReadHead(), 0u);
        EXPECT_FALSE(reader);
    }
    // A null block fails the read whatever size is claimed for it.
    Reader tooShort(nullptr, 100);
    std::string text;
    EXPECT_FALSE(tooShort.ReadString(text));
}
