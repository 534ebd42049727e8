/*
 * Mixes neighbouring curve points linearly and keeps the table that owns the named envelopes.
 * Envelope::GetValue finds the two points around a key and hands them to the overload for its
 * value type. An envelope enters the table through Add and is looked up by hash with Find, whose
 * ref carries the slot's generation. Get compares that generation before it hands the envelope
 * out.
 */
#include "gamelib/curveenvelope.h"

#include "systemlib/logger.h"

namespace
{
// Truncating twice can lose one step: 255 blended with 255 at f 0.5 gives 127 + 127 = 254.
uint8_t BlendChannel(uint8_t a, uint8_t b, float f)
{
    // Each product truncated before the sum, so the result never passes 255.
    return static_cast<uint8_t>(static_cast<uint32_t>(a * (1.0f - f)) + static_cast<uint32_t>(b * f));
}
} // namespace

PackedColour InterpolateEnvelopeValue(const PackedColour& a, const PackedColour& b, float f)
{
    return PackedColour(BlendChannel(a.r, b.r, f), BlendChannel(a.g, b.g, f), BlendChannel(a.b, b.b, f),
                        BlendChannel(a.a, b.a, f));
}

Vector2 InterpolateEnvelopeValue(const Vector2& a, const Vector2& b, float f)
{
    return Vector2(a.x * (1.0f - f) + b.x * f, a.y * (1.0f - f) + b.y * f);
}

float InterpolateEnvelopeValue(float a, float b, float f)
{
    return a * (1.0f - f) + b * f;
}

EnvelopeTable::EnvelopeTable() : mIndex(kCapacity)
{
    // One point makes a constant curve: with a single key, GetValue answers that point's value for
    // every t.
    auto* colour = new ColourEnvelope(1);
    colour->AddDataPoint(0.0f, PackedColour(255, 255, 255, 255));
    mDefaultColour.mSlot = Add(HashedString::FromHash(kDefaultColourHash), colour);
    auto* scale = new Vector2Envelope(1);
    scale->AddDataPoint(0.0f, Vector2(1.0f, 1.0f));
    mDefaultScale.mSlot = Add(HashedString::FromHash(kDefaultScaleHash), scale);
}

EnvelopeTable::~EnvelopeTable()
{
    Remove(mDefaultScale.mSlot);
    Remove(mDefaultColour.mSlot);
}

uint32_t EnvelopeTable::Add(const HashedString& name, EnvelopeBase* envelope)
{
    // Ownership passes in with the call. After kNone the caller must not touch the pointer again.
    if (mIndex.IsFull())
    {
        LogMessage(LOG_ERROR, LOG_SIM, "Envelope '%s' refused: the envelope table is full (%u slots)", name.GetText(),
                   kCapacity - 1);
        delete envelope;
        return EnvelopeRef::kNone;
    }
    return mIndex.Add(name, envelope);
}

void EnvelopeTable::Remove(uint32_t slot)
{
    if (mIndex.IsInUse(slot))
        mIndex.Remove(slot);
}

EnvelopeRef EnvelopeTable::Find(uint32_t hash) const
{
    // Free slots keep the hash 0, so only slots in use can match: a name that
    // hashes to 0 never finds an empty or removed slot.
    EnvelopeRef ref;
    const std::vector<HashedString>& keys = mIndex.GetKeys();
    for (uint32_t slot = 0; slot < keys.size(); ++slot)
        if (keys[slot].GetHash() == hash && mIndex.IsInUse(slot))
        {
            ref.mSlot = slot;
            ref.mGeneration = mIndex.GetGeneration(slot);
            return ref;
        }
    return ref;
}
