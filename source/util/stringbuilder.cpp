#include "util/stringbuilder.h"

#include "systemlib/assert.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

StringBuilder::StringBuilder(uint32_t capacity)
    : mStringData(new char[capacity + 1]), mWritePointer(mStringData), mBuffSize(capacity)
{
    *mWritePointer = '\0';
}

StringBuilder::~StringBuilder()
{
    delete[] mStringData;
}

void StringBuilder::CheckInvariant() const
{
    VASSERT(mWritePointer - mStringData <= (int)mBuffSize);
}

void StringBuilder::Reserve(uint32_t capacity)
{
    const uint32_t used = GetLength();
    capacity = std::max(capacity, used);
    char* data = new char[capacity + 1];
    memcpy(data, mStringData, used + 1);
    delete[] mStringData;
    mStringData = data;
    mWritePointer = data + used;
    mBuffSize = capacity;
}

StringBuilder& StringBuilder::Append(const char* text)
{
    CheckInvariant();
    if (!text)
        return *this;
    // Byte by byte the capacity doubles before any byte that would leave
    // fewer than 2 characters of room; copying runs of bytes up to that
    // point grows the buffer at the same moments.
    for (size_t left = strlen(text); left > 0;)
    {
        uint32_t room = mBuffSize - GetLength();
        if (room < 2)
        {
            // A builder of capacity 0 or 1 would never grow by doubling alone.
            Reserve(std::max(mBuffSize * 2, GetLength() + 2));
            room = mBuffSize - GetLength();
        }
        const size_t run = std::min<size_t>(left, room - 1);
        memcpy(mWritePointer, text, run);
        mWritePointer += run;
        text += run;
        left -= run;
    }
    *mWritePointer = '\0';
    CheckInvariant();
    return *this;
}

StringBuilder& StringBuilder::Append(const std::string& text)
{
    return AppendBytes(text.data(), static_cast<uint32_t>(text.size()));
}

StringBuilder& StringBuilder::AppendBytes(const char* bytes, uint32_t length)
{
    CheckInvariant();
    if (length > mBuffSize - GetLength())
        Reserve((GetLength() + length) * 2);
    memcpy(mWritePointer, bytes, length);
    mWritePointer += length;
    *mWritePointer = '\0';
    CheckInvariant();
    return *this;
}

void StringBuilder::PrepareNumber()
{
    if (mBuffSize - GetLength() < 24)
        Reserve(GetLength() * 2 + 48);
}

StringBuilder& StringBuilder::AppendNumber(const char* text, int length)
{
    AppendBytes(mNumberPrefix.data(), static_cast<uint32_t>(mNumberPrefix.size()));
    AppendBytes(text, static_cast<uint32_t>(std::max(length, 0)));
    return AppendBytes(mNumberSuffix.data(), static_cast<uint32_t>(mNumberSuffix.size()));
}

// Numbers are formatted into a local buffer first: "%2.2f" of a large float
// takes up to 43 characters, more than the 24 the growth rule leaves room for,
// so printing into the builder directly would cut it or run past the end.
StringBuilder& StringBuilder::Append(float value)
{
    PrepareNumber();
    char text[64];
    const int length = snprintf(text, sizeof(text), "%2.2f", static_cast<double>(value));
    return AppendNumber(text, std::min<int>(length, sizeof(text) - 1));
}

StringBuilder& StringBuilder::Append(uint32_t value)
{
    PrepareNumber();
    char text[16];
    return AppendNumber(text, snprintf(text, sizeof(text), "%u", value));
}

StringBuilder& StringBuilder::Append(int32_t value)
{
    PrepareNumber();
    char text[16];
    return AppendNumber(text, snprintf(text, sizeof(text), "%d", value));
}
