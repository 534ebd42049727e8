#pragma once

// Keyed curves that particle emitters sample over each particle's life, and
// the game object's table of them. (The compressed text envelope of saves is
// another thing: systemlib/envelope.h.)
//
// An envelope holds at most its capacity of points {key, value} in the order
// they were added; sampling assumes ascending keys, clamps outside the first
// and last key and interpolates linearly between.

#include "mathlib/vector.h"
#include "renderlib/packedcolour.h"
#include "systemlib/hashedstring.h"
#include "systemlib/polymorphicbase.h"
#include "util/indexmanager.h"

#include <cstdint>
#include <memory>

// The base of every envelope kind, so that one table owns them all; the
// kind is told by the object's own type.
class EnvelopeBase : public PolymorphicBase
{
};

// A value between a (weight 1 - f) and b (weight f), f within 0..1.
PackedColour InterpolateEnvelopeValue(const PackedColour& a, const PackedColour& b, float f);
Vector2 InterpolateEnvelopeValue(const Vector2& a, const Vector2& b, float f);
float InterpolateEnvelopeValue(float a, float b, float f);

template <typename T>
class Envelope : public EnvelopeBase
{
public:
    struct DataPoint
    {
        float mKey = 0.0f;
        T mValue{};
    };

    // Room for exactly capacity points.
    explicit Envelope(uint32_t capacity)
        : mPoints(capacity ? std::make_unique<DataPoint[]>(capacity) : nullptr), mMaxNumDataPoints(capacity)
    {
    }

    // Appends a point; false (nothing written) when the envelope is full.
    bool AddDataPoint(float key, const T& value)
    {
        if (mNumDataPoints >= mMaxNumDataPoints)
            return false;
        mPoints[mNumDataPoints].mKey = key;
        mPoints[mNumDataPoints].mValue = value;
        ++mNumDataPoints;
        return true;
    }

    // The value at key t: the first point's at or below its key, the last
    // point's above every key, else the blend of the two points around t.
    // An envelope without points answers fallback.
    T GetValue(float t, const T& fallback = T{}) const
    {
        const uint32_t n = mNumDataPoints;
        if (n == 0)
            return fallback;
        uint32_t i = 0;
        while (i < n && !(t <= mPoints[i].mKey))
            ++i;
        if (i == n)
            return mPoints[n - 1].mValue;
        if (i == 0)
            return mPoints[0].mValue;
        const DataPoint& a = mPoints[i - 1];
        const DataPoint& b = mPoints[i];
        float f = (t - a.mKey) / (b.mKey - a.mKey);
        // NaN keys give a NaN fraction: read as 0.
        if (!(f > 0.0f))
            f = 0.0f;
        else if (f > 1.0f)
            f = 1.0f;
        return InterpolateEnvelopeValue(a.mValue, b.mValue, f);
    }

    uint32_t GetNumDataPoints() const { return mNumDataPoints; }
    uint32_t GetMaxNumDataPoints() const { return mMaxNumDataPoints; }
    const DataPoint& GetDataPoint(uint32_t i) const { return mPoints[i]; }

private:
    uint32_t mNumDataPoints = 0;
    std::unique_ptr<DataPoint[]> mPoints;
    uint32_t mMaxNumDataPoints;
};

// A point not yet written of a colour envelope is key 0, colour (0, 0, 0, 255).
using ColourEnvelope = Envelope<PackedColour>;
using Vector2Envelope = Envelope<Vector2>;
using FloatEnvelope = Envelope<float>;

// Where an envelope sits in the table: its slot and the slot's generation
// when it was found, so that a holder notices when it has been removed.
struct EnvelopeRef
{
    static constexpr uint32_t kNone = 0xFFFFFFFFu;
    uint32_t mSlot = kNone;
    uint32_t mGeneration = 0;

    bool IsSet() const { return mSlot != kNone; }
};

// The game object's envelope table: 256 slots, of which 255 can be in use,
// holding from the start the default colour envelope (white) and the
// default scale envelope ((1, 1)).
class EnvelopeTable
{
public:
    static constexpr uint32_t kCapacity = 256;
    static constexpr uint32_t kDefaultColourHash = 0xD2271785u;
    static constexpr uint32_t kDefaultScaleHash = 0x33AB2747u;

    EnvelopeTable();
    ~EnvelopeTable();
    EnvelopeTable(const EnvelopeTable&) = delete;
    EnvelopeTable& operator=(const EnvelopeTable&) = delete;

    // Takes the envelope under the name and answers its slot; when the table
    // is full the envelope is deleted, the refusal logged and kNone answered.
    uint32_t Add(const HashedString& name, EnvelopeBase* envelope);
    // Deletes the envelope of the slot and frees it.
    void Remove(uint32_t slot);

    // The lowest slot in use whose key has the hash; an unset ref when none.
    EnvelopeRef Find(uint32_t hash) const;
    EnvelopeRef Find(const HashedString& name) const { return Find(name.GetHash()); }
    // The envelope a ref names, when it is still there and of kind T; else null.
    template <typename T>
    const T* Get(const EnvelopeRef& ref) const
    {
        if (!ref.IsSet() || !mIndex.IsInUse(ref.mSlot) || mIndex.GetGeneration(ref.mSlot) != ref.mGeneration)
            return nullptr;
        return dynamic_cast<const T*>(mIndex.Get(ref.mSlot));
    }
    const ColourEnvelope* GetDefaultColour() const { return Get<ColourEnvelope>(mDefaultColour); }
    const Vector2Envelope* GetDefaultScale() const { return Get<Vector2Envelope>(mDefaultScale); }
    const EnvelopeRef& GetDefaultColourRef() const { return mDefaultColour; }
    const EnvelopeRef& GetDefaultScaleRef() const { return mDefaultScale; }

    const IndexManager<EnvelopeBase>& GetIndex() const { return mIndex; }

private:
    IndexManager<EnvelopeBase> mIndex;
    EnvelopeRef mDefaultColour;
    EnvelopeRef mDefaultScale;
};
