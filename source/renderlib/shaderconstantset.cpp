/*
 * Keeps a stack of values for each shader constant, with the floats of all stacks cut from one
 * pool. A constant is found by index, or by name hash through a table with linear probing. Reset
 * empties everything and registers the automatic constants first, so that their table position is
 * also their index. Pushing takes floats from the end of the pool and popping returns them when
 * they are the newest; the rest comes back at the next Reset. AutoShaderConstant ties a push and
 * its pop to a scope.
 */
#include "renderlib/shaderconstantset.h"

#include "renderlib/renderer.h"

#include "mathlib/matrix4.h"
#include "systemlib/assert.h"
#include "systemlib/hashedstring.h"

#include <cstring>

namespace
{
// A row's position is the index callers push with, so reordering rows changes what an index means.
// Only the first mNumFloats defaults are copied.
struct AutoConstantInfo
{
    const char* mName;
    uint32_t mNumFloats;
    float mDefault[16];
};

// clang-format off
const AutoConstantInfo kAutoConstants[NUM_AUTO_CONSTANTS] = {
    {"tint_add", 4, {0, 0, 0, 0}},
    {"tint_mult", 4, {1, 1, 1, 1}},
    {"matrixv", 16, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
    {"matrixp", 16, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
    {"matrixw", 16, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
    {"matrixpvw", 16, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
    {"static_world_matrix", 16, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
    {"anim_normal", 3, {0, 1, 0}},
    {"erosion_params", 3, {0, 0, 0}},
    {"params", 4, {0, 0, 0, 0}},
    {"film_params", 4, {0, 0, 0, 0}},
    {"ground_col0", 4, {1, 1, 1, 1}},
    {"ground_col1", 4, {1, 1, 1, 1}},
    {"ground_col2", 4, {1, 1, 1, 1}},
};
// clang-format on

uint32_t AutoConstantHash(uint32_t index)
{
    // Hashed once: Reset runs every frame.
    static const auto hashes = [] {
        struct Hashes
        {
            uint32_t h[NUM_AUTO_CONSTANTS];
        } out;
        for (uint32_t i = 0; i < NUM_AUTO_CONSTANTS; ++i)
            out.h[i] = StringHash(kAutoConstants[i].mName);
        return out;
    }();
    return hashes.h[index];
}
} // namespace

ShaderConstantSet::ShaderConstantSet()
{
    // Reserved once at the limit that Register asserts; clearing keeps the capacity, so
    // registering does not reallocate.
    mRecords.reserve(MAX_NUM_CONSTANTS);
    Reset();
}

void ShaderConstantSet::Reset()
{
    // An index of -1 marks a free slot; the hash is not used for that, so a name hashing to 0
    // works too.
    for (Slot& slot : mIndexMap)
        slot = {0, -1};
    mRecords.clear();
    // The pool is reused from its start, so value pointers obtained before a reset must not be
    // read after it.
    mFreeConstantIdx = 0;
    // The defaults take 114 floats: five matrices of 16, seven constants of 4 and two of 3.
    for (uint32_t i = 0; i < NUM_AUTO_CONSTANTS; ++i)
        Register(AutoConstantHash(i), kAutoConstants[i].mNumFloats, kAutoConstants[i].mDefault, kDefaultConstantStamp);
}

int32_t ShaderConstantSet::FindIndex(uint32_t nameHash) const
{
    // Entries are not removed one by one, so the first free slot proves that the name is absent.
    // The loop needs at least one free slot to end for an unknown name, so kSlots must stay above
    // the number of constants.
    for (uint32_t i = nameHash % kSlots;; i = (i + 1) % kSlots)
    {
        const Slot& slot = mIndexMap[i];
        if (slot.mIndex < 0)
            return -1;
        if (slot.mHash == nameHash)
            return slot.mIndex;
    }
}

float* ShaderConstantSet::Allocate(uint32_t num_floats)
{
    // The assertion is the only bound check; the floats returned are not initialised.
    VASSERT(mFreeConstantIdx + num_floats <= MAX_NUM_FLOATS);
    float* out = mPool + mFreeConstantIdx;
    mFreeConstantIdx += num_floats;
    return out;
}

void ShaderConstantSet::Register(uint32_t nameHash, uint32_t numFloats, const float* data, ConstantStamp stamp)
{
    // Does not look for an existing entry: a second record under the same hash would sit behind
    // the first and not be found by name. PushByName therefore searches first.
    VASSERT(mRecords.size() < MAX_NUM_CONSTANTS);
    float* floats = Allocate(numFloats);
    memcpy(floats, data, numFloats * sizeof(float));
    Record& rec = mRecords.emplace_back();
    rec.mNumFloats = numFloats;
    rec.mStack[0] = {stamp, floats};
    rec.mDepth = 1;
    uint32_t i = nameHash % kSlots;
    // Must probe exactly as FindIndex does, wrapping from the last slot to 0, or the entry could
    // not be found again.
    while (mIndexMap[i].mIndex >= 0)
        i = (i + 1) % kSlots;
    mIndexMap[i] = {nameHash, static_cast<int32_t>(mRecords.size() - 1)};
}

void ShaderConstantSet::PushByName(uint32_t nameHash, ConstantStamp stamp, uint32_t numFloats, const float* data)
{
    // The first push of an unknown name becomes the bottom of its stack. After the matching pop
    // the record remains with depth 0, and a later push must use the same number of floats.
    const int32_t index = FindIndex(nameHash);
    if (index >= 0)
        PushValue(static_cast<uint32_t>(index), stamp, numFloats, data);
    else
        Register(nameHash, numFloats, data, stamp);
}

void ShaderConstantSet::PushValue(uint32_t index, ConstantStamp stamp, uint32_t numFloats, const float* data)
{
    VASSERT(index < mRecords.size());
    Record& rec = mRecords[index];
    const Record& data_vec_info = rec;
    const uint32_t num_floats = numFloats;
    // The float count is fixed when the constant is registered.
    VASSERT(num_floats == data_vec_info.mNumFloats);
    // The same value pushed again shares its floats.
    if (rec.mDepth > 0 && rec.mStack[rec.mDepth - 1].mStamp == stamp)
    {
        VASSERT(rec.mDepth < MAX_STACK_DEPTH);
        // The stamp alone decides and data is not read, so a stamp must not stand for two
        // different values.
        rec.mStack[rec.mDepth] = rec.mStack[rec.mDepth - 1];
        ++rec.mDepth;
        return;
    }
    float* floats = Allocate(numFloats);
    VASSERT(rec.mDepth < MAX_STACK_DEPTH);
    memcpy(floats, data, numFloats * sizeof(float));
    rec.mStack[rec.mDepth++] = {stamp, floats};
}

void ShaderConstantSet::PopValue(uint32_t index)
{
    VASSERT(index < mRecords.size());
    Record& rec = mRecords[index];
    VASSERT(rec.mDepth > 0);
    const Value& top = rec.mStack[rec.mDepth - 1];
    // A shared top leaves the pool alone because the entry below still uses the floats. With the
    // pool at 114, pushing four floats moves it to 118 and pushing the same stamp again leaves it
    // there; the first pop keeps 118 and the second returns to 114.
    const bool shared = rec.mDepth >= 2 && rec.mStack[rec.mDepth - 2].mStamp == top.mStamp;
    // Only the newest allocation can go back to the pool; a value popped out of
    // order keeps its floats until the next reset.
    if (!shared && top.mData + rec.mNumFloats == mPool + mFreeConstantIdx)
        mFreeConstantIdx -= rec.mNumFloats;
    --rec.mDepth;
}

bool ShaderConstantSet::GetCurrentValueByIndex(uint32_t index, Value& out) const
{
    if (index >= mRecords.size())
        return false;
    const Record& rec = mRecords[index];
    // Happens for a constant whose pushes have all been popped.
    if (rec.mDepth == 0)
        return false;
    // Hands out a pointer into the pool, not a copy of the floats; it holds until they are popped
    // and reused, or until a reset.
    out = rec.mStack[rec.mDepth - 1];
    return true;
}

bool ShaderConstantSet::GetCurrentValue(uint32_t nameHash, Value& out, uint32_t* numFloats) const
{
    const int32_t index = FindIndex(nameHash);
    if (index < 0 || !GetCurrentValueByIndex(static_cast<uint32_t>(index), out))
        return false;
    // Written only on success, so a caller must not read the count after false.
    if (numFloats)
        *numFloats = mRecords[index].mNumFloats;
    return true;
}

uint32_t ShaderConstantSet::GetNumFloats(uint32_t index) const
{
    // The 0 for an unknown index makes the size test in AutoShaderConstant fail before any value
    // is read.
    return index < mRecords.size() ? mRecords[index].mNumFloats : 0;
}

AutoShaderConstant::AutoShaderConstant(Renderer& renderer, uint32_t condition, uint32_t index, uint32_t numFloats,
                                       const float* data)
    : mIndex(index), mRenderer(renderer)
{
    if (condition == ConditionNever)
        return;
    if (condition == ConditionCheckStack)
    {
        ShaderConstantSet::Value current;
        const ShaderConstantSet* set = renderer.GetShaderConstants();
        // The sizes are compared first so that memcmp stays within both arrays. The comparison is
        // by bytes: 0.0 and -0.0 count as different, which costs only an extra push.
        if (set->GetNumFloats(index) == numFloats && set->GetCurrentValueByIndex(index, current) &&
            memcmp(current.mData, data, numFloats * sizeof(float)) == 0)
            return;
    }
    renderer.PushShaderConstant(index, numFloats, data);
    // Set only after a push, so a skipped constant is not popped by the destructor.
    mPushed = true;
}

AutoShaderConstant::AutoShaderConstant(Renderer& renderer, uint32_t condition, uint32_t index, const Matrix4& matrix)
    : mIndex(index), mRenderer(renderer)
{
    // This overload has no comparison with the current value, so asking for one is a caller's
    // mistake.
    VASSERT(condition != AutoShaderConstant::ConditionCheckStack);
    if (condition == ConditionNever)
        return;
    renderer.PushShaderConstantMatrixByIndex(index, matrix);
    mPushed = true;
}

AutoShaderConstant::~AutoShaderConstant()
{
    // Nested scopes end in reverse order, which fits the rule that only the newest floats go back
    // to the pool.
    if (mPushed)
        mRenderer.PopShaderConstant(mIndex);
}
