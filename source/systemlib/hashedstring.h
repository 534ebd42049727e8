#pragma once

#include "systemlib/criticalsection.h"
#include "systemlib/polymorphicbase.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The engine's name hash: h = h * 65599 + c over the bytes taken as signed
// 8-bit values, only 'A' to 'Z' folded to lower case; 0 for an empty text.
// Data files store names as these hashes, so it must stay bit for bit.
uint32_t StringHash(const char* text);
inline uint32_t StringHash(const std::string& text)
{
    return StringHash(text.c_str());
}

// Fallback texts of values without a pooled name.
extern const char* const sFromNumText; // "FROMNUM"
extern const char* const sNotSetText;  // "NOTSET"

// A 32-bit name hash with a pooled copy of its text for debugging output.
// Compared and ordered by hash only; the text is never compared.
class HashedString
{
public:
    HashedString() : mHash(0), mText(sNotSetText) {}
    HashedString(const char* text) { Set(text); }
    HashedString(const std::string& text) { Set(text.c_str()); }
    // A value from a bare hash (read from a file or given by a script).
    static HashedString FromHash(uint32_t hash) { return HashedString(hash, sFromNumText); }

    void Set(const char* text);
    void Set(const std::string& text) { Set(text.c_str()); }
    // The same with the text's StringHash already computed by the caller.
    void Set(const char* text, uint32_t hash);

    uint32_t GetHash() const { return mHash; }
    const char* GetText() const { return mText; }

    bool operator==(const HashedString& other) const { return mHash == other.mHash; }
    bool operator!=(const HashedString& other) const { return mHash != other.mHash; }
    bool operator<(const HashedString& other) const { return mHash < other.mHash; }

private:
    HashedString(uint32_t hash, const char* text) : mHash(hash), mText(text) {}
    uint32_t mHash;
    const char* mText;
};

// Interns the texts of hashes so each distinct hash has one stored text.
// Texts go into one 2 MiB arena and stay valid until the pool is destroyed.
class StringPool : public PolymorphicBase
{
public:
    static constexpr size_t kArenaSize = 2 * 1024 * 1024;
    static constexpr size_t kReservedEntries = 30000;

    explicit StringPool(size_t arenaSize = kArenaSize);
    ~StringPool() override;

    // The pooled text of the hash; the first text interned for a hash stays
    // its text. "OUTOFSPACE" when the arena is full (nothing is recorded).
    const char* Intern(uint32_t hash, const char* text);
    // The pooled text of the hash, or "FROMNUM".
    const char* Lookup(uint32_t hash) const;

private:
    mutable CriticalSection mLock;
    std::vector<std::pair<uint32_t, const char*>> mIndex;
    char* mArena;
    char* mWrite;
    size_t mArenaSize;
};

extern StringPool* sStringPool;
