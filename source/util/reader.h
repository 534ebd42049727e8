#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

// The inline reader of the file loaders over a buffer it does not own. Every
// read first checks that its bytes lie inside the buffer. The buffers come
// from files (mods and downloads among them), so a read past the end is
// damage, not a fault of the program: it is refused quietly, answers false,
// moves nothing and marks the reader failed (sticky, so a loader may read a
// whole record, test once and log one line of its own).
class Reader
{
public:
    Reader(const void* buffer, uint32_t length)
        : mReadHead(0), mBufferLength(buffer ? length : 0), mBuffer(static_cast<const uint8_t*>(buffer))
    {
    }

    // A value of 1, 2 or 4 bytes (integers, floats, enums), little-endian;
    // zero when refused.
    template <typename T>
    bool Read(T& value)
    {
        static_assert(std::is_trivially_copyable_v<T> && (sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4),
                      "Reader reads values of 1, 2 or 4 bytes");
        if (ReadBytes(&value, sizeof(T)))
            return true;
        value = T();
        return false;
    }
    bool ReadU8(uint8_t& value) { return Read(value); }
    bool ReadU16(uint16_t& value) { return Read(value); }
    bool ReadU32(uint32_t& value) { return Read(value); }

    // A raw block of size bytes (destination untouched when refused).
    bool ReadBytes(void* destination, uint32_t size)
    {
        if (!Check(size))
            return false;
        if (size)
            memcpy(destination, mBuffer + mReadHead, size);
        mReadHead += size;
        return true;
    }

    // Advances the read head by n. Skipping past the end fails the reader
    // at once (the head does not move), as the next read would.
    bool Skip(uint32_t n)
    {
        if (!Check(n))
            return false;
        mReadHead += n;
        return true;
    }

    // A 4-byte length and that many bytes; both checked before anything is
    // read. On failure the string is empty and the head has not moved.
    bool ReadString(std::string& out)
    {
        out.clear();
        uint32_t length = 0;
        if (!Check(sizeof(length)))
            return false;
        memcpy(&length, mBuffer + mReadHead, sizeof(length));
        mReadHead += sizeof(length);
        if (!Check(length))
        {
            mReadHead -= sizeof(length);
            return false;
        }
        out.assign(reinterpret_cast<const char*>(mBuffer + mReadHead), length);
        mReadHead += length;
        return true;
    }

    uint32_t GetReadHead() const { return mReadHead; }
    uint32_t GetBufferLength() const { return mBufferLength; }
    uint32_t GetRemaining() const { return mBufferLength - mReadHead; }
    const uint8_t* GetBuffer() const { return mBuffer; }
    bool HasFailed() const { return mFailed; }
    explicit operator bool() const { return !mFailed; }

private:
    bool Check(uint32_t size)
    {
        if (mFailed)
            return false;
        // The sum is formed in 64 bits so a huge length cannot wrap past the test.
        const uint64_t datasize = size;
        if (datasize + mReadHead > mBufferLength)
        {
            mFailed = true;
            return false;
        }
        return true;
    }

    uint32_t mReadHead;
    uint32_t mBufferLength;
    const uint8_t* mBuffer;
    bool mFailed = false;
};
