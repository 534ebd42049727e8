#pragma once

// Draws the minimap: the ground layers and roads of the whole map once from
// above into "MinimapBG" (4 texels per tile), the fog of war into
// "MinimapFG" from visited tiles and revealed areas, and each frame the
// composite "MinimapMerged" at the frame's size, turned with the camera
// round the player, zoomed and panned, with the icons and, inside interiors
// of several rooms, the room plan on top. It reads its owner through
// MiniMapSource. Main thread only, in the render phase; script calls change
// zoom, offset, flags and the reveal list from the update phase of the same
// thread.

#include "mathlib/matrix4.h"
#include "renderlib/renderbuffer.h"
#include "renderlib/terrain/minimapsource.h"
#include "systemlib/hashedstring.h"
#include "systemlib/resourcemanager.h"

#include <cstdint>
#include <vector>

class GameRenderer;

struct MiniMapVertex
{
    float x, y, z, u, v;
};

class MiniMapRenderer
{
public:
    static constexpr const char* kMapEffect = "shaders/minimap.vsh";
    static constexpr const char* kVisitedSprite = "images/visited.tex";
    static constexpr const char* kFrameTexture = "levels/textures/map_interior/frame.tex";
    static constexpr const char* kPassageTexture = "levels/textures/map_interior/passage.tex";
    static constexpr const char* kPassageBlockedTexture = "levels/textures/map_interior/passage_blocked.tex";
    static constexpr const char* kPassageUnknownTexture = "levels/textures/map_interior/passage_unknown.tex";
    // The most vertices one draw takes: the largest multiple of 3 in 16 bits.
    static constexpr uint32_t kChunkVertices = 65535;
    static constexpr uint32_t kRevealCapacity = 100;
    static constexpr float kRevealSize = 30.0f;
    // The most bytes the map and fog textures may take together; a map
    // beyond it (or beyond the GL texture size) gets no minimap.
    static constexpr uint64_t kMaxTextureBytes = 64ull << 20;

    struct RevealEntry
    {
        float x, z, size;
    };
    struct IconOrderEntry
    {
        float mKey;
        uint32_t mIcon; // index into the frame's icons
    };

    MiniMapRenderer(GameRenderer& renderer, MiniMapSource& source);
    ~MiniMapRenderer();
    MiniMapRenderer(const MiniMapRenderer&) = delete;
    MiniMapRenderer& operator=(const MiniMapRenderer&) = delete;

    void SetEffect(ResourceHandle effect) { mEffect = effect; }
    ResourceHandle GetEffect() const { return mEffect; }
    // Appended unless an atlas of the same name is listed.
    void AddAtlas(const HashedString& name);
    const std::vector<HashedString>& GetAtlases() const { return mAtlases; }

    // Queues an area for the fog; once the list is full, further areas wait
    // for the next pass (dropped, logged once per pass).
    void ShowArea(const Vector3& position, float size);
    const std::vector<RevealEntry>& GetRevealList() const { return mRevealList; }
    void EnableFogOfWar(bool on) { mFogOfWar = on; }
    bool IsFogOfWarEnabled() const { return mFogOfWar; }
    void SetClearRevealed(bool on) { mClearRevealed = on; }
    void ToggleVisibility() { mVisible = !mVisible; }
    bool IsVisible() const { return mVisible; }
    ResourceHandle GetTextureHandle() const { return mMinimapTexture; }
    ResourceHandle GetMapTexture() const { return mMapTexture; }
    ResourceHandle GetFogTexture() const { return mFogTexture; }
    ResourceHandle GetMinimapTarget() const { return mMinimapTarget; }
    ResourceHandle GetFogTarget() const { return mFogTarget; }
    uint32_t GetMapTextureWidth() const { return mMapTextureSize[0]; }
    uint32_t GetMapTextureHeight() const { return mMapTextureSize[1]; }
    bool IsFogBuilt() const { return mFogBuilt; }

    // Zoom, pan and focus of the view.
    int32_t GetZoom() const;
    void Zoom(int32_t step);
    void Offset(float dx, float dy);
    void ResetOffset() { mOffset[0] = mOffset[1] = 0.0f; }
    void Focus(float x, float z, int32_t step);
    float GetOffsetX() const { return mOffset[0]; }
    float GetOffsetY() const { return mOffset[1]; }
    Matrix4 GetProjection() const;
    // The view of the frame: offset, turn and the centre on the player (or
    // on the player's place before the interior; none in the room plan).
    Matrix4 GetView() const;

    bool IsWorldMapShown() const;
    bool IsRoomPlanShown() const;

    // Remakes the textures and targets for the map's size and draws the map
    // texture; false (printed) when the map has no grid or the textures
    // cannot be had.
    bool BuildTextures();
    // The frame-sized texture again after the frame changed size.
    bool RebuildMergedTexture();
    void DoRender();
    void DrawMapTexture();
    void BuildVisitedFog();
    void DrawVisitedTiles(uint32_t x0, uint32_t y0, float wx0, float wz0, uint32_t nx, uint32_t ny, float sx, float sz);
    void UpdateRevealedAreas();

    // The frame's icons in draw order (after a DoRender that drew them).
    const std::vector<MiniMapIcon>& GetIcons() const { return mIcons; }
    const std::vector<IconOrderEntry>& GetIconOrder() const { return mIconOrder; }
    // The draw order of the icons: by screen height under pv (higher
    // first), then by priority (lower first), both stable.
    static void BuildIconOrder(const std::vector<MiniMapIcon>& icons, const Matrix4& pv,
                               std::vector<IconOrderEntry>& order);

    static void EmitGroundQuad(MiniMapVertex* out, float x0, float x1, float z0, float z1, const float t1[2],
                               const float t2[2]);
    static void EmitQuadXY(MiniMapVertex* out, float x0, float x1, float y0, float y1, const float t1[2],
                           const float t2[2]);
    static void EmitQuadCorners(std::vector<MiniMapVertex>& out, const Vector2& p1, const Vector2& p2,
                                const Vector2& p3, const Vector2& p4, const Vector2& t1, const Vector2& t2);
    // Draws the vertices in chunks with the texture and world matrix.
    void DrawVertices(const std::vector<MiniMapVertex>& vertices, ResourceHandle texture, const Matrix4& world);
    void DrawIcons(const Matrix4& view);
    void DrawRooms();
    void DrawPassages();

private:
    void ReleaseTextures();
    void UnbindSamplers();
    void SetupTopDownCamera();
    void PopTopDownCamera();
    bool IsFirstAtlasLoaded() const;
    ResourceHandle FindLoadedTexture(const char* name) const;
    ResourceHandle FindLoadedTexture(const HashedString& name) const;
    // The texture's first mip size; false for a texture that is not loaded.
    bool GetTextureSize(ResourceHandle texture, float& w, float& h) const;
    void LogMissing(const char* what);
    void DrawQuad(ResourceHandle texture);
    float MapWorldWidth() const;
    float MapWorldHeight() const;

    GameRenderer& mRenderer;
    MiniMapSource& mSource;
    ResourceHandle mEffect = INVALID_RESOURCE_HANDLE;
    ResourceHandle mMapEffect = INVALID_RESOURCE_HANDLE;
    ResourceHandle mMapTexture = INVALID_RESOURCE_HANDLE;
    ResourceHandle mFogTexture = INVALID_RESOURCE_HANDLE;
    ResourceHandle mMinimapTexture = INVALID_RESOURCE_HANDLE;
    ResourceHandle mVisitedSprite = INVALID_RESOURCE_HANDLE;
    ResourceHandle mMinimapTarget = INVALID_RESOURCE_HANDLE;
    ResourceHandle mFogTarget = INVALID_RESOURCE_HANDLE;
    uint32_t mMapTextureSize[2] = {0, 0};
    ResourceHandle mVertexDescription = INVALID_RESOURCE_HANDLE;
    ResourceHandle mMapQuad = INVALID_RESOURCE_HANDLE;
    int32_t mWorldZoom = 3;
    int32_t mInteriorZoom = 1;
    float mOffset[2] = {0.0f, 0.0f};
    bool mFogOfWar = true;
    bool mClearRevealed = false;
    bool mVisible = false;
    bool mFogBuilt = false;
    bool mRevealDropLogged = false;
    std::vector<RevealEntry> mRevealList;
    std::vector<HashedString> mAtlases;
    // The frame's icons, room plan and draw order.
    std::vector<MiniMapIcon> mIcons;
    std::vector<IconOrderEntry> mIconOrder;
    std::vector<MiniMapPlanRoom> mRooms;
    std::vector<MiniMapPassage> mPassages;
    std::vector<MiniMapVertex> mVertices;
    // What was already reported missing, so each is logged once.
    std::vector<uint32_t> mLoggedMissing;
};

// The render-buffer command that builds the minimap's textures where the
// render buffer runs. The renderer drops it when it is destroyed first.
class GenerateMap : public RenderBufferCommand
{
public:
    explicit GenerateMap(MiniMapRenderer* renderer) : mRenderer(renderer) {}
    bool Execute(Renderer&) override { return mRenderer->BuildTextures(); }
    const char* GetName() const override { return "GenerateMap"; }
    bool Uses(const void* resource) const override { return resource == mRenderer; }

private:
    MiniMapRenderer* mRenderer;
};
