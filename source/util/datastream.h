#pragma once

#include "systemlib/polymorphicbase.h"

#include <cstdint>
#include <string>
#include <vector>

// Serialisation of the program's binary data. Values are little-endian with
// no padding; a string is an unsigned 32-bit length and that many bytes, no
// terminator; 2-, 3- and 4-component vectors are that many 32-bit floats, x first.

// An owned block of bytes.
class DataBuffer : public PolymorphicBase
{
public:
    // size bytes (none for 0), uninitialised.
    explicit DataBuffer(uint32_t size);
    ~DataBuffer() override;
    DataBuffer(const DataBuffer&) = delete;
    DataBuffer& operator=(const DataBuffer&) = delete;

    virtual uint32_t GetSize() const { return mSize; }
    virtual uint8_t* GetData() const { return mData; }

private:
    uint32_t mSize;
    uint8_t* mData;
};

// Reads values from a memory block it does not own. Every read checks that
// its bytes lie inside the block: a read that would pass the end moves
// nothing, stores a zero value (an empty string; a raw block is left as it
// was) and marks the reader failed. The
// flag is sticky, so a loader may read a whole record and test once.
// Each read returns the reader; it converts to false once a read has failed.
class MemoryReader
{
public:
    MemoryReader(uint32_t size, const void* data);
    virtual ~MemoryReader() = default;

    virtual MemoryReader& ReadBytes(uint32_t size, void* destination);
    virtual MemoryReader& ReadDouble(double& value);
    virtual MemoryReader& ReadFloat(float& value);
    virtual MemoryReader& ReadU64(uint64_t& value);
    virtual MemoryReader& ReadI64(int64_t& value);
    virtual MemoryReader& ReadU32(uint32_t& value);
    virtual MemoryReader& ReadI32(int32_t& value);
    virtual MemoryReader& ReadU16(uint16_t& value);
    virtual MemoryReader& ReadI16(int16_t& value);
    virtual MemoryReader& ReadU8(uint8_t& value);
    virtual MemoryReader& ReadI8(int8_t& value);
    // A 32-bit length (through ReadU32), then that many bytes.
    virtual MemoryReader& ReadString(std::string& value);
    virtual MemoryReader& ReadBool(bool& value);
    // 4, 3 or 2 floats into xyzw[0..n).
    virtual MemoryReader& ReadVector4(float* xyzw);
    virtual MemoryReader& ReadVector3(float* xyz);
    virtual MemoryReader& ReadVector2(float* xy);

    uint32_t GetPosition() const { return mPosition; }
    uint32_t GetSize() const { return mSize; }
    uint32_t GetRemaining() const { return mSize - mPosition; }
    const uint8_t* GetData() const { return mData; }
    // True once any read has been refused.
    bool HasFailed() const { return mFailed; }
    explicit operator bool() const { return !mFailed; }

private:
    // Copies size bytes at the position, or fails the reader.
    bool Take(uint32_t size, void* destination);

    uint32_t mPosition;
    const uint8_t* mData;
    uint32_t mSize;
    bool mFailed;
};

// Writes values into a DataBuffer it does not own, from position 0. A write
// that would pass the buffer's end writes nothing and marks the writer failed
// (sticky); size the buffer for everything that will be written.
class BufferWriter
{
public:
    explicit BufferWriter(DataBuffer& target);
    virtual ~BufferWriter() = default;

    virtual BufferWriter& WriteBytes(uint32_t size, const void* source);
    virtual BufferWriter& WriteDouble(double value);
    virtual BufferWriter& WriteFloat(float value);
    virtual BufferWriter& WriteU64(uint64_t value);
    virtual BufferWriter& WriteI64(int64_t value);
    virtual BufferWriter& WriteU32(uint32_t value);
    virtual BufferWriter& WriteI32(int32_t value);
    virtual BufferWriter& WriteU16(uint16_t value);
    virtual BufferWriter& WriteI16(int16_t value);
    virtual BufferWriter& WriteU8(uint8_t value);
    virtual BufferWriter& WriteI8(int8_t value);
    // The length (through WriteU32), then the bytes.
    virtual BufferWriter& WriteString(const std::string& value);
    // The same for a zero-terminated text; the terminator is not written.
    virtual BufferWriter& WriteCString(const char* value);
    virtual BufferWriter& WriteBool(bool value);
    virtual BufferWriter& WriteVector4(const float* xyzw);
    virtual BufferWriter& WriteVector3(const float* xyz);
    virtual BufferWriter& WriteVector2(const float* xy);

    // The number of bytes written.
    uint32_t GetPosition() const { return mPosition; }
    bool HasFailed() const { return mFailed; }
    explicit operator bool() const { return !mFailed; }

private:
    DataBuffer& mTarget;
    uint32_t mPosition;
    bool mFailed;
};

// Appends values to a byte vector it does not own.
class VectorWriter
{
public:
    explicit VectorWriter(std::vector<uint8_t>& target);
    virtual ~VectorWriter() = default;

    virtual VectorWriter& WriteBytes(uint32_t size, const void* source);
    virtual VectorWriter& WriteDouble(double value);
    virtual VectorWriter& WriteFloat(float value);
    virtual VectorWriter& WriteU64(uint64_t value);
    virtual VectorWriter& WriteI64(int64_t value);
    virtual VectorWriter& WriteU32(uint32_t value);
    virtual VectorWriter& WriteI32(int32_t value);
    virtual VectorWriter& WriteU16(uint16_t value);
    virtual VectorWriter& WriteI16(int16_t value);
    virtual VectorWriter& WriteU8(uint8_t value);
    virtual VectorWriter& WriteI8(int8_t value);
    virtual VectorWriter& WriteString(const std::string& value);
    virtual VectorWriter& WriteCString(const char* value);

private:
    std::vector<uint8_t>& mTarget;
};
