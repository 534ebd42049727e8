#pragma once

// Which physical input of one device stands behind each of the 66 logical
// digital inputs and behind each half of the four analog axes, with the
// conflict masks that let a key with modifiers hide the same key without
// them, and the mapping's stored form (version 5; 3 and 4 are converted).

#include <cstdint>

class MemoryReader;
class VectorWriter;

namespace Input
{
enum : uint32_t
{
    Digital = 1,
    Axis = 2,
    Pov = 3,
};
} // namespace Input

// The base of what a mapping holds: {type, code}. Mappings own their inputs.
class MappedInput
{
public:
    virtual ~MappedInput() = default;
    virtual bool HasModifiers() const { return false; }
    virtual uint32_t GetModifiers() const { return 0; }
    // A new copy of the same kind.
    virtual MappedInput* Clone() const { return new MappedInput(*this); }
    // Type and code (and a kind's value) equal; false for null.
    virtual bool Equals(const MappedInput* other) const;

    uint32_t GetType() const { return mType; }
    uint32_t GetCode() const { return mCode; }
    // The kind's value (modifier bits, axis direction, hat direction bit); 0 for the base.
    virtual uint32_t GetValue() const { return 0; }

    MappedInput(uint32_t type, uint32_t code) : mType(type), mCode(code) {}

protected:
    MappedInput(const MappedInput&) = default;

private:
    uint32_t mType;
    uint32_t mCode;
};

// A key (virtual-key code 0 to 254, or mouse 1000 to 1004) or a pad button.
// The value is the keyboard's modifier bits: 0 left Shift, 1 right Shift, 2
// left Ctrl, 3 right Ctrl, 4 left Alt, 5 right Alt.
class DigitalInput : public MappedInput
{
public:
    explicit DigitalInput(uint32_t code, uint32_t modifiers = 0) : MappedInput(Input::Digital, code), mValue(modifiers)
    {
    }
    bool HasModifiers() const override { return mValue != 0; }
    uint32_t GetModifiers() const override { return mValue; }
    MappedInput* Clone() const override { return new DigitalInput(*this); }
    bool Equals(const MappedInput* other) const override;
    uint32_t GetValue() const override { return mValue; }

private:
    uint32_t mValue;
};

// One half of a pad axis: direction 0 negative, 1 positive.
class AxisInput : public MappedInput
{
public:
    explicit AxisInput(uint32_t axis, uint32_t direction = 1) : MappedInput(Input::Axis, axis), mValue(direction) {}
    MappedInput* Clone() const override { return new AxisInput(*this); }
    bool Equals(const MappedInput* other) const override;
    uint32_t GetValue() const override { return mValue; }

private:
    uint32_t mValue;
};

// One direction of a hat: 1 up, 2 down, 4 left, 8 right.
class PovInput : public MappedInput
{
public:
    PovInput(uint32_t hat, uint32_t direction) : MappedInput(Input::Pov, hat), mValue(direction) {}
    MappedInput* Clone() const override { return new PovInput(*this); }
    bool Equals(const MappedInput* other) const override;
    uint32_t GetValue() const override { return mValue; }

private:
    uint32_t mValue;
};

class InputMapping
{
public:
    static constexpr uint32_t NumSlots = 66;
    static constexpr uint32_t NumPairs = 4;
    // One per slot, then one per pair (positions 66 to 69).
    static constexpr uint32_t NumMasks = 70;
    static constexpr uint32_t Version = 5;

    enum class UpgradeResult
    {
        Current,   // version 5: read and written again unchanged
        Converted, // one version older converted one step up
        Failed,    // unknown version or a short form: nothing applied
    };

    InputMapping() = default;
    ~InputMapping();
    // Clones of every input (a pair that shared one object gets two), the masks copied.
    InputMapping(const InputMapping& other);
    InputMapping& operator=(const InputMapping& other);

    // Deletes every input and zeroes the masks.
    void Clear();
    // Takes ownership of input (null unbinds), deletes the old one and makes
    // the masks again from every binding. Out-of-range positions delete input.
    void SetInput(uint32_t slot, MappedInput* input);
    void SetPairMember(uint32_t pair, uint32_t member, MappedInput* input);

    const MappedInput* GetInput(uint32_t slot) const { return slot < NumSlots ? mSlots[slot] : nullptr; }
    const MappedInput* GetPairMember(uint32_t pair, uint32_t member) const
    {
        return pair < NumPairs && member < 2 ? mPairs[pair][member] : nullptr;
    }
    uint32_t GetMask(uint32_t position) const { return position < NumMasks ? mMasks[position] : 0; }

    // The stored form: version, 74 input records, 70 masks.
    void Write(VectorWriter& writer) const;
    // The 74 records and the masks (trusted as stored); false, with the
    // mapping unchanged, when the form ends early.
    bool Read(MemoryReader& reader);
    // A version-5 form; any other version is refused with the mapping unchanged.
    bool Load(MemoryReader& reader);
    // One conversion step: version 5 is read and written back; 3 and 4 are
    // read and written one version up. The mapping holds what was read.
    UpgradeResult Upgrade(MemoryReader& reader, VectorWriter& writer);

private:
    void Swap(InputMapping& other);
    void UpdateMasks();
    void ReplacePairMember(uint32_t pair, uint32_t member, MappedInput* input);
    // Reads `slots` slot records (the rest keep theirs), the member records and the masks.
    bool ReadBody(MemoryReader& reader, uint32_t slots);
    void WriteBody(VectorWriter& writer) const;
    bool ReadOldVersion(uint32_t version, MemoryReader& reader, VectorWriter& writer);

    MappedInput* mSlots[NumSlots] = {};
    MappedInput* mPairs[NumPairs][2] = {};
    uint32_t mMasks[NumMasks] = {};
};
