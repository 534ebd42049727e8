/*
 * Owns the inputs bound to slots and pairs, with a mask per position, and converts them to and
 * from their stored form. Setters take ownership of what they are given and rebuild the masks.
 * Copying and reading build a second mapping and swap it in, so a failure leaves the present one
 * whole and the old inputs are freed with the temporary. A stored form is its version, then slots,
 * pairs and masks, and Upgrade raises an old form by one version per call.
 */
#include "inputlib/inputmapping.h"

#include "util/datastream.h"

#include <utility>

namespace
{
MappedInput* CloneOf(const MappedInput* input)
{
    return input ? input->Clone() : nullptr;
}

// An empty position takes one word, a known type three and any other type two. ReadRecord must
// consume the same lengths, or the records after it would shift.
void WriteRecord(VectorWriter& writer, const MappedInput* input)
{
    if (!input)
    {
        writer.WriteU32(0);
        return;
    }
    writer.WriteU32(input->GetType());
    writer.WriteU32(input->GetCode());
    const uint32_t type = input->GetType();
    if (type == Input::Digital || type == Input::Axis || type == Input::Pov)
        writer.WriteU32(input->GetValue());
}

// One record; false when the form ends inside it. An unknown type gives no
// input, having consumed its type and code.
bool ReadRecord(MemoryReader& reader, MappedInput*& out)
{
    // Cleared first, so that a failed read leaves the caller nothing to free.
    out = nullptr;
    uint32_t type = 0, code = 0, value = 0;
    if (!reader.ReadU32(type))
        return false;
    if (type == 0)
        return true;
    if (!reader.ReadU32(code))
        return false;
    if (type != Input::Digital && type != Input::Axis && type != Input::Pov)
        return true;
    if (!reader.ReadU32(value))
        return false;
    if (type == Input::Digital)
        out = new DigitalInput(code, value);
    else if (type == Input::Axis)
        out = new AxisInput(code, value);
    else
        out = new PovInput(code, value);
    return true;
}
} // namespace

bool MappedInput::Equals(const MappedInput* other) const
{
    return other && other->GetType() == mType && other->GetCode() == mCode;
}

bool DigitalInput::Equals(const MappedInput* other) const
{
    return MappedInput::Equals(other) && other->GetValue() == mValue;
}

bool AxisInput::Equals(const MappedInput* other) const
{
    // The direction counts too, so the two halves of a stick axis are different inputs.
    return MappedInput::Equals(other) && other->GetValue() == mValue;
}

bool PovInput::Equals(const MappedInput* other) const
{
    return MappedInput::Equals(other) && other->GetValue() == mValue;
}

InputMapping::~InputMapping()
{
    Clear();
}

InputMapping::InputMapping(const InputMapping& other)
{
    *this = other;
}

InputMapping& InputMapping::operator=(const InputMapping& other)
{
    if (this == &other)
        return *this;
    // All cloning is done before this mapping is touched, so an allocation that throws changes
    // nothing. A pair that shares one object comes out as two clones.
    InputMapping copy;
    for (uint32_t i = 0; i < NumSlots; ++i)
        copy.mSlots[i] = CloneOf(other.mSlots[i]);
    for (uint32_t k = 0; k < NumPairs; ++k)
        for (uint32_t m = 0; m < 2; ++m)
            copy.mPairs[k][m] = CloneOf(other.mPairs[k][m]);
    for (uint32_t i = 0; i < NumMasks; ++i)
        copy.mMasks[i] = other.mMasks[i];
    Swap(copy);
    return *this;
}

void InputMapping::Swap(InputMapping& other)
{
    std::swap(mSlots, other.mSlots);
    std::swap(mPairs, other.mPairs);
    std::swap(mMasks, other.mMasks);
}

void InputMapping::Clear()
{
    for (MappedInput*& input : mSlots)
    {
        delete input;
        input = nullptr;
    }
    for (auto& pair : mPairs)
    {
        // A pair whose two members are one object holds it once.
        if (pair[0] != pair[1])
            delete pair[1];
        delete pair[0];
        pair[0] = pair[1] = nullptr;
    }
    for (uint32_t& mask : mMasks)
        mask = 0;
}

void InputMapping::SetInput(uint32_t slot, MappedInput* input)
{
    // The mapping owns the input from the call on, even when the slot is out of range.
    if (slot >= NumSlots)
    {
        delete input;
        return;
    }
    // Setting the same object again must not delete it, or the slot would point at freed memory.
    if (mSlots[slot] != input)
        delete mSlots[slot];
    mSlots[slot] = input;
    UpdateMasks();
}

void InputMapping::ReplacePairMember(uint32_t pair, uint32_t member, MappedInput* input)
{
    MappedInput*& target = mPairs[pair][member];
    // The other member may hold the same object and still needs it. Masks are not updated here,
    // because ReadBody takes them from the stored form.
    if (target != mPairs[pair][1 - member] && target != input)
        delete target;
    target = input;
}

void InputMapping::SetPairMember(uint32_t pair, uint32_t member, MappedInput* input)
{
    if (pair >= NumPairs || member >= 2)
    {
        delete input;
        return;
    }
    ReplacePairMember(pair, member, input);
    UpdateMasks();
}

void InputMapping::UpdateMasks()
{
    // Every mask is made again from the bindings as they are now: a bit set
    // for what a position held before would hide a key it no longer shares.
    auto at = [&](uint32_t position, uint32_t member) -> const MappedInput* {
        // Positions count the slots first and then the pairs, so position NumSlots + 1 is pair 1;
        // a slot ignores the member.
        return position < NumSlots ? mSlots[position] : mPairs[position - NumSlots][member];
    };
    for (uint32_t s = 0; s < NumMasks; ++s)
    {
        mMasks[s] = 0;
        for (uint32_t sm = 0; sm < (s < NumSlots ? 1u : 2u); ++sm)
        {
            const MappedInput* held = at(s, sm);
            if (!held || held->GetType() != Input::Digital || held->GetModifiers() == 0)
                continue;
            // A key with modifiers hides the positions that hold the same key without any.
            for (uint32_t o = 0; o < NumMasks; ++o)
                for (uint32_t om = 0; om < (o < NumSlots ? 1u : 2u); ++om)
                {
                    const MappedInput* other = at(o, om);
                    // With a modified key in slot 2 and the same key plain in slot 5, mask 2 gets
                    // bit 5, 0x20.
                    if (other && other->GetType() == Input::Digital && other->GetCode() == held->GetCode() &&
                        other->GetModifiers() == 0)
                        mMasks[s] |= 1u << (o & 31);
                }
        }
    }
}

void InputMapping::WriteBody(VectorWriter& writer) const
{
    for (const MappedInput* input : mSlots)
        WriteRecord(writer, input);
    for (const auto& pair : mPairs)
    {
        WriteRecord(writer, pair[0]);
        WriteRecord(writer, pair[1]);
    }
    for (uint32_t mask : mMasks)
        writer.WriteU32(mask);
}

void InputMapping::Write(VectorWriter& writer) const
{
    writer.WriteU32(Version);
    WriteBody(writer);
}

bool InputMapping::ReadBody(MemoryReader& reader, uint32_t slots)
{
    // Read into a copy: a form that ends early leaves this mapping as it was.
    InputMapping work(*this);
    MappedInput* input = nullptr;
    for (uint32_t i = 0; i < slots; ++i)
    {
        if (!ReadRecord(reader, input))
            return false;
        delete work.mSlots[i];
        work.mSlots[i] = input;
    }
    for (uint32_t k = 0; k < NumPairs; ++k)
    {
        for (uint32_t m = 0; m < 2; ++m)
        {
            if (!ReadRecord(reader, input))
                return false;
            work.ReplacePairMember(k, m, input);
        }
    }
    // The masks are taken as stored, not rebuilt from the bindings just read.
    for (uint32_t& mask : work.mMasks)
        if (!reader.ReadU32(mask))
            return false;
    Swap(work);
    return true;
}

bool InputMapping::Read(MemoryReader& reader)
{
    return ReadBody(reader, NumSlots);
}

bool InputMapping::Load(MemoryReader& reader)
{
    uint32_t version = 0;
    // An older version is refused here; it has to go through Upgrade first.
    if (!reader.ReadU32(version) || version != Version)
        return false;
    return Read(reader);
}

InputMapping::UpgradeResult InputMapping::Upgrade(MemoryReader& reader, VectorWriter& writer)
{
    uint32_t version = 0;
    if (!reader.ReadU32(version))
        return UpgradeResult::Failed;
    if (version == Version)
    {
        if (!Read(reader))
            return UpgradeResult::Failed;
        Write(writer);
        return UpgradeResult::Current;
    }
    // Only the two older versions convert: any other number is not a
    // mapping this program wrote, and climbing from it would never end.
    if (version != 3 && version != 4)
        return UpgradeResult::Failed;
    // The number is written before the body is read, so after a Failed result the writer's content
    // must be thrown away. Version 3 comes out as 4 and needs another call.
    writer.WriteU32(version + 1);
    return ReadOldVersion(version, reader, writer) ? UpgradeResult::Converted : UpgradeResult::Failed;
}

bool InputMapping::ReadOldVersion(uint32_t version, MemoryReader& reader, VectorWriter& writer)
{
    // Version 3 had 64 slots: the last two keep what this mapping holds.
    InputMapping work(*this);
    if (!work.ReadBody(reader, version == 3 ? 64 : NumSlots))
        return false;
    // Only empty slots are filled, so a binding kept there through the step from version 3 stays.
    // SetInput also rebuilds the masks.
    if (version == 4)
    {
        // Version 4 had no wheel bindings in the last two slots.
        if (!work.mSlots[65])
            work.SetInput(65, new DigitalInput(1004));
        if (!work.mSlots[64])
            work.SetInput(64, new DigitalInput(1003));
    }
    // The swap comes first because WriteBody writes this mapping, not the work copy.
    Swap(work);
    WriteBody(writer);
    return true;
}
