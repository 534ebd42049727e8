#pragma once

// The scene-graph node of one animated object: the current frame of an
// animation (found by bank, name and facing in the animation manager) drawn
// with the symbols of a build, symbol by symbol replaceable from other
// builds, with hidden layers, add and multiply colours, an erosion
// (dissolve) effect, film-look parameters, an orientation and, for a
// translucent multiply colour, a two-pass fade through the stencil buffer
// so that only the topmost element shows at each pixel.
//
// The node holds a reference on every package it points into (its
// animation's, its build's and each override build's), so unloading the
// prefab that loaded them while the node shows them leaves them alive
// until the node lets go. It never advances time: its owner sets the play
// mode and time. Main thread only.

#include "animlib/animfile.h"

#include "renderlib/packedcolour.h"
#include "renderlib/scene/scenegraphnode.h"

#include "systemlib/hashedstring.h"
#include "systemlib/resourcemanager.h"

#include <map>
#include <vector>

class AnimManager;
class GameRenderer;

enum AnimOrientation : uint32_t
{
    ANIM_ORIENTATION_BILLBOARD = 0, // faces the camera
    ANIM_ORIENTATION_ON_GROUND = 1, // laid flat
    ANIM_ORIENTATION_SLANTED = 2,
};

// The facing that means none: the node is drawn in the interface.
constexpr uint32_t ANIM_FACING_NONE = 8;

struct SymbolOverride
{
    HashedString mBuild;
    HashedString mSymbol;                              // the symbol to use in that build
    AnimBuild* mBuildPtr = nullptr;                    // null when that build was not found
    ResourceHandle mFileRef = INVALID_RESOURCE_HANDLE; // the reference held on its package
};

// The rotation of the view with the world's translation: rows (view[0],
// view[4], view[8], world[3]), (view[1], view[5], view[9], world[7]),
// (view[2], view[6], view[10], world[11]), (0, 0, 0, 1).
void MakeBillboardMatrix(Matrix4& out, const Matrix4& view, const Matrix4& world);

class AnimNode : public SceneGraphNode
{
public:
    AnimNode(GameRenderer* renderer, AnimManager& anims, const HashedString& name);
    // Gives back the package references.
    ~AnimNode() override;

    bool IsTransparent() const override { return true; }
    uint32_t GetSortOrder() const override { return mSortOrder; }
    void GetBounds(AABB& out, const Matrix4& world, const Matrix4& view) const override;
    void Render(GameRenderer* renderer, const Matrix4& world, const RenderView& view) override;

    // Looks the animation up again only when its name, bank or the facing
    // changed, the build only when its name changed (a zero name hash keeps
    // what the node has); marks the node dirty then. The mode and the time
    // alone change nothing else.
    void SetAnimation(const HashedString& anim, const HashedString& bank, const HashedString& build, uint32_t facing,
                      uint32_t mode, float time);
    const Anim* GetAnim() const { return mAnim; }
    AnimBuild* GetBuild() const { return mBuild; }

    // Layer 1 (the ground) when true, else 3; the new layer.
    uint32_t SetOnGround(bool onGround);
    void SetEffectHandles(ResourceHandle effect, ResourceHandle erosionEffect)
    {
        mEffect = effect;
        mErosionEffect = erosionEffect;
    }
    ResourceHandle GetEffect() const { return mEffect; }
    ResourceHandle GetErosionEffect() const { return mErosionEffect; }
    void SetBloomEffectHandle(ResourceHandle handle) { mBloomEffect = handle; }
    ResourceHandle GetBloomEffectHandle() const { return mBloomEffect; }
    void SetOrientation(uint32_t mode, float degrees)
    {
        mOrientation = mode;
        mOrientationAngle = degrees;
    }
    // An invalid handle is refused (logged) and keeps the texture the node had.
    void SetErosionTexture(ResourceHandle handle);
    ResourceHandle GetErosionTexture() const { return mErosionTexture; }

    // The symbol draws as the named symbol of the named build from now on;
    // a build that is not loaded (logged) makes the symbol draw nothing.
    const SymbolOverride& AddSymbolOverride(const HashedString& symbol, const HashedString& build,
                                            const HashedString& buildSymbol);
    // The number of overrides removed (0 or 1).
    uint32_t ClearSymbolOverride(const HashedString& symbol);
    // The build and its frame that draw the symbol at the frame number:
    // true with the override's when the symbol is overridden (a null build
    // when that build is missing), false with the current build's.
    bool GetSymbolOverride(uint32_t hash, const char* text, uint32_t frameNumber, AnimBuild*& build,
                           const BuildFrame*& buildFrame) const;
    // The matrix of the last element of the current frame drawing the
    // symbol, times the translation by offset; the translation alone when
    // there is none. The caller applies the node's own matrices.
    void GetSymbolPosition(Matrix4& out, uint32_t hash, const char* text, const Vector3& offset) const;

    // The topmost element of the current frame whose triangles cover the
    // point (x, y) of animation space, found as the frame is drawn (hidden
    // layers and overrides alike, either winding); null when none does.
    const AnimElement* FindElementAt(float x, float y) const;

    // The render matrix: for the interface (facing 8) world × diag(1, −1, 1,
    // 1); otherwise the world's row lengths times the scales, y flipped, x
    // mirrored for facings 2, 5 and 7.
    void GetRenderMatrix(Matrix4& out, const Matrix4& world, float scaleX, float scaleY) const;
    void GetRenderMatrix(Matrix4& out, const Matrix4& world, float scale) const
    {
        GetRenderMatrix(out, world, scale, scale);
    }
    // The render matrix placed by the orientation.
    void GetOrientedMatrix(Matrix4& out, const Matrix4& world, const Matrix4& view, const Matrix4& render) const;
    // The matrix the node draws its frame with (from animation space to the
    // world, or to the screen in the interface) for the world matrix under
    // that view: the render matrix at the node's scales, oriented. Drawing,
    // bounds, picking and symbol positions all take it from here. The
    // render matrix alone goes to render when given.
    void GetDrawMatrix(Matrix4& out, const Matrix4& world, const Matrix4& view, Matrix4* render = nullptr) const;

    uint32_t GetFacing() const { return mFacing; }
    uint32_t GetPlayMode() const { return mPlayMode; }
    float GetTime() const { return mTime; }

    // Written directly by the owner.
    float mScaleX = 1.0f;
    float mScaleY = 1.0f;
    std::vector<HashedString> mHiddenLayers; // ascending by hash
    uint32_t mSortOrder = 0;
    PackedColour mAddColour{0, 0, 0, 0};
    PackedColour mMultColour{255, 255, 255, 255};
    // Desaturation, sepia, film-grain scale, film-grain strength.
    float mFilmParams[4] = {0.0f, 0.0f, 16.0f, 0.0f};
    float mLightOverride = 0.0f;
    // Erosion is active when the third is not 0.
    float mErosionParams[3] = {0.0f, 0.0f, 0.0f};
    float mEffectParams[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    bool mEffectParamsSet = false;

private:
    // The reference slot then holds the package of file (or none).
    void Hold(ResourceHandle& slot, const AnimationFile* file);
    bool IsHidden(const HashedString& layer) const;
    // The build and frame that draw an element (null build: nothing).
    void ResolveElement(const AnimElement& element, AnimBuild*& build, const BuildFrame*& frame) const;
    // Writes the frame into the renderer's open sprite batch when the node
    // draws as the batch does (the plain animation effect, one pass, no
    // erosion or image parameters); false, with nothing written, otherwise.
    bool RenderIntoBatch(GameRenderer* renderer, const AnimFrame& frame, ResourceHandle effect, const Matrix4& oriented,
                         const float params[4]) const;

    GameRenderer* mRenderer;
    AnimManager& mAnims;
    const Anim* mAnim = nullptr;
    AnimBuild* mBuild = nullptr;
    HashedString mAnimName;
    HashedString mBankName;
    HashedString mBuildName;
    uint32_t mFacing = ANIM_FACING_NONE;
    uint32_t mPlayMode = 0;
    float mTime = 0.0f;
    ResourceHandle mEffect = INVALID_RESOURCE_HANDLE;
    ResourceHandle mErosionEffect = INVALID_RESOURCE_HANDLE;
    ResourceHandle mBloomEffect = INVALID_RESOURCE_HANDLE;
    ResourceHandle mErosionTexture = INVALID_RESOURCE_HANDLE; // invalid: the manager's
    ResourceHandle mVertexDescription;
    std::map<uint32_t, SymbolOverride> mOverrides;
    uint32_t mOrientation = ANIM_ORIENTATION_BILLBOARD;
    float mOrientationAngle = 0.0f;
    ResourceHandle mAnimFileRef = INVALID_RESOURCE_HANDLE;
    ResourceHandle mBuildFileRef = INVALID_RESOURCE_HANDLE;
};
