/*
 * Turns values into bytes and back by copying their memory representation. Typed reads go through
 * Take and typed writes through their class's WriteBytes, which keep the bounds checks and
 * positions in one place; ReadString checks its characters itself. The bytes carry no type marks,
 * so a reader has to ask for the same types in the same order as they were written. MemoryReader
 * and BufferWriter work on fixed blocks and remember a failure, while VectorWriter grows its
 * target and has no failed state.
 */
#include "util/datastream.h"

#include <bit>
#include <cstring>

// Values go to and from memory in native order, which is the wire order.
static_assert(std::endian::native == std::endian::little, "the wire form is little-endian");

// A size of 0 leaves mData null, which delete[] in the destructor accepts.
DataBuffer::DataBuffer(uint32_t size) : mSize(size), mData(size ? new uint8_t[size] : nullptr) {}

DataBuffer::~DataBuffer()
{
    delete[] mData;
}

// Null data counts as an empty block whatever size is passed, so a read of one byte or more fails
// instead of touching the pointer. The block is not copied and has to outlive the reader.
MemoryReader::MemoryReader(uint32_t size, const void* data)
    : mPosition(0), mData(static_cast<const uint8_t*>(data)), mSize(data ? size : 0), mFailed(false)
{
}

// mPosition never exceeds mSize, so the subtraction cannot wrap. With mSize 10 and mPosition 8, a
// 4-byte read is refused because 4 > 2, and the position stays at 8.
bool MemoryReader::Take(uint32_t size, void* destination)
{
    // Compared against what remains, so a huge size cannot wrap the sum.
    if (mFailed || size > mSize - mPosition)
    {
        mFailed = true;
        return false;
    }
    // A zero-size read succeeds on an empty block too, where mData may be null, and memcpy must
    // not be given a null pointer even for 0 bytes.
    if (size)
        memcpy(destination, mData + mPosition, size);
    mPosition += size;
    return true;
}

MemoryReader& MemoryReader::ReadBytes(uint32_t size, void* destination)
{
    // The result can be dropped because a refusal stays recorded in mFailed.
    Take(size, destination);
    return *this;
}

// Take copies with memcpy, so a value needs no alignment inside the block. After a refusal the
// caller gets a zero instead of a variable that may never have been set.
#define WL_TYPED_READ(Name, Type)                                                                                      \
    MemoryReader& MemoryReader::Name(Type& value)                                                                      \
    {                                                                                                                  \
        if (!Take(sizeof(Type), &value))                                                                               \
            value = Type();                                                                                            \
        return *this;                                                                                                  \
    }
WL_TYPED_READ(ReadDouble, double)
WL_TYPED_READ(ReadFloat, float)
WL_TYPED_READ(ReadU64, uint64_t)
WL_TYPED_READ(ReadI64, int64_t)
WL_TYPED_READ(ReadU32, uint32_t)
WL_TYPED_READ(ReadI32, int32_t)
WL_TYPED_READ(ReadU16, uint16_t)
WL_TYPED_READ(ReadI16, int16_t)
WL_TYPED_READ(ReadU8, uint8_t)
WL_TYPED_READ(ReadI8, int8_t)
#undef WL_TYPED_READ

MemoryReader& MemoryReader::ReadString(std::string& value)
{
    // Cleared first, so that a refusal leaves an empty string and not the caller's old text.
    value.clear();
    uint32_t length = 0;
    // With 10 bytes left and a stored length of 20, the length itself takes 4, and 20 > 6 then
    // fails the reader with the position just after the length.
    ReadU32(length);
    // The length is checked before anything is allocated for it.
    if (mFailed || length > mSize - mPosition)
    {
        mFailed = true;
        return *this;
    }
    value.assign(reinterpret_cast<const char*>(mData + mPosition), length);
    mPosition += length;
    return *this;
}

MemoryReader& MemoryReader::ReadBool(bool& value)
{
    uint8_t byte = 0;
    ReadU8(byte);
    // Any nonzero byte counts as true; a refused read leaves byte at 0 and so gives false.
    value = byte != 0;
    return *this;
}

MemoryReader& MemoryReader::ReadVector4(float* xyzw)
{
    return ReadFloat(xyzw[0]).ReadFloat(xyzw[1]).ReadFloat(xyzw[2]).ReadFloat(xyzw[3]);
}

MemoryReader& MemoryReader::ReadVector3(float* xyz)
{
    // The components are read one at a time: with 8 bytes left, x and y get their values, z
    // becomes 0 and the reader fails.
    return ReadFloat(xyz[0]).ReadFloat(xyz[1]).ReadFloat(xyz[2]);
}

MemoryReader& MemoryReader::ReadVector2(float* xy)
{
    return ReadFloat(xy[0]).ReadFloat(xy[1]);
}

BufferWriter::BufferWriter(DataBuffer& target) : mTarget(target), mPosition(0), mFailed(false) {}

BufferWriter& BufferWriter::WriteBytes(uint32_t size, const void* source)
{
    // Once failed, smaller writes that would still fit are refused too, so no later value can land
    // where the refused one belonged.
    if (mFailed || size > mTarget.GetSize() - mPosition)
    {
        mFailed = true;
        return *this;
    }
    if (size)
        memcpy(mTarget.GetData() + mPosition, source, size);
    mPosition += size;
    return *this;
}

// WriteBytes is virtual, so an override in a derived class also receives the bytes of these typed
// writes.
#define WL_TYPED_WRITE(Class, Name, Type)                                                                              \
    Class& Class::Name(Type value)                                                                                     \
    {                                                                                                                  \
        return WriteBytes(sizeof(Type), &value);                                                                       \
    }
// Text goes out as two writes. In a BufferWriter with 6 bytes left, a 5-character text stores its
// length and then fails on the characters, since 5 > 2. A null C string becomes length 0, for
// which WriteBytes does not touch the source.
#define WL_SCALAR_WRITES(Class)                                                                                        \
    WL_TYPED_WRITE(Class, WriteDouble, double)                                                                         \
    WL_TYPED_WRITE(Class, WriteFloat, float)                                                                           \
    WL_TYPED_WRITE(Class, WriteU64, uint64_t)                                                                          \
    WL_TYPED_WRITE(Class, WriteI64, int64_t)                                                                           \
    WL_TYPED_WRITE(Class, WriteU32, uint32_t)                                                                          \
    WL_TYPED_WRITE(Class, WriteI32, int32_t)                                                                           \
    WL_TYPED_WRITE(Class, WriteU16, uint16_t)                                                                          \
    WL_TYPED_WRITE(Class, WriteI16, int16_t)                                                                           \
    WL_TYPED_WRITE(Class, WriteU8, uint8_t)                                                                            \
    WL_TYPED_WRITE(Class, WriteI8, int8_t)                                                                             \
    Class& Class::WriteString(const std::string& value)                                                                \
    {                                                                                                                  \
        const uint32_t length = static_cast<uint32_t>(value.size());                                                   \
        return WriteU32(length).WriteBytes(length, value.data());                                                      \
    }                                                                                                                  \
    Class& Class::WriteCString(const char* value)                                                                      \
    {                                                                                                                  \
        const uint32_t length = value ? static_cast<uint32_t>(strlen(value)) : 0;                                      \
        return WriteU32(length).WriteBytes(length, value);                                                             \
    }
// WL_TYPED_WRITE is expanded here, not where WL_SCALAR_WRITES is defined, so both must stay
// defined until after these two uses.
WL_SCALAR_WRITES(BufferWriter)
WL_SCALAR_WRITES(VectorWriter)
#undef WL_SCALAR_WRITES
#undef WL_TYPED_WRITE

BufferWriter& BufferWriter::WriteBool(bool value)
{
    return WriteU8(value ? 1 : 0);
}

BufferWriter& BufferWriter::WriteVector4(const float* xyzw)
{
    return WriteFloat(xyzw[0]).WriteFloat(xyzw[1]).WriteFloat(xyzw[2]).WriteFloat(xyzw[3]);
}

BufferWriter& BufferWriter::WriteVector3(const float* xyz)
{
    return WriteFloat(xyz[0]).WriteFloat(xyz[1]).WriteFloat(xyz[2]);
}

BufferWriter& BufferWriter::WriteVector2(const float* xy)
{
    return WriteFloat(xy[0]).WriteFloat(xy[1]);
}

// Bytes already in the vector are kept and writing starts after them. Only a reference is held, so
// the vector must outlive the writer.
VectorWriter::VectorWriter(std::vector<uint8_t>& target) : mTarget(target) {}

VectorWriter& VectorWriter::WriteBytes(uint32_t size, const void* source)
{
    if (size)
    {
        // Kept as an offset because resize may move the storage; for the same reason source must
        // not point into the target vector.
        const size_t end = mTarget.size();
        mTarget.resize(end + size);
        memcpy(mTarget.data() + end, source, size);
    }
    return *this;
}
