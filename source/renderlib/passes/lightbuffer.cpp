#include "renderlib/passes/lightbuffer.h"

#include "renderlib/passes/colourtarget.h"
#include "renderlib/passes/gamerenderer.h"
#include "renderlib/passes/passconstants.h"
#include "renderlib/rendermanagers.h"
#include "renderlib/scene/scenegraphnode.h"

#include "mathlib/frustum.h"
#include "systemlib/logger.h"

#include <algorithm>
#include <cmath>

namespace
{
// Two triangles of the square -1..1 in x and z at y = 0.
const float kLightQuad[18] = {-1, 0, 1, 1, 0, 1, 1, 0, -1, -1, 0, 1, 1, 0, -1, -1, 0, -1};

bool AllFinite(const float* values, int count)
{
    for (int i = 0; i < count; ++i)
        if (!std::isfinite(values[i]))
            return false;
    return true;
}
} // namespace

LightBuffer::LightBuffer(GameRenderer& renderer, EventDispatcher* displayEvents)
    : mRenderer(renderer), mDispatcher(displayEvents)
{
    if (mDispatcher)
        mDispatcher->AddListener(this, DISPLAY_EVENT_RESIZE);
    mQuad = mRenderer.CreateVertexBuffer(BUFFER_STATIC, 6, 3 * sizeof(float), kLightQuad);
    VertexDescription* description = new VertexDescription();
    description->AddElement(SEMANTIC_POSITION, ELEMENT_FLOAT, 3);
    mVertexDescription = mRenderer.GetVertexDescriptionManager()->Add(description);
    mAdditiveEffect = mRenderer.GetEffectManager()->Load("shaders/lighting.vsh");
    mModulatingEffect = mRenderer.GetEffectManager()->Load("shaders/lighting_mod.vsh");
    if (!RebuildTarget() && mDispatcher)
        mDispatcher->Dispatch(GameEvent(DISPLAY_EVENT_QUIT));
}

LightBuffer::~LightBuffer()
{
    ReleaseTarget();
    mRenderer.GetVertexBufferManager()->Unload(mQuad);
    mRenderer.GetVertexDescriptionManager()->Unload(mVertexDescription);
    mRenderer.GetEffectManager()->Unload(mAdditiveEffect);
    mRenderer.GetEffectManager()->Unload(mModulatingEffect);
}

void LightBuffer::ReleaseTarget()
{
    ReleaseColourTarget(mRenderer, mTexture, mTarget);
}

bool LightBuffer::RebuildTarget()
{
    ReleaseTarget();
    // Half size, truncated; a window of one pixel still gets a texel.
    const uint32_t width = std::max(1u, mRenderer.GetBackBufferWidth() / 2);
    const uint32_t height = std::max(1u, mRenderer.GetBackBufferHeight() / 2);
    return MakeColourTarget(mRenderer, width, height, "light_buffer", mTexture, mTarget);
}

bool LightBuffer::OnEvent(const GameEvent& event)
{
    if (event.GetType() != DISPLAY_EVENT_RESIZE)
        return false;
    if (!RebuildTarget() && mDispatcher)
        mDispatcher->Dispatch(GameEvent(DISPLAY_EVENT_QUIT));
    return true;
}

void LightBuffer::EnableMapLighting()
{
    mMapLightingRequested = true;
}

void LightBuffer::DisableMapLighting()
{
    mMapLightingRequested = false;
    mMapEntity = kNoEntity;
    mWarnedMaps = false;
}

AABB LightBuffer::ComputeGroundBox(const PassCamera& camera)
{
    // A ray level with the ground or rising never meets it, and one that
    // meets it near the horizon does so absurdly far away: either would give
    // the box an infinite or useless extent. Each ray is followed at most
    // the camera's far distance; where it ends there, its point is taken as
    // it lies below that end.
    const float far = camera.mFar > 0.0f && std::isfinite(camera.mFar) ? camera.mFar : 0.0f;
    AABB box = AABB::Empty();
    for (const Vector3& direction : camera.mCornerRays)
    {
        float t = far;
        if (direction.y < 0.0f)
            t = std::clamp(camera.mEye.y / -direction.y, 0.0f, far);
        Vector3 point = camera.mEye + direction * t;
        if (!std::isfinite(point.x) || !std::isfinite(point.z))
            point = camera.mEye;
        point.y = 0.0f;
        box.Extend(point);
    }
    // A degenerate view (all rays alike) still gives the box an inverse.
    for (float* axis : {&box.min.x, &box.min.z})
    {
        float& lo = *axis;
        float& hi = axis == &box.min.x ? box.max.x : box.max.z;
        if (hi - lo < kMinExtent)
        {
            const float centre = 0.5f * (lo + hi);
            lo = centre - 0.5f * kMinExtent;
            hi = centre + 0.5f * kMinExtent;
        }
    }
    return box;
}

bool LightBuffer::ComputeLightConstants(const PassLight& light, float position[3], float colour[3], float params[3],
                                        float logs[3])
{
    if (!(light.mIntensity > 0.0f))
        return false;
    position[0] = light.mPosition.x;
    position[1] = light.mPosition.y;
    position[2] = light.mPosition.z;
    colour[0] = static_cast<float>(light.mColour & 0xFF) / 255.0f;
    colour[1] = static_cast<float>((light.mColour >> 8) & 0xFF) / 255.0f;
    colour[2] = static_cast<float>((light.mColour >> 16) & 0xFF) / 255.0f;
    params[0] = light.mIntensity;
    params[1] = light.mRadius;
    params[2] = light.mFalloff;
    // An intensity of 1 has the logarithm 0, which would make the second
    // value infinite: the logarithm keeps its sign but not its smallness.
    float log = std::log(light.mIntensity);
    if (std::fabs(log) < kMinLog)
        log = log < 0.0f ? -kMinLog : kMinLog;
    logs[0] = log;
    logs[1] = light.mFalloff / log;
    logs[2] = 0.0f;
    return AllFinite(position, 3) && AllFinite(params, 3) && AllFinite(logs, 3) &&
           std::isfinite(light.mCalculatedRadius);
}

void LightBuffer::Render(const PassLight* lights, size_t count, PackedColour ambient, const PassCamera& camera,
                         LightMapWorld* world)
{
    // A target that could not be made again after a resize: the game is
    // quitting, and there is nothing to draw into.
    if (mTarget == INVALID_RESOURCE_HANDLE)
        return;
    mGroundBox = ComputeGroundBox(camera);
    const float width = mGroundBox.max.x - mGroundBox.min.x, depth = mGroundBox.max.z - mGroundBox.min.z;
    Matrix4 projection, view;
    Matrix4::Orthographic(&projection, -width / 2, width / 2, depth / 2, -depth / 2, 0.0f, 100.0f);
    const Vector3 eye(0.5f * (mGroundBox.min.x + mGroundBox.max.x), 50.0f,
                      0.5f * (mGroundBox.min.z + mGroundBox.max.z));
    Matrix4::LookAt(&view, eye, Vector3(0.0f, -1.0f, 0.0f), Vector3(0.0f, 0.0f, 1.0f));
    mRenderer.PushShaderConstantMatrix(PassConstant::MATRIX_P, projection);
    mRenderer.PushShaderConstantMatrix(PassConstant::MATRIX_V, view);
    const float box[4] = {mGroundBox.min.x, mGroundBox.min.z, 1.0f / width, 1.0f / depth};
    mRenderer.PushShaderConstantByName(PassConstant::LIGHT_BOX, 4, box);
    const float clear[4] = {ambient.r / 255.0f, ambient.g / 255.0f, ambient.b / 255.0f, 1.0f};
    mRenderer.PushShaderConstantByName(PassConstant::LIGHT_AMBIENT, 4, clear);
    mBoxPushed = true;

    mRenderer.SetClearColour(PackedColour(ambient.r, ambient.g, ambient.b, 255));
    mRenderer.SetRenderTarget(mTarget, 1);
    if (mCanopy)
        mCanopy->Render(ambient);
    if (lights && count > 0)
        DrawLights(lights, count, camera);
    if (mMapLightingRequested && world)
        DrawMap(camera, world);

    mRenderer.ResetRenderTarget();
    mRenderer.SetTexture(LIGHT_BUFFER_SAMPLER, mTexture);
    mRenderer.SetTextureFilter(LIGHT_BUFFER_SAMPLER, 1, 1, 0);
    // A texture of any size is sampled only when clamped on GL ES 2.0.
    mRenderer.SetTextureAddressMode(LIGHT_BUFFER_SAMPLER, 3);
    mRenderer.PopShaderConstantByName(PassConstant::MATRIX_V);
    mRenderer.PopShaderConstantByName(PassConstant::MATRIX_P);
    mRenderer.SetClearColour(PackedColour(0, 0, 0, 255));
}

void LightBuffer::DrawLights(const PassLight* lights, size_t count, const PassCamera& camera)
{
    mSorted.clear();
    for (size_t i = 0; i < count; ++i)
        mSorted.push_back(&lights[i]);
    std::sort(mSorted.begin(), mSorted.end(),
              [](const PassLight* a, const PassLight* b) { return a->mLayer < b->mLayer; });

    mRenderer.SetVertexBuffer(mQuad);
    mRenderer.SetVertexDescription(mVertexDescription);
    Frustum frustum;
    frustum.Build(camera.mProjection * camera.mView);
    for (const PassLight* light : mSorted)
    {
        if (!light->mEnabled)
            continue;
        // A type of no known effect would be drawn with whatever the
        // previous draw left set: it is not drawn at all.
        if (light->mType > LIGHT_MULTIPLY)
        {
            if (!mWarnedType)
                LogMessage(LOG_WARNING, LOG_RENDER, "LightBuffer: a light of the unknown type %u is not drawn",
                           static_cast<unsigned>(light->mType));
            mWarnedType = true;
            continue;
        }
        float position[3], colour[3], params[3], logs[3];
        if (!ComputeLightConstants(*light, position, colour, params, logs))
            continue;
        if (!frustum.IntersectsSphere({light->mPosition, light->mCalculatedRadius}))
            continue;
        switch (light->mType)
        {
        case LIGHT_ADD:
            mRenderer.SetEffect(mAdditiveEffect);
            mRenderer.SetBlendMode(2);
            break;
        case LIGHT_SUBTRACT:
            mRenderer.SetEffect(mAdditiveEffect);
            mRenderer.SetBlendMode(5);
            break;
        default:
            mRenderer.SetEffect(mModulatingEffect);
            mRenderer.SetBlendMode(6);
            break;
        }
        mRenderer.PushShaderConstantByName(PassConstant::LIGHT_POSITION, 3, position);
        mRenderer.PushShaderConstantByName(PassConstant::LIGHT_COLOUR, 3, colour);
        mRenderer.PushShaderConstantByName(PassConstant::LIGHT_PARAMS, 3, params);
        mRenderer.PushShaderConstantByName(PassConstant::LIGHT_FALLOFF, 3, logs);
        Matrix4 worldMatrix;
        Matrix4::ScaleTranslation(&worldMatrix, Vector3(light->mCalculatedRadius, 1.0f, light->mCalculatedRadius),
                                  light->mPosition);
        mRenderer.DrawWithWorldMatrix(worldMatrix, 0, PRIMITIVE_TRIANGLES);
        mRenderer.PopShaderConstantByName(PassConstant::LIGHT_FALLOFF);
        mRenderer.PopShaderConstantByName(PassConstant::LIGHT_PARAMS);
        mRenderer.PopShaderConstantByName(PassConstant::LIGHT_COLOUR);
        mRenderer.PopShaderConstantByName(PassConstant::LIGHT_POSITION);
    }
}

void LightBuffer::DrawMap(const PassCamera& camera, LightMapWorld* world)
{
    // The map is known by its entity's id and found again each frame: a
    // simulation reset or the map's removal leaves nothing dangling, and
    // until there is exactly one map the request waits.
    LightBufferMap* map = mMapEntity != kNoEntity ? world->FindMap(mMapEntity) : nullptr;
    if (!map)
    {
        mMapEntity = kNoEntity;
        uint32_t entity = kNoEntity;
        const uint32_t maps = world->FindMaps(entity);
        if (maps == 1)
        {
            mMapEntity = entity;
            map = world->FindMap(entity);
        }
        else if (maps > 1 && !mWarnedMaps)
        {
            LogMessage(LOG_WARNING, LOG_RENDER, "LightBuffer: %u maps, map lighting waits for exactly one", maps);
            mWarnedMaps = true;
        }
    }
    if (!map)
        return;
    mWarnedMaps = false;
    map->RenderToLightBuffer(mRenderer, Matrix4::sIdentity, RenderView(camera.mProjection, camera.mView));
}

void LightBuffer::Unbind()
{
    // Every frame starts with no constant pushed: a box of an earlier frame
    // that was never popped is gone already.
    const bool pushed = mBoxPushed;
    mBoxPushed = false;
    if (!pushed)
        return;
    for (uint32_t constant : {PassConstant::LIGHT_AMBIENT, PassConstant::LIGHT_BOX})
        if (mRenderer.GetShaderConstants()->FindIndex(constant) >= 0)
            mRenderer.PopShaderConstantByName(constant);
}
