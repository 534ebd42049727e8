#pragma once

// The renderer's cache of GL state and the pending state that setters record
// and draws apply.

#include "renderlib/packedcolour.h"
#include "systemlib/resourcemanager.h"

#include <cstdint>

// A depth record. In a pending record the dirty flag says the value changed
// since it was applied; in the applied record it forces everything to be
// sent again at the next apply.
struct DepthState
{
    uint8_t mDirty = 1;
    bool mWrite = false;
    uint32_t mFunction = 8; // 0-7 compare functions, 8 depth test off
    float mUnits = 0.0f;    // polygon offset
};

struct StencilState
{
    uint32_t mFunction = 8; // 0-7 compare functions, 8 stencil test off
    uint32_t mStencilFail = 0;
    uint32_t mDepthFail = 0;
    uint32_t mDepthPass = 3;
    uint32_t mReference = 0;
    uint32_t mMask = 0xFFFFFFFFu;
    uint8_t mOpsDirty = 1;
    uint8_t mFuncDirty = 1;
};

struct RenderState
{
    static constexpr uint32_t MaxNumTextureSamplers = 8;

    ResourceHandle mAppliedVertexBuffer = INVALID_RESOURCE_HANDLE;
    ResourceHandle mPendingVertexBuffer = INVALID_RESOURCE_HANDLE;
    ResourceHandle mAppliedVertexDescription = INVALID_RESOURCE_HANDLE;
    ResourceHandle mPendingVertexDescription = INVALID_RESOURCE_HANDLE;
    ResourceHandle mIndexBuffer = INVALID_RESOURCE_HANDLE;
    ResourceHandle mAppliedEffect = INVALID_RESOURCE_HANDLE;
    ResourceHandle mPendingEffect = INVALID_RESOURCE_HANDLE;
    uint32_t mAppliedAttributeMask = 0;
    // The vertex attribute arrays enabled in GL.
    uint32_t mEnabledArrays = 0;
    ResourceHandle mSamplers[MaxNumTextureSamplers];
    uint32_t mActiveUnit = 0;
    bool mPendingColourWrite = true;
    bool mPendingStencilWrite = false;
    bool mAppliedColourMask = true;
    bool mAppliedStencilMask = false;
    uint32_t mBlendMode = 3;
    PackedColour mClearColour{0, 0, 0, 255};
    uint32_t mCullMode = 0;
    DepthState mAppliedDepth;
    DepthState mPendingDepth;
    StencilState mAppliedStencil;
    StencilState mPendingStencil;

    RenderState() { Reset(); }

    // Every handle unset, the defaults that ApplyDefaults then gives GL.
    void Reset()
    {
        mAppliedVertexBuffer = mPendingVertexBuffer = INVALID_RESOURCE_HANDLE;
        mAppliedVertexDescription = mPendingVertexDescription = INVALID_RESOURCE_HANDLE;
        mIndexBuffer = INVALID_RESOURCE_HANDLE;
        mAppliedEffect = mPendingEffect = INVALID_RESOURCE_HANDLE;
        mAppliedAttributeMask = 0;
        mEnabledArrays = 0;
        for (ResourceHandle& s : mSamplers)
            s = INVALID_RESOURCE_HANDLE;
        mActiveUnit = 0;
        mBlendMode = 3;
        mCullMode = 0;
        mPendingColourWrite = true;
        mAppliedColourMask = true;
        mPendingStencilWrite = false;
        mAppliedStencilMask = false;
        mClearColour = PackedColour(0, 0, 0, 255);
        mPendingDepth = DepthState();
        mPendingStencil = StencilState();
    }
    // The applied records forget what GL holds: everything is sent at the next apply.
    void ForceDepthAndStencil()
    {
        mAppliedDepth.mDirty = 1;
        mAppliedStencil.mOpsDirty = 1;
        mAppliedStencil.mFuncDirty = 1;
    }
};
