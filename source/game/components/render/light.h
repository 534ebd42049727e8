#pragma once

// Light sources and light watchers. A Light is a set of fields two readers
// use: the renderer's light pass draws every enabled light, and the light
// sampling (SampleLightAtPoint) sums the enabled lights of awake entities at
// a point. A LightWatcher samples the light at its entity every tick and
// tells the entity's scripts "enterlight" or "enterdark" as it passes its
// two thresholds. Main thread only.

#include "renderlib/packedcolour.h"
#include "simlib/component.h"
#include "simlib/simtime.h"

#include <cstdint>
#include <vector>

class EntityManager;
struct PassLight;

class Light : public Component
{
public:
    static ::ComponentID ComponentID();
    ::ComponentID GetTypeId() const override { return ComponentID(); }
    const char* GetName() const override { return "Light"; }

    // Stores the flag; enabling adds the tag "lightsource" to the entity,
    // disabling removes it.
    void SetEnabled(bool enabled);
    bool IsEnabled() const { return mEnabled; }

    // Each setter recomputes the calculated radius.
    void SetRadius(float radius);
    void SetFalloff(float falloff);
    void SetIntensity(float intensity);
    void SetColour(PackedColour colour);
    float GetRadius() const { return mRadius; }
    float GetFalloff() const { return mFalloff; }
    float GetIntensity() const { return mIntensity; }
    PackedColour GetColour() const { return mColour; }
    float GetCalculatedRadius() const { return mCalculatedRadius; }

    // 0 adds, 1 subtracts, 2 multiplies; other types are neither drawn nor sampled.
    void SetLightType(uint8_t type) { mType = type; }
    uint8_t GetLightType() const { return mType; }
    // The sort key of the light list, ascending.
    void SetLayer(uint8_t layer) { mLayer = layer; }
    uint8_t GetLayer() const { return mLayer; }
    void SetDisableOnSceneRemoval(bool flag) { mDisableOnSceneRemoval = flag; }
    bool GetDisableOnSceneRemoval() const { return mDisableOnSceneRemoval; }

    void RecalculateRadius();

    // The light as the light pass draws it, at the entity's world translation.
    void ToPassLight(PassLight& out) const;

private:
    float mCalculatedRadius = 1.0f;
    float mFalloff = 1.0f;
    float mIntensity = 1.0f;
    float mRadius = 1.0f;
    PackedColour mColour{0, 0, 0, 255};
    uint8_t mType = 0;
    uint8_t mLayer = 10;
    bool mEnabled = true;
    bool mDisableOnSceneRemoval = true;
};

// The distance at which a light of this radius, falloff and intensity has
// fallen to the weight 0.02, in single-precision steps. An intensity of 1
// gives the radius itself; so does an intensity outside (0, 1), where the
// weight curve is not a falloff, and any input that would give a value that
// is not a finite, non-negative number.
float CalculateLightRadius(float radius, float falloff, float intensity);

// The luminance of a colour's red, green and blue bytes, 0 to 1.
float ColourLuminance(PackedColour colour);

// Lights of a lower layer come first.
bool CompareLightsByLayer(const Light* a, const Light* b);

// What a light sample gives.
struct LightSample
{
    float mIntensity = 0.0f;
    Vector3 mDirection{0.0f, 0.0f, 0.0f};
    float mAmbient = 0.0f;
};

// Sums the enabled lights of awake entities at a point, starting from the
// ambient brightness, in layer order; scratch is the caller's, so repeated
// samples allocate nothing. Lights farther than their calculated radius in
// the x-z plane, with no intensity, or whose weight is not finite add nothing.
LightSample SampleLightAtPoint(EntityManager& manager, const Vector3& point, float ambient,
                               std::vector<const Light*>& scratch);

// Every enabled light with a valid type, for the light pass.
void CollectPassLights(EntityManager& manager, std::vector<PassLight>& out);

class LightWatcher : public Component
{
public:
    static ::ComponentID ComponentID();
    ::ComponentID GetTypeId() const override { return ComponentID(); }
    const char* GetName() const override { return "LightWatcher"; }
    void GetDebugString(StringBuilder& out) override;
    // Samples the light at the entity and switches on a crossed threshold.
    void Update(float dt) override;

    // One sample at the time now: switches and pushes "enterlight" or
    // "enterdark" to the entity when a threshold is crossed.
    void OnSample(const LightSample& sample, const SimTime& now);

    bool IsInLight() const { return mInLight; }
    // Seconds since the last switch, while in light (or in the dark); else 0.
    float GetTimeInLight(const SimTime& now) const;
    float GetTimeInDark(const SimTime& now) const;
    void SetLightThreshold(float value) { mLightThreshold = value; }
    void SetDarkThreshold(float value) { mDarkThreshold = value; }
    float GetLightThreshold() const { return mLightThreshold; }
    float GetDarkThreshold() const { return mDarkThreshold; }
    float GetLightValue() const { return mLightValue; }
    float GetAmbient() const { return mAmbient; }
    const Vector3& GetLightDirection() const { return mLightDirection; }

private:
    bool mInLight = true;
    float mAmbient = 0.0f;
    float mLightValue = 0.0f;
    SimTime mSwitchTime;
    // The sampling's scratch list, kept so a tick's sample allocates nothing.
    std::vector<const Light*> mScratch;
    Vector3 mLightDirection{0.0f, 0.0f, 0.0f};
    float mLightThreshold = 0.1f;
    float mDarkThreshold = 0.05f;
};
