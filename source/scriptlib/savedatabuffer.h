#pragma once

#include <cstdint>

struct lua_State;

// A growing native text buffer that scripts fill piece by piece to build
// large save texts without joining script strings. Each script state has its
// own buffer (kept in its registry and freed with the state), so the main
// state and the world-generation state can build texts at the same time.
struct SaveDataBuffer
{
    static constexpr uint32_t kGrowth = 4194304; // first size and growth step

    char* SaveString = nullptr; // zero-terminated text; null when no block
    uint32_t mLength = 0;       // bytes of text, without the terminator
    uint32_t mCapacity = 0;     // bytes of the block; 0 when none

    // Starts an empty text, allocating the first block when there is none.
    // False when the block cannot be allocated.
    bool Init();
    // Appends n bytes; false (nothing changed) when the block is missing or
    // cannot grow.
    bool Append(const char* bytes, uint32_t n);
    // Drops one trailing ','.
    void RemoveLastComma();
    // Frees the block.
    void Free();
};

// Registers the five save-text globals into a state: InitSaveString,
// AppendSaveString, RemoveLastCommaSaveString, GetSaveString and
// FinalizeSaveString.
void RegisterSaveStringFunctions(lua_State* L);
// The state's buffer (made on first use); for tests and native readers.
SaveDataBuffer& GetSaveDataBuffer(lua_State* L);
