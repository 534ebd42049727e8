/*
 * Holds the light component, the sampling of brightness at a point and the watcher that turns
 * samples into light and dark events. Setters keep a derived reach, the calculated radius, in step
 * with radius, falloff and intensity; sampling uses it to skip distant lights and
 * CollectPassLights copies it for the renderer. LightWatcher's Update samples at its entity's
 * position and OnSample compares the result with two thresholds. Sampling runs in layer order
 * because multiplying lights act on the total so far.
 */
#include "game/components/render/light.h"

#include "renderlib/passes/lightbuffer.h"
#include "simlib/entity.h"
#include "simlib/entitymanager.h"
#include "simlib/simhost.h"
#include "util/stringbuilder.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace
{
const HashedString& LightSourceTag()
{
    static const HashedString tag("lightsource");
    return tag;
}

float LerpClamped(float a, float b, float t)
{
    t = std::max(0.0f, std::min(t, 1.0f));
    return t * b + (1.0f - t) * a;
}

// The entity's world translation.
Vector3 WorldTranslation(const Entity& entity)
{
    const Matrix4 world = entity.GetWorldMatrix();
    // The matrix is stored row by row with the translation in the fourth column, hence elements 3,
    // 7 and 11.
    return Vector3(world.m[3], world.m[7], world.m[11]);
}
} // namespace

::ComponentID Light::ComponentID()
{
    static const ::ComponentID id = MakeComponentID("lightemitter");
    return id;
}

// Keeps the entity's tag in step with the flag; without an entity only the flag changes.
void Light::SetEnabled(bool enabled)
{
    mEnabled = enabled;
    if (Entity* entity = GetEntity())
    {
        if (enabled)
            entity->GetTags().AddTag(LightSourceTag());
        else
            entity->GetTags().RemoveTag(LightSourceTag());
    }
}

void Light::SetRadius(float radius)
{
    mRadius = radius;
    RecalculateRadius();
}

void Light::SetFalloff(float falloff)
{
    mFalloff = falloff;
    RecalculateRadius();
}

void Light::SetIntensity(float intensity)
{
    mIntensity = intensity;
    RecalculateRadius();
}

void Light::SetColour(PackedColour colour)
{
    mColour = colour;
    RecalculateRadius();
}

// Must run after a change to any of these three inputs, or sampling would cut the light off at an
// outdated distance.
void Light::RecalculateRadius()
{
    mCalculatedRadius = CalculateLightRadius(mRadius, mFalloff, mIntensity);
}

void Light::ToPassLight(PassLight& out) const
{
    const Entity* entity = GetEntity();
    out.mPosition = entity ? WorldTranslation(*entity) : Vector3(0.0f, 0.0f, 0.0f);
    out.mCalculatedRadius = mCalculatedRadius;
    out.mFalloff = mFalloff;
    out.mIntensity = mIntensity;
    out.mRadius = mRadius;
    // Red goes in the lowest byte and alpha is dropped: red 255, green 128, blue 0 packs to
    // 0x0080FF.
    out.mColour = static_cast<uint32_t>(mColour.r) | (static_cast<uint32_t>(mColour.g) << 8) |
                  (static_cast<uint32_t>(mColour.b) << 16);
    out.mType = mType;
    out.mLayer = mLayer;
    out.mEnabled = mEnabled;
}

float CalculateLightRadius(float radius, float falloff, float intensity)
{
    // Outside (0, 1) the weight I^((d/R)^(-F / ln I)) does not fall with the
    // distance (or has no logarithm): the light reaches its radius.
    if (!(intensity > 0.0f && intensity < 1.0f))
        return radius;
    // Solves the weight formula for the distance at which it has dropped to 0.02. With intensity
    // 0.5, falloff 0.693 and radius 10, c is about 5.64 and e about 1, so the light reaches about
    // 56.4.
    const float a = std::log(intensity);
    const float b = std::log(0.02f);
    const float c = b / a;
    const float d = falloff / a;
    const float e = -1.0f / d;
    const float r = std::pow(c, e) * radius;
    // A falloff of 0, for example, can make the power infinite; the plain radius is then used.
    return std::isfinite(r) && r >= 0.0f ? r : radius;
}

float ColourLuminance(PackedColour colour)
{
    return 0.2126f * (colour.r / 255.0f) + 0.7152f * (colour.g / 255.0f) + 0.0722f * (colour.b / 255.0f);
}

bool CompareLightsByLayer(const Light* a, const Light* b)
{
    return a->GetLayer() < b->GetLayer();
}

// The caller supplies scratch so its storage can be reused between samples; its old contents are
// overwritten.
LightSample SampleLightAtPoint(EntityManager& manager, const Vector3& point, float ambient,
                               std::vector<const Light*>& scratch)
{
    LightSample sample;
    sample.mAmbient = ambient;
    sample.mIntensity = ambient;
    const std::vector<Component*>* awake = manager.GetAwakeComponents<Light>();
    if (!awake)
        return sample;
    // In layer order (CompareLightsByLayer), by counting the lights of each
    // of the 256 layers: the same order a sort gives, without its compares.
    uint32_t start[257] = {};
    // Counting one slot ahead makes start[n], after the running sum, the first index for layer n.
    // Lights on layers 2, 0, 2 get starts 0 for layer 0 and 1 for layer 2, and land at 1, 0 and 2,
    // so equal layers keep their order.
    for (const Component* c : *awake)
        ++start[static_cast<const Light*>(c)->GetLayer() + 1];
    for (int layer = 0; layer < 256; ++layer)
        start[layer + 1] += start[layer];
    scratch.resize(awake->size());
    for (const Component* c : *awake)
    {
        const Light* light = static_cast<const Light*>(c);
        scratch[start[light->GetLayer()]++] = light;
    }

    float weight = 0.0f;
    for (const Light* light : scratch)
    {
        const Entity* entity = light->GetEntity();
        if (!light->IsEnabled() || !entity || entity->IsSleeping())
            continue;
        // A light with no intensity adds nothing, as the light pass draws none.
        if (!(light->GetIntensity() > 0.0f))
            continue;
        const Vector3 d = entity->GetPosition() - point;
        // Distance is measured on the ground plane; height does not affect the reach or the
        // attenuation.
        const float dist = std::sqrt(d.x * d.x + d.z * d.z);
        // Written so that a radius or a distance that is not a number skips.
        if (!(dist <= light->GetCalculatedRadius()))
            continue;
        float attenuation = 1.0f;
        if (dist > 0.0f)
        {
            const float g = std::log(light->GetIntensity());
            // Near intensity 1 the logarithm is about zero and would be a divisor in the exponent,
            // so the weight stays 1 across the radius.
            if (!(std::fabs(g) <= FLT_EPSILON))
                attenuation = std::exp(g * std::pow(dist / light->GetRadius(), -light->GetFalloff() / g));
        }
        if (!std::isfinite(attenuation))
            continue;
        const float lum = ColourLuminance(light->GetColour());
        switch (light->GetLightType())
        {
        case LIGHT_ADD:
        {
            const float c = lum * attenuation;
            sample.mIntensity += c;
            // A light directly above or below the point brightens it but has no ground direction,
            // and dividing by its distance would fail.
            if (dist > 0.0f)
            {
                sample.mDirection += Vector3(d.x / dist, d.y / dist, d.z / dist) * c;
                weight += c;
            }
            break;
        }
        case LIGHT_SUBTRACT:
            sample.mIntensity -= lum * attenuation;
            break;
        case LIGHT_MULTIPLY:
            // Fades from no change to the full factor: luminance 0.5 at attenuation 0.25
            // multiplies the total by 0.875.
            sample.mIntensity *= LerpClamped(1.0f, lum, attenuation);
            break;
        default:
            break;
        }
    }
    // Gives the average direction weighted by brightness, so equal lights on opposite sides cancel
    // out.
    if (weight > 0.0f)
        sample.mDirection = sample.mDirection / weight;
    return sample;
}

void CollectPassLights(EntityManager& manager, std::vector<PassLight>& out)
{
    out.clear();
    const std::vector<Component*>* all = manager.GetComponents<Light>();
    if (!all)
        return;
    for (const Component* c : *all)
    {
        const Light* light = static_cast<const Light*>(c);
        const Entity* entity = light->GetEntity();
        // Types beyond LIGHT_MULTIPLY are left out here, just as the sampler's default case
        // ignores them.
        if (!light->IsEnabled() || !entity || light->GetLightType() > LIGHT_MULTIPLY)
            continue;
        out.emplace_back();
        light->ToPassLight(out.back());
    }
}

::ComponentID LightWatcher::ComponentID()
{
    static const ::ComponentID id = MakeComponentID("lightwatcher");
    return id;
}

void LightWatcher::Update(float dt)
{
    Entity* entity = GetEntity();
    SimHost* sim = entity ? entity->GetSim() : nullptr;
    EntityManager* manager = sim ? sim->GetEntityManager() : nullptr;
    if (!manager)
        return;
    const LightSample sample =
        SampleLightAtPoint(*manager, entity->GetPosition(), sim->GetAmbientBrightness(), mScratch);
    OnSample(sample, sim->GetSimTime());
}

void LightWatcher::OnSample(const LightSample& sample, const SimTime& now)
{
    mLightValue = sample.mIntensity;
    mLightDirection = sample.mDirection;
    mAmbient = sample.mAmbient;
    bool switched = false;
    // Two thresholds give hysteresis: with dark at 0.05 and light at 0.1, a value of 0.07 keeps
    // whichever state holds, so small flicker sends no events.
    if (mInLight)
        switched = mLightValue <= mDarkThreshold;
    else
        switched = mLightValue >= mLightThreshold;
    if (!switched)
        return;
    mSwitchTime = now;
    mInLight = !mInLight;
    // Pushed after the state and switch time are updated, so a handler that queries the watcher
    // sees the new state.
    if (Entity* entity = GetEntity())
        entity->PushEvent(mInLight ? "enterlight" : "enterdark");
}

// Counts from the last switch and is 0 while in the dark; GetTimeInDark is its mirror.
float LightWatcher::GetTimeInLight(const SimTime& now) const
{
    return mInLight ? now.SecondsSince(mSwitchTime) : 0.0f;
}

float LightWatcher::GetTimeInDark(const SimTime& now) const
{
    return mInLight ? 0.0f : now.SecondsSince(mSwitchTime);
}

void LightWatcher::GetDebugString(StringBuilder& out)
{
    const Entity* entity = GetEntity();
    const SimHost* sim = entity ? entity->GetSim() : nullptr;
    const float seconds = sim ? sim->GetSimTime().SecondsSince(mSwitchTime) : 0.0f;
    out.Append(mInLight ? "IN LIGHT: " : "IN DARK: ")
        .Append(seconds)
        .Append("-->")
        .Append(mLightValue)
        .Append("/")
        .Append(mLightThreshold);
}
