/*
 * Builds and draws a band of 20 textured rows that is placed at the camera for every draw and
 * scrolled by the camera's travel. Attaching supplies the renderer, which the texture and effect
 * lookups need; Init then turns the sizes into a vertex buffer and picks random values per row.
 * Update only advances the phase, and DoRender combines phase, row values and scroll into shader
 * constants. Waves and clouds share all of it, told apart by one flag.
 */
#include "game/components/render/waveregion.h"

#include "game/components/componentcontext.h"
#include "renderlib/passes/gamerenderer.h"
#include "renderlib/rendermanagers.h"
#include "renderlib/renderservices.h"
#include "renderlib/shaderconstantset.h"
#include "simlib/camera.h"
#include "simlib/entity.h"
#include "simlib/simhost.h"
#include "systemlib/logger.h"
#include "systemlib/profiler.h"
#include "systemlib/random.h"

#include <cmath>

namespace
{
// The sway uses the sine of three times the phase, so wrapping the phase at a third of a full turn
// shifts the sine by exactly one period and no jump is seen.
constexpr float kPhaseWrap = 2.094395160675049f; // 2 pi / 3
// The hashes of the effects' constants: the camera's up vector, the scroll
// and the rows' sway table ("wavesup", "wavesscrollaa2q0va", "wavesoffset").
constexpr uint32_t kUpConstant = 0xD7FFF0D5u;
constexpr uint32_t kScrollConstant = 0xF5264CD5u;
constexpr uint32_t kSwayConstant = 0x2C323AADu;

float Random01()
{
    return static_cast<float>(VornRand()) / static_cast<float>(VORN_RAND_MAX);
}

void ToFloats(PackedColour c, float out[4])
{
    out[0] = c.r / 255.0f;
    out[1] = c.g / 255.0f;
    out[2] = c.b / 255.0f;
    out[3] = c.a / 255.0f;
}
} // namespace

::ComponentID WaveComponent::ComponentID()
{
    static const ::ComponentID id = MakeComponentID("wavecomponent");
    return id;
}

::ComponentID CloudComponent::ComponentID()
{
    static const ::ComponentID id = MakeComponentID("cloudcomponent");
    return id;
}

RegionComponent::~RegionComponent()
{
    ReleaseBuffer();
}

// Marking the handle invalid keeps a later Init or the destructor from unloading the same buffer
// twice.
void RegionComponent::ReleaseBuffer()
{
    if (mRenderer && mParameters.mVertexBuffer != INVALID_RESOURCE_HANDLE)
        mRenderer->GetVertexBufferManager()->Unload(mParameters.mVertexBuffer);
    mParameters.mVertexBuffer = INVALID_RESOURCE_HANDLE;
}

void RegionComponent::OnAddedToEntity()
{
    mRenderer = GetComponentRenderer(*this);
}

void RegionComponent::Update(float dt)
{
    // The phase stands still until Init has succeeded.
    if (!mBuilt)
        return;
    // Clouds run at a tenth of the speed: a dt of 0.5 moves the waves' phase by 0.5 and the
    // clouds' by 0.05.
    mPhase = std::fmod(mPhase + (mIsCloud ? 0.1f * dt : dt), kPhaseWrap);
}

bool RegionComponent::SetTexture(const std::string& name)
{
    // Before the component is attached there is no renderer, so the call is refused just as for an
    // unknown name.
    const ResourceHandle handle =
        mRenderer ? mRenderer->GetTextureManager()->Find(name.c_str()) : INVALID_RESOURCE_HANDLE;
    if (handle == INVALID_RESOURCE_HANDLE)
    {
        LogMessage(LOG_ERROR, LOG_RENDER, "Assert failure '%s': texture '%s' is not loaded; the call is refused",
                   mIsCloud ? "mCloudParameters.mTexture != INVALID_RESOURCE_HANDLE"
                            : "mWaveParameters.mTexture != INVALID_RESOURCE_HANDLE",
                   name.c_str());
        return false;
    }
    mParameters.mTexture = handle;
    return true;
}

bool RegionComponent::SetEffect(const std::string& name)
{
    const ResourceHandle handle =
        mRenderer ? mRenderer->GetEffectManager()->Find(name.c_str()) : INVALID_RESOURCE_HANDLE;
    if (handle == INVALID_RESOURCE_HANDLE)
    {
        LogMessage(LOG_ERROR, LOG_RENDER, "Assert failure '%s': effect '%s' is not loaded; the call is refused",
                   mIsCloud ? "mCloudParameters.mEffect != INVALID_RESOURCE_HANDLE"
                            : "mWaveParameters.mEffect != INVALID_RESOURCE_HANDLE",
                   name.c_str());
        return false;
    }
    mParameters.mEffect = handle;
    return true;
}

// Writes two triangles per row, a-b-c and a-c-d, starting with the largest z. With a region y of
// 1, row 0 lies at about 21.72 and row 19 at about 2.72. The row index in w is the same for all
// six vertices of a row.
void RegionComponent::BuildVertices(const Vector2& regionSize, const Vector2& quadSize, RegionVertex out[kVertices])
{
    const float w = quadSize.x, h = quadSize.y;
    // One unit of u spans one region width: a quad 80 wide over a region x of 40 gets u0 = 2.
    const float u0 = w / regionSize.x;
    float z = regionSize.y * 21.0f + 0.7165399789810181f;
    RegionVertex* vtx = out;
    for (uint32_t i = 0; i < kRows; ++i)
    {
        const float row = static_cast<float>(i);
        const RegionVertex a{-w / 2, h - 1, z, row, u0, 0.98f};
        const RegionVertex b{w / 2, h - 1, z, row, 0.02f, 0.98f};
        const RegionVertex c{w / 2, -1, z, row, 0.02f, 0.02f};
        const RegionVertex d{-w / 2, -1, z, row, u0, 0.02f};
        *vtx++ = a;
        *vtx++ = b;
        *vtx++ = c;
        *vtx++ = a;
        *vtx++ = c;
        *vtx++ = d;
        z -= regionSize.y;
    }
}

bool RegionComponent::Init(float width, float height)
{
    // A region of no size has no texture scale (its u would not be finite).
    if (!(mRegionSize.x > 0.0f && mRegionSize.y > 0.0f && std::isfinite(mRegionSize.x) && std::isfinite(mRegionSize.y)))
    {
        LogMessage(LOG_ERROR, LOG_RENDER, "%s::Init refused: the region size (%g, %g) is not positive", GetName(),
                   static_cast<double>(mRegionSize.x), static_cast<double>(mRegionSize.y));
        return false;
    }
    mBuilt = true;
    RegionVertex vertices[kVertices];
    // Clouds shift each row by up to 7.5 either way. The row value is an angle in radians added
    // inside the sine, which puts the rows out of step with each other.
    for (uint32_t i = 0; i < kRows; ++i)
    {
        if (mIsCloud)
            mRowOffsets[i] = Random01() * 15.0f - 7.5f;
        mRowValues[i] = Random01() * 255.0f;
    }
    // The sizes are baked into the vertices here; a later SetRegionSize or SetQuadSize reaches the
    // quads only through another Init.
    BuildVertices(mRegionSize, mParameters.mQuadSize, vertices);
    ReleaseBuffer();
    // Without a renderer Init still succeeds and the region counts as built, only with no buffer.
    if (mRenderer)
    {
        mParameters.mVertexBuffer = mRenderer->CreateVertexBuffer(9, kVertices, sizeof(RegionVertex), vertices);
        mParameters.mVertexDescription = mRenderer->GetVertexDescription(VERTEX_POS4_UV2);
    }
    return true;
}

void RegionComponent::DoRender(GameRenderer& renderer)
{
    PROFILE_SCOPE(mIsCloud ? "CloudComponent::DoRender" : "WaveComponent::DoRender");
    const Entity* entity = GetEntity();
    const SimHost* sim = entity ? entity->GetSim() : nullptr;
    // Leaves before any render state or constant is changed, so there is nothing to restore on
    // this path.
    if (!mBuilt || !sim)
        return;
    renderer.SetDepthTest(3);
    if (mIsCloud)
        renderer.SetDepthWriteEnabled(true);
    renderer.SetEffect(mParameters.mEffect);
    renderer.SetTexture(0, mParameters.mTexture);
    renderer.SetTextureAddressMode(0, 0);
    renderer.SetVertexBuffer(mParameters.mVertexBuffer);
    renderer.SetVertexDescription(mParameters.mVertexDescription);

    const CameraView& view = sim->GetCameraView();
    const float uy = view.mUp.y;
    // Rebuilds a unit up vector without its sideways part: an up y of 0.6 gives a z of 0.8. The
    // fmax keeps the root real when rounding takes y slightly past 1.
    const float up[3] = {0.0f, uy, std::sqrt(std::fmax(0.0f, 1.0f - uy * uy))};
    renderer.PushShaderConstantByName(kUpConstant, 3, up);
    float add[4], mult[4];
    ToFloats(mParameters.mAddColour, add);
    ToFloats(mParameters.mMultColour, mult);
    AutoShaderConstant tintAdd(renderer, AutoShaderConstant::ConditionCheckStack, AUTO_TINT_ADD, 4, add);
    AutoShaderConstant tintMult(renderer, AutoShaderConstant::ConditionCheckStack, AUTO_TINT_MULT, 4, mult);

    // The camera's travel since the last draw scrolls the band.
    const Vector3 p(view.mPosition.x, -4.0f, view.mPosition.z);
    // Only the horizontal heading counts, so pitching the camera does not scroll the band. Looking
    // straight up or down leaves no length to divide by, hence the fixed direction below.
    Vector3 f(view.mDirection.x, 0.0f, view.mDirection.z);
    const float length = Vector3::Length(f);
    f = length > 0.0f ? f / length : Vector3(0.0f, 0.0f, 1.0f);
    const Vector3 delta = p - mLastCameraPoint;
    mLastCameraPoint = p;
    const float rx = mRegionSize.x, ry = mRegionSize.y;
    // Travel along the view direction, in world units, wrapped after 20 rows, when each row is
    // back in its own sway slot.
    mForwardScroll = std::fmod(mForwardScroll + Vector3::Dot(delta, f), ry * 20.0f);
    // Travel across the view direction, divided by the region width to match the scale of u.
    mSidewaysScroll = mSidewaysScroll + (-delta.x * f.z + delta.z * f.x) / rx;
    // A camera that jumped to a place that is not a number leaves the band where it was.
    if (!std::isfinite(mForwardScroll) || !std::isfinite(mSidewaysScroll))
    {
        // A NaN would carry over into each later sum, so both scrolls restart at zero. The stored
        // point is reset as well, since the next delta is taken from it.
        mForwardScroll = mSidewaysScroll = 0.0f;
        mLastCameraPoint = Vector3(0.0f, 0.0f, 0.0f);
    }
    // The shader gets only the part of the scroll within one row; whole rows are accounted for by
    // moving the sway slots below.
    const float scroll[2] = {mSidewaysScroll, std::fmod(mForwardScroll, ry)};
    renderer.PushShaderConstantByName(kScrollConstant, 2, scroll);

    Matrix4 translation, rotation;
    Matrix4::TranslationFromVector(&translation, p);
    Matrix4::RotationY(&rotation, -view.mHeading - 90.0f);
    const Matrix4 world = translation * rotation;

    renderer.PushShaderConstantMatrix(StringHash("matrixp"), renderer.GetLayerMatrix(1));
    renderer.PushShaderConstantMatrix(StringHash("matrixv"), renderer.GetLayerMatrix(0));

    // Each row's sway stays with its place in the world as the rows scroll past.
    const int32_t n = static_cast<int32_t>(mForwardScroll / ry);
    for (uint32_t i = 0; i < kRows; ++i)
    {
        // The first value swings by 0.5 either way and runs 0.23 radians ahead of the second,
        // which swings by 0.25.
        float a = std::sin(mRowValues[i] + 3.0f * mPhase + 0.23f) * -0.5f;
        if (mIsCloud)
            a += mRowOffsets[i];
        const float b = std::sin(mRowValues[i] + 3.0f * mPhase) * 0.25f;
        // With n = 3, row 0 writes slot 3 and row 18 wraps to slot 1; with n = -1, row 0 writes
        // slot 19. Adding 8000, a multiple of 20, keeps the sum positive without changing the
        // slot. The rows fill 20 different slots, so no value of the last draw survives. The 20 is
        // kRows written out, here and in the wrap of the forward scroll.
        const int32_t slot = ((static_cast<int32_t>(i) + n + 8000) % 20 + 20) % 20;
        mSway[slot * 2] = a;
        mSway[slot * 2 + 1] = b;
    }
    renderer.PushShaderConstantByName(kSwayConstant, kRows * 2, mSway);

    renderer.DrawWithWorldMatrix(world, 0, 6);

    // Each constant pushed by name above needs its pop here; the two tints are scoped objects that
    // end with the function.
    renderer.PopShaderConstantByName(kScrollConstant);
    renderer.PopShaderConstantByName(kSwayConstant);
    renderer.PopShaderConstantByName(kUpConstant);
    renderer.PopShaderConstantByName(StringHash("matrixp"));
    renderer.PopShaderConstantByName(StringHash("matrixv"));
    renderer.SetDepthTest(8);
}
