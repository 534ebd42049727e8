#pragma once

#include "systemlib/polymorphicbase.h"

#include <cstdint>
#include <string>

// A growable character buffer for building debug text. The text is always
// NUL-terminated; every append returns the builder so appends chain.
class StringBuilder : public PolymorphicBase
{
public:
    // An empty text with room for capacity characters.
    explicit StringBuilder(uint32_t capacity = 64);
    ~StringBuilder() override;
    StringBuilder(const StringBuilder&) = delete;
    StringBuilder& operator=(const StringBuilder&) = delete;

    // Appends a C string (null appends nothing); the capacity doubles
    // whenever fewer than 2 characters of room remain.
    StringBuilder& Append(const char* text);
    // Appends a string; when it does not fit, the capacity becomes
    // (used + its length) x 2.
    StringBuilder& Append(const std::string& text);
    // Appends a number ("%2.2f", "%u", "%d") between the number prefix and
    // suffix; when fewer than 24 characters of room remain the capacity first
    // becomes used x 2 + 48. The whole number is always written.
    StringBuilder& Append(float value);
    StringBuilder& Append(uint32_t value);
    StringBuilder& Append(int32_t value);

    // Texts written before and after every number (both empty at first).
    void SetNumberPrefix(const std::string& prefix) { mNumberPrefix = prefix; }
    void SetNumberSuffix(const std::string& suffix) { mNumberSuffix = suffix; }
    const std::string& GetNumberPrefix() const { return mNumberPrefix; }
    const std::string& GetNumberSuffix() const { return mNumberSuffix; }

    // Moves the text into a new buffer of capacity characters (never fewer
    // than the text holds).
    void Reserve(uint32_t capacity);

    const char* GetString() const { return mStringData; }
    uint32_t GetLength() const { return static_cast<uint32_t>(mWritePointer - mStringData); }
    uint32_t GetCapacity() const { return mBuffSize; }

private:
    StringBuilder& AppendBytes(const char* bytes, uint32_t length);
    StringBuilder& AppendNumber(const char* text, int length);
    void PrepareNumber();
    void CheckInvariant() const;

    char* mStringData;
    char* mWritePointer;
    uint32_t mBuffSize;
    std::string mNumberPrefix;
    std::string mNumberSuffix;
};
