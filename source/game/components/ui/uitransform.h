#pragma once

// The screen placement of a user-interface entity: the shared transform core
// as a position in pixels from an anchor point on the game window, a scale
// that may follow the window, and a rotation about the screen normal. Screen y grows upwards. An anchored or
// window-scaled element is placed in absolute screen coordinates; one with no
// anchors and no scale mode is placed relative to its parent.

#include "game/components/transformcore.h"
#include "simlib/component.h"
#include "systemlib/eventdispatcher.h"

#include <cstdint>

enum UIAnchor : uint32_t
{
    ANCHOR_CENTRE = 0, // horizontal centre / vertical middle
    ANCHOR_LEFT = 1,   // horizontal
    ANCHOR_RIGHT = 2,  // horizontal
    ANCHOR_TOP = 1,    // vertical
    ANCHOR_BOTTOM = 2, // vertical
    ANCHOR_NONE = 3,
};

enum UIScaleMode : uint32_t
{
    SCALE_NONE = 0,
    SCALE_FILL = 1,         // the entity's bounds fill the window
    SCALE_PROPORTIONAL = 2, // min(W / 1280, H / 720), upscale capped
    SCALE_RATIO = 3,        // (W / 1280, H / 720); 4 is the same
    SCALE_RATIO_TOO = 4,
};

class UITransform : public Component, public TransformCore
{
public:
    UITransform();

    static ::ComponentID ComponentID();
    ::ComponentID GetTypeId() const override { return ComponentID(); }
    const char* GetName() const override { return "UITransform"; }
    void GetDebugString(StringBuilder& out) override;
    void OnAddedToEntity() override;

    void SetRotation(float degrees);
    float GetRotationDegrees() const;
    // Anchors outside 0..3 are ignored.
    void SetHAnchor(uint32_t anchor);
    void SetVAnchor(uint32_t anchor);
    // Any mode but 1 to 4 behaves as 0.
    void SetScaleMode(uint32_t mode);
    void SetMaxPropUpscale(float factor);
    uint32_t GetHAnchor() const { return mHAnchor; }
    uint32_t GetVAnchor() const { return mVAnchor; }
    uint32_t GetScaleMode() const { return mScaleMode; }
    float GetMaxPropUpscale() const { return mMaxPropUpscale; }
    // Recomputes this transform and every child UI transform below it.
    void UpdateTransform() override;
    // Recomputed first: the window may have changed size since the last
    // recompute.
    Vector3 GetCurrentWorldPosition() override;

    float GetMaxScale() const override;
    bool IsScreenSpace() const override { return true; }
    bool IsWorldSpace() const override { return false; }

private:
    // A display reset (display event 1) recomputes.
    struct DisplayListener : EventListener
    {
        UITransform* mOwner = nullptr;
        bool OnEvent(const GameEvent& event) override;
    };
    // Game event 5 recomputes and tells the scripts "windowresize".
    struct GameListener : EventListener
    {
        UITransform* mOwner = nullptr;
        bool OnEvent(const GameEvent& event) override;
    };

    // The window's size in whole pixels.
    void GetWindowSize(float& width, float& height) const;
    void Recompute();

    GameListener mGameListener;
    DisplayListener mDisplayListener;
    uint32_t mHAnchor = ANCHOR_NONE;
    uint32_t mVAnchor = ANCHOR_NONE;
    uint32_t mScaleMode = SCALE_NONE;
    float mMaxPropUpscale = 1.5f;
};
