#pragma once

// The named shader constants of one frame. Draw code pushes values onto
// constants; an effect uploads a constant to its uniform only when the value
// on top carries a stamp the program has not seen (see HWEffect). Values live
// in one float pool used as a stack, so pushes and pops allocate nothing.

#include "systemlib/polymorphicbase.h"

#include <cstdint>
#include <vector>

struct Matrix4;
class Renderer;

// The stamp of a pushed value: the renderer's counter, 64 bits so it never
// wraps back onto a stamp a program still remembers.
using ConstantStamp = uint64_t;
// The stamp of the automatic constants' default values.
constexpr ConstantStamp kDefaultConstantStamp = ~ConstantStamp(0);

// The automatic constants, registered at every reset in this order.
enum AutoConstant : uint32_t
{
    AUTO_TINT_ADD = 0,
    AUTO_TINT_MULT,
    AUTO_MATRIX_V,
    AUTO_MATRIX_P,
    AUTO_MATRIX_W,
    AUTO_MATRIX_PVW,
    AUTO_STATIC_WORLD_MATRIX,
    AUTO_ANIM_NORMAL,
    AUTO_EROSION_PARAMS,
    AUTO_PARAMS,
    AUTO_FILM_PARAMS,
    AUTO_GROUND_COL0,
    AUTO_GROUND_COL1,
    AUTO_GROUND_COL2,
    NUM_AUTO_CONSTANTS
};

class ShaderConstantSet : public PolymorphicBase
{
public:
    static constexpr uint32_t MAX_NUM_FLOATS = 1024;
    // The default value and one value per layer of a full layer stack (8).
    static constexpr uint32_t MAX_STACK_DEPTH = 9;
    // Constants the index holds in place; more is an assertion failure.
    static constexpr uint32_t MAX_NUM_CONSTANTS = 192;

    struct Value
    {
        ConstantStamp mStamp;
        const float* mData;
    };

    ShaderConstantSet();

    // Forgets every constant and value, then registers the automatic ones
    // with their defaults.
    void Reset();

    // Pushes onto the named constant, creating it on first use with this
    // float count.
    void PushByName(uint32_t nameHash, ConstantStamp stamp, uint32_t numFloats, const float* data);
    // Pushes onto the constant with this index; the float count must match.
    void PushValue(uint32_t index, ConstantStamp stamp, uint32_t numFloats, const float* data);
    void PopValue(uint32_t index);

    // The index of a registered name, or -1.
    int32_t FindIndex(uint32_t nameHash) const;
    // The top value of a constant; false when unregistered or empty.
    bool GetCurrentValue(uint32_t nameHash, Value& out, uint32_t* numFloats = nullptr) const;
    bool GetCurrentValueByIndex(uint32_t index, Value& out) const;
    uint32_t GetNumFloats(uint32_t index) const;
    uint32_t GetNumConstants() const { return static_cast<uint32_t>(mRecords.size()); }
    uint32_t GetFreeConstantIdx() const { return mFreeConstantIdx; }

private:
    struct Record
    {
        uint32_t mNumFloats = 0;
        uint32_t mDepth = 0;
        Value mStack[MAX_STACK_DEPTH];
    };
    // Open addressing over twice the capacity keeps probes short.
    static constexpr uint32_t kSlots = 512;
    struct Slot
    {
        uint32_t mHash;
        int32_t mIndex; // -1 when empty
    };

    float* Allocate(uint32_t numFloats);
    void Register(uint32_t nameHash, uint32_t numFloats, const float* data, ConstantStamp stamp);

    uint32_t mFreeConstantIdx = 0;
    float mPool[MAX_NUM_FLOATS];
    Slot mIndexMap[kSlots];
    std::vector<Record> mRecords; // room for MAX_NUM_CONSTANTS reserved at construction
};

// Pushes one automatic constant for the length of a scope.
class AutoShaderConstant
{
public:
    enum Condition : uint32_t
    {
        ConditionAlways = 0,
        ConditionNever = 1,
        // Pushes only when the value differs from the constant's current one.
        ConditionCheckStack = 2,
    };
    AutoShaderConstant(Renderer& renderer, uint32_t condition, uint32_t index, uint32_t numFloats, const float* data);
    AutoShaderConstant(Renderer& renderer, uint32_t condition, uint32_t index, const Matrix4& matrix);
    ~AutoShaderConstant();
    AutoShaderConstant(const AutoShaderConstant&) = delete;
    AutoShaderConstant& operator=(const AutoShaderConstant&) = delete;

    bool Pushed() const { return mPushed; }

private:
    uint32_t mIndex;
    Renderer& mRenderer;
    bool mPushed = false;
};
