// The minimap's textures, fog passes, view and frame. The icons and the room
// plan are drawn in minimapplan.cpp.

#include "renderlib/terrain/minimaprenderer.h"

#include "maplib/tilegrid.h"
#include "renderlib/OpenGL/hwtexture.h"
#include "renderlib/OpenGL/rendertarget.h"
#include "renderlib/passes/gamerenderer.h"
#include "renderlib/rendermanagers.h"
#include "renderlib/scene/scenegraphnode.h"
#include "renderlib/shaderconstantset.h"
#include "renderlib/terrain/maprenderer.h"
#include "renderlib/text/atlas.h"
#include "renderlib/vertexdescription.h"
#include "systemlib/logger.h"
#include "systemlib/profiler.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <new>

namespace
{
// The key of a shader constant that differs between passes: DrawMapTexture pushes 64 under it for
// the ground and roads, DoRender pushes 0 around the fog passes. Each must pop it again by the
// same key.
constexpr uint32_t kGroundConstant = 0x6EE44CC0u;
// Past this many waiting areas a new one is dropped: scripts may show areas
// long before the first atlas loads, and nothing drains the list until then.
constexpr size_t kMaxRevealEntries = 4096;

// The name is hashed on the first call and kept. Pushes and pops both go through here, so they
// agree on the key.
uint32_t MatrixPVW()
{
    static const uint32_t h = StringHash("matrixpvw");
    return h;
}

// The zeroed start data of the textures, or null when it cannot be had.
std::unique_ptr<uint8_t[]> ZeroedBuffer(uint64_t bytes)
{
    // Where size_t has 32 bits, the cast below would cut a larger count down and give a buffer
    // shorter than the caller believes.
    if (bytes == 0 || bytes > std::numeric_limits<size_t>::max())
        return nullptr;
    // The empty parentheses zero the array, and nothrow turns a failed allocation into null, which
    // BuildTextures reports.
    return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[size_t(bytes)]());
}
} // namespace

// Makes only what does not depend on the map. The textures and targets come from BuildTextures;
// until it has succeeded, DoRender finds no targets and draws nothing.
MiniMapRenderer::MiniMapRenderer(GameRenderer& renderer, MiniMapSource& source) : mRenderer(renderer), mSource(source)
{
    mRevealList.reserve(kRevealCapacity);
    VertexDescription* description = new VertexDescription();
    // These elements must match MiniMapVertex: three floats of position, then two of texture
    // coordinate, 20 bytes in all.
    description->AddElement(SEMANTIC_POSITION, ELEMENT_FLOAT, 3);
    description->AddElement(SEMANTIC_TEXCOORD0, ELEMENT_FLOAT, 2);
    mVertexDescription = mRenderer.GetVertexDescriptionManager()->Add(description);
    mMapEffect = mRenderer.GetEffectManager()->Load(kMapEffect);
}

MiniMapRenderer::~MiniMapRenderer()
{
    // A queued build must not run on a renderer that is gone.
    mRenderer.GetRenderBuffer().DropCommandsFor(this);
    ReleaseTextures();
    if (mMapQuad != INVALID_RESOURCE_HANDLE)
        mRenderer.GetVertexBufferManager()->Unload(mMapQuad);
    if (mMapEffect != INVALID_RESOURCE_HANDLE)
        mRenderer.GetEffectManager()->Unload(mMapEffect);
    mRenderer.GetVertexDescriptionManager()->Unload(mVertexDescription);
}

void MiniMapRenderer::UnbindSamplers()
{
    // The renderer remembers each unit's texture by handle: a texture
    // released while bound, or a unit left holding one of ours, would let a
    // later texture under the same handle pass for bound.
    for (uint32_t sampler = 0; sampler < 3; ++sampler)
        mRenderer.SetTexture(sampler, INVALID_RESOURCE_HANDLE);
}

// Called before a build, after a failed one and by the destructor. Handles are set to invalid as
// they go, so a repeated or partial release does no harm. The map quad is not included.
void MiniMapRenderer::ReleaseTextures()
{
    UnbindSamplers();
    // The targets go first, because they were created on the textures released below.
    for (ResourceHandle* target : {&mMinimapTarget, &mFogTarget})
        if (*target != INVALID_RESOURCE_HANDLE)
        {
            mRenderer.ReleaseRenderTarget(*target);
            *target = INVALID_RESOURCE_HANDLE;
        }
    for (ResourceHandle* texture : {&mMapTexture, &mFogTexture, &mMinimapTexture, &mVisitedSprite})
        if (*texture != INVALID_RESOURCE_HANDLE)
        {
            mRenderer.GetTextureManager()->Unload(*texture);
            *texture = INVALID_RESOURCE_HANDLE;
        }
}

// The order of adding matters: the first atlas is the one the fog waits for, and the icons are
// drawn atlas by atlas in this order. A name already held keeps its place.
void MiniMapRenderer::AddAtlas(const HashedString& name)
{
    for (const HashedString& held : mAtlases)
        if (held.GetHash() == name.GetHash())
            return;
    mAtlases.push_back(name);
}

// Only queues the area; UpdateRevealedAreas draws it into the fog later, so this may be called
// before any texture exists. The height is neither checked nor kept.
void MiniMapRenderer::ShowArea(const Vector3& position, float size)
{
    if (!std::isfinite(position.x) || !std::isfinite(position.z) || !std::isfinite(size))
        return;
    if (mRevealList.size() >= kMaxRevealEntries)
    {
        if (!mRevealDropLogged)
            LogMessage(LOG_WARNING, LOG_RENDER, "MiniMapRenderer: %u areas wait for the fog; more are dropped",
                       unsigned(kMaxRevealEntries));
        // One warning for each time the list fills up: the flag is cleared when
        // UpdateRevealedAreas next takes the list.
        mRevealDropLogged = true;
        return;
    }
    mRevealList.push_back({position.x, position.z, size});
}

// The world and the interiors keep separate zooms, so entering an interior and leaving it brings
// the old world zoom back. Zoom must choose between them by the same test.
int32_t MiniMapRenderer::GetZoom() const
{
    return mSource.HasMap() && mSource.HasCurrentInterior() ? mInteriorZoom : mWorldZoom;
}

void MiniMapRenderer::Zoom(int32_t step)
{
    int32_t& zoom = mSource.HasMap() && mSource.HasCurrentInterior() ? mInteriorZoom : mWorldZoom;
    // The sum is taken in 64 bits so that a huge step cannot wrap. Zoom 2 with step -5 gives -3
    // and becomes 1; a sum above the int32_t range stays at its maximum.
    const int64_t z = int64_t(zoom) + step;
    zoom = z > 1 ? int32_t(std::min<int64_t>(z, std::numeric_limits<int32_t>::max())) : 1;
    // The pan limits depend on the zoom, so a pan of nothing is made to apply them again.
    Offset(0.0f, 0.0f);
}

// Moves the pan and, outside interiors, holds it where the map still touches the screen. Scaling
// by the zoom makes equal steps look equal: on a 900 pixel wide screen the half width is 100 at
// zoom 1 and 300 at zoom 3, and a step of 10 becomes 10 and 30, a tenth of it both times.
void MiniMapRenderer::Offset(float dx, float dy)
{
    const float zoom = float(GetZoom());
    const float x = mOffset[0] + dx * zoom, y = mOffset[1] + dy * zoom;
    // A pan that is not a number, or runs off every float, keeps the old one.
    if (!std::isfinite(x) || !std::isfinite(y))
        return;
    mOffset[0] = x;
    mOffset[1] = y;
    if (mSource.HasCurrentInterior())
        return;
    const float sx = MapWorldWidth(), sz = MapWorldHeight();
    Vector3 p(0.0f, 0.0f, 0.0f);
    mSource.FindPlayer(p);
    Matrix4 rotation, translation;
    // The same turn and centre as in GetView but without the pan, so the box found below is where
    // the map would lie on screen if unpanned. A change to either must be made in both.
    Matrix4::RotationZ(&rotation, mSource.GetCameraHeading() + 90.0f);
    Matrix4::Translation(&translation, -p.x, -p.z, 0.0f);
    const Matrix4 projection = GetProjection();
    const Matrix4 m = projection * rotation * translation;
    float lo[3] = {std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
                   std::numeric_limits<float>::max()};
    // The box starts inside out, so the first corner sets both ends.
    float hi[3] = {-lo[0], -lo[1], -lo[2]};
    const float corners[4][2] = {{-sx / 2, -sz / 2}, {-sx / 2, sz / 2}, {sx / 2, -sz / 2}, {sx / 2, sz / 2}};
    for (const auto& c : corners)
    {
        Vector4 v;
        Matrix4::TransformVector4(&v, m, Vector4(c[0], c[1], 0.0f, 1.0f));
        const float q[3] = {v.x / v.w, v.y / v.w, v.z / v.w};
        for (int k = 0; k < 3; ++k)
        {
            lo[k] = std::min(lo[k], q[k]);
            hi[k] = std::max(hi[k], q[k]);
        }
    }
    Matrix4 inverse;
    InvertMatrix(&inverse, projection);
    // Takes a point from the projected range of -1 to 1 back to pan units.
    auto unproject = [&inverse](float x, float y, float z, bool wantX) {
        Vector4 v;
        Matrix4::TransformVector4(&v, inverse, Vector4(x, y, z, 1.0f));
        return (wantX ? v.x : v.y) / v.w;
    };
    // The furthest pan puts one map edge on the opposite screen edge. With a half width of 100 and
    // a map from -400 to 200, lo is -4 and hi is 2: the upper limit is (1 + 4) * 100 = 500, which
    // moves the left edge to 100, and the lower is (-1 - 2) * 100 = -300, which moves the right
    // edge to -100.
    const float upperX = unproject(1.0f - lo[0], -lo[1], -lo[2], true);
    const float lowerX = unproject(-1.0f - hi[0], -hi[1], -hi[2], true);
    const float upperY = unproject(-lo[0], 1.0f - lo[1], -lo[2], false);
    const float lowerY = unproject(-hi[0], -1.0f - hi[1], -hi[2], false);
    const float cx = std::max(std::min(mOffset[0], upperX), lowerX);
    const float cy = std::max(std::min(mOffset[1], upperY), lowerY);
    // If the limits give no finite result, the pan stored above stays as it is.
    if (std::isfinite(cx) && std::isfinite(cy))
    {
        mOffset[0] = cx;
        mOffset[1] = cy;
    }
}

// Replaces the pan instead of adding to it. Zoom comes first because Offset multiplies by the zoom
// in force: at zoom 2 with step 1 and a heading of 90 the angle is 0, and x = 10, z = 0 gives a
// pan of (30, 0) before the limits.
void MiniMapRenderer::Focus(float x, float z, int32_t step)
{
    const float pi = 3.14159274f;
    const float a = (90.0f - mSource.GetCameraHeading()) * pi / 180.0f;
    Zoom(step);
    mOffset[0] = mOffset[1] = 0.0f;
    Offset(x * std::cos(a) - z * std::sin(a), x * std::sin(a) + z * std::cos(a));
}

// A larger zoom value shows more of the map: the half width is pixels * zoom / 9. A back buffer
// 1920 wide at zoom 3 covers -640 to 640.
Matrix4 MiniMapRenderer::GetProjection() const
{
    const float f = float(GetZoom()) / 9.0f;
    const float w = float(mRenderer.GetBackBufferWidth()), h = float(mRenderer.GetBackBufferHeight());
    Matrix4 out;
    Matrix4::Orthographic(&out, -w * f, w * f, h * f, -h * f, 0.0f, 400.0f);
    return out;
}

// Read from the right: move the centre to the origin, turn by the heading, then pan. The pan comes
// last, so it runs along the screen's axes whatever the heading.
Matrix4 MiniMapRenderer::GetView() const
{
    Matrix4 offset, rotation;
    Matrix4::Translation(&offset, mOffset[0], mOffset[1], 0.0f);
    Matrix4::RotationZ(&rotation, mSource.GetCameraHeading() + 90.0f);
    // The room plan has its own coordinates, not world positions, so it is not centred on the
    // player.
    if (IsRoomPlanShown())
        return offset * rotation;
    Vector3 c(0.0f, 0.0f, 0.0f);
    if (mSource.HasCurrentInterior())
        c = mSource.GetPlayerWorldPrevPos();
    else
        mSource.FindPlayer(c);
    Matrix4 centre;
    Matrix4::Translation(&centre, -c.x, -c.z, 0.0f);
    return offset * rotation * centre;
}

// Not the plain opposite of IsRoomPlanShown. An interior with one room still shows the world map
// unless the plan is forced, and while it is forced outside an interior both are false.
bool MiniMapRenderer::IsWorldMapShown() const
{
    const bool interior = mSource.HasCurrentInterior();
    return !(interior && mSource.GetNumRooms() >= 2) && !mSource.IsInteriorMinimapForced();
}

bool MiniMapRenderer::IsRoomPlanShown() const
{
    return mSource.HasCurrentInterior() && (mSource.GetNumRooms() >= 2 || mSource.IsInteriorMinimapForced());
}

// The map is taken as centred on the world origin, so callers use half of this to each side. A
// grid 400 tiles wide with tiles of 4 gives 1600, or -800 to 800. Without a grid it is 0.
float MiniMapRenderer::MapWorldWidth() const
{
    const TileGrid* grid = mSource.GetMapTileGrid();
    return grid ? float(grid->Width()) * grid->mTileSize : 0.0f;
}

float MiniMapRenderer::MapWorldHeight() const
{
    const TileGrid* grid = mSource.GetMapTileGrid();
    return grid ? float(grid->Height()) * grid->mTileSize : 0.0f;
}

// Makes everything that depends on the map or the screen size, then bakes the ground and the quad
// it is shown on. Without a grid it leaves the old textures alone; after any later failure there
// are none.
bool MiniMapRenderer::BuildTextures()
{
    const TileGrid* grid = mSource.GetMapTileGrid();
    if (!grid)
    {
        printf("NO tilegrid?\n");
        return false;
    }
    const uint32_t w = grid->Width(), h = grid->Height();
    printf("Minimap %d x %d\n", int(w), int(h));
    ReleaseTextures();
    // Four texels to a tile on each side, so 425 tiles make 1700 texels. The sizes are 64 bits
    // wide to keep the products below from wrapping before they are checked.
    const uint64_t tw = uint64_t(w) * 4, th = uint64_t(h) * 4;
    const uint64_t fw = std::max(1u, mRenderer.GetBackBufferWidth()),
                   fh = std::max(1u, mRenderer.GetBackBufferHeight());
    // One zeroed buffer serves all three uploads in turn, so it takes the larger of the screen at
    // 3 bytes a texel and the map at 4; the map's own 3-byte texture fits in the latter.
    const uint64_t bytes = std::max(fw * fh * 3, tw * th * 4);
    // The map and fog textures take 7 bytes a texel together: a map past the
    // ceiling gets no minimap rather than a gigabyte of texture.
    std::unique_ptr<uint8_t[]> buffer = tw * th * 7 <= kMaxTextureBytes ? ZeroedBuffer(bytes) : nullptr;
    if (!buffer)
    {
        printf("NO raw_tex_data %d?\n", int(std::min<uint64_t>(bytes, std::numeric_limits<int32_t>::max())));
        LogMessage(LOG_ERROR, LOG_RENDER, "Minimap: no texture data of %llu bytes for a %u x %u map",
                   static_cast<unsigned long long>(bytes), w, h);
        return false;
    }
    // Checked before any texture is created. A negative limit counts as 0 and refuses every size.
    const uint64_t maxSide = uint64_t(std::max(0, mRenderer.GetMaxTextureSize()));
    if (tw > maxSide || th > maxSide || fw > maxSide || fh > maxSide)
    {
        printf("No bg_tex?\n");
        LogMessage(LOG_ERROR, LOG_RENDER, "Minimap: a %llu x %llu texture is beyond the largest of %llu",
                   static_cast<unsigned long long>(tw), static_cast<unsigned long long>(th),
                   static_cast<unsigned long long>(maxSide));
        return false;
    }
    mMapTextureSize[0] = uint32_t(tw);
    mMapTextureSize[1] = uint32_t(th);
    struct Made
    {
        const char* name;
        uint64_t width, height;
        uint32_t format, texel;
        const char* failure;
        ResourceHandle* handle;
    };
    const Made made[3] = {
        {"MinimapBG", tw, th, PixelFormat::RGB8, 3, "No MinimapBG?\n", &mMapTexture},
        {"MinimapMerged", fw, fh, PixelFormat::RGB8, 3, "No MinimapMerged?\n", &mMinimapTexture},
        {"MinimapFG", tw, th, PixelFormat::RGBA8, 4, "No MinimapFG?\n", &mFogTexture},
    };
    for (const Made& m : made)
    {
        HWTexture* texture =
            new HWTexture(uint32_t(m.width), uint32_t(m.height), m.format, TextureType::TEXTURE_2D, 0, m.name);
        if (!mRenderer.InitializeTexture(texture, uint32_t(m.width * m.height * m.texel), buffer.get()))
        {
            // This texture has not reached the manager yet, so it is deleted here; those made in
            // earlier rounds have handles and go through ReleaseTextures.
            delete texture;
            printf("%s", m.failure);
            ReleaseTextures();
            return false;
        }
        *m.handle = mRenderer.GetTextureManager()->Add(texture);
    }
    mMinimapTarget = mRenderer.CreateRenderTarget(mMinimapTexture, RenderTarget::kNoBuffer, RenderTarget::kNoBuffer);
    mFogTarget = mRenderer.CreateRenderTarget(mFogTexture, RenderTarget::kNoBuffer, RenderTarget::kNoBuffer);
    mVisitedSprite = mRenderer.GetTextureManager()->Load(kVisitedSprite);
    buffer.reset();

    // Nothing is drawn between binding and resetting the fog: this pass is there for the clear
    // colour alone, with an alpha of 0.
    mRenderer.SetClearColour(PackedColour(0, 0, 0, 0));
    mRenderer.SetRenderTarget(mFogTarget, 1);
    mRenderer.ResetRenderTarget();
    DrawMapTexture();

    if (mMapQuad != INVALID_RESOURCE_HANDLE)
        mRenderer.GetVertexBufferManager()->Unload(mMapQuad);
    const float sx = MapWorldWidth(), sz = MapWorldHeight();
    const float t1[2] = {0.0f, 1.0f}, t2[2] = {1.0f, 0.0f};
    MiniMapVertex quad[6];
    // The quad spans the whole world map, with z laid along y. The edge at +sz / 2 gets v = 0 and
    // the one at -sz / 2 gets v = 1. It must be built again when the map's size changes.
    EmitQuadXY(quad, -sx / 2, sx / 2, sz / 2, -sz / 2, t1, t2);
    mMapQuad = mRenderer.CreateVertexBuffer(BUFFER_STREAM, 6, sizeof(MiniMapVertex), quad);
    UnbindSamplers();
    return true;
}

// Replaces only the texture that has the back buffer's size; the map, the fog and what has been
// revealed stay. After a failure both handles are invalid, DoRender stops early and further calls
// return false until BuildTextures succeeds.
bool MiniMapRenderer::RebuildMergedTexture()
{
    if (mMinimapTexture == INVALID_RESOURCE_HANDLE)
        return false;
    UnbindSamplers();
    mRenderer.ReleaseRenderTarget(mMinimapTarget);
    mRenderer.GetTextureManager()->Unload(mMinimapTexture);
    mMinimapTarget = mMinimapTexture = INVALID_RESOURCE_HANDLE;
    const uint32_t fw = std::max(1u, mRenderer.GetBackBufferWidth()),
                   fh = std::max(1u, mRenderer.GetBackBufferHeight());
    if (fw > uint32_t(std::max(0, mRenderer.GetMaxTextureSize())) ||
        fh > uint32_t(std::max(0, mRenderer.GetMaxTextureSize())))
    {
        printf("No MinimapMerged?\n");
        return false;
    }
    HWTexture* texture = new HWTexture(fw, fh, PixelFormat::RGB8, TextureType::TEXTURE_2D, 0, "MinimapMerged");
    // No start data is given here, unlike in BuildTextures, as DoRender composes the whole picture
    // anew.
    if (!mRenderer.InitializeTexture(texture, 0, nullptr))
    {
        delete texture;
        printf("No MinimapMerged?\n");
        return false;
    }
    mMinimapTexture = mRenderer.GetTextureManager()->Add(texture);
    mMinimapTarget = mRenderer.CreateRenderTarget(mMinimapTexture, RenderTarget::kNoBuffer, RenderTarget::kNoBuffer);
    return true;
}

// Pushes four constants that PopTopDownCamera must take off again. The projection covers exactly
// the map's extent, so a world position lands on the same spot of the map texture and the fog
// whatever their resolution.
void MiniMapRenderer::SetupTopDownCamera()
{
    const float sx = MapWorldWidth(), sz = MapWorldHeight();
    Matrix4 projection, view;
    Matrix4::Orthographic(&projection, -sx / 2, sx / 2, -sz / 2, sz / 2, 0.0f, 1000.0f);
    // The camera looks straight down, so the up vector has to be +z: +y would be parallel to the
    // line of sight and give no orientation.
    Matrix4::LookAt(&view, Vector3(0.0f, 3.0f, 0.0f), Vector3(0.0f, -1.0f, 0.0f), Vector3(0.0f, 0.0f, 1.0f));
    mRenderer.PushShaderConstantMatrixByIndex(AUTO_MATRIX_P, projection);
    mRenderer.PushShaderConstantMatrixByIndex(AUTO_MATRIX_V, view);
    mRenderer.PushShaderConstantMatrixByIndex(AUTO_MATRIX_W, Matrix4::sIdentity);
    // The world matrix is the identity, so projection * view is already the full product.
    mRenderer.PushShaderConstantMatrix(MatrixPVW(), projection * view);
}

// Takes the constants off in the reverse order of SetupTopDownCamera.
void MiniMapRenderer::PopTopDownCamera()
{
    mRenderer.PopShaderConstantByName(MatrixPVW());
    mRenderer.PopShaderConstant(AUTO_MATRIX_W);
    mRenderer.PopShaderConstant(AUTO_MATRIX_V);
    mRenderer.PopShaderConstant(AUTO_MATRIX_P);
}

// Bakes the ground layers and then the roads into the map texture. It binds and resets a target of
// its own, so it must not be called while another target is being drawn to.
void MiniMapRenderer::DrawMapTexture()
{
    if (mMapTexture == INVALID_RESOURCE_HANDLE)
        return;
    const float sx = MapWorldWidth(), sz = MapWorldHeight();
    Matrix4 projection, view;
    // These repeat the matrices of SetupTopDownCamera because the RenderView below needs them.
    // They must stay equal, or the cells would be chosen for another view than the one they are
    // drawn with.
    Matrix4::Orthographic(&projection, -sx / 2, sx / 2, -sz / 2, sz / 2, 0.0f, 1000.0f);
    Matrix4::LookAt(&view, Vector3(0.0f, 3.0f, 0.0f), Vector3(0.0f, -1.0f, 0.0f), Vector3(0.0f, 0.0f, 1.0f));
    SetupTopDownCamera();
    // The target is needed only for this bake and is released at the end; the texture it draws
    // into stays.
    const ResourceHandle target =
        mRenderer.CreateRenderTarget(mMapTexture, RenderTarget::kNoBuffer, RenderTarget::kNoBuffer);
    mRenderer.SetClearColour(PackedColour(21, 24, 31, 255));
    mRenderer.SetRenderTarget(target, 1);
    const RenderView camera(projection, view);
    mRenderer.SetColourWriteEnabled(true);
    mRenderer.SetCullMode(2);
    const float ground = 64.0f;
    mRenderer.PushShaderConstantByName(kGroundConstant, 1, &ground);
    // The layers' soft edges blend over what lies below them.
    mRenderer.SetBlendMode(1);
    if (const MapLayerSource* layers = mSource.GetLayerSource())
    {
        // Made for this one bake, which loads its effects each time. The overlay lerp stays at its
        // initial 0, so with no override given effect A draws the layers.
        MapRenderer map(mRenderer, kMapEffect, kMapEffect);
        map.SetLayerSource(layers);
        map.Begin();
        map.DrawMap(Matrix4::sIdentity, camera, mSource.GetRenderLayers(), INVALID_RESOURCE_HANDLE, false,
                    MapRenderer::MODE_EVERYTHING);
        map.End();
    }
    // The roads come after the ground so that they lie on top of it.
    mSource.DrawRoads(mRenderer, Matrix4::sIdentity, camera, mMapEffect);
    mRenderer.PopShaderConstantByName(kGroundConstant);
    mRenderer.ResetRenderTarget();
    PopTopDownCamera();
    mRenderer.ReleaseRenderTarget(target);
}

// Gates both fog passes. With no atlas added yet it is false, and areas keep gathering in the
// list.
bool MiniMapRenderer::IsFirstAtlasLoaded() const
{
    const AtlasManager* atlases = mRenderer.GetAtlasManager();
    return !mAtlases.empty() && atlases && atlases->FindAtlas(mAtlases.front()) != INVALID_RESOURCE_HANDLE;
}

// Puts the tiles already visited into a new fog texture, once. While a condition is missing the
// flag stays false and DoRender tries again in the next frame.
void MiniMapRenderer::BuildVisitedFog()
{
    const TileGrid* grid = mSource.GetMapTileGrid();
    if (!IsFirstAtlasLoaded() || !grid || mFogTarget == INVALID_RESOURCE_HANDLE)
        return;
    mFogBuilt = true;
    const uint32_t w = grid->Width(), h = grid->Height();
    if (w == 0 || h == 0)
        return;
    const float sx = MapWorldWidth(), sz = MapWorldHeight();
    const float stepX = sx / float(w), stepZ = sz / float(h);
    // Odd sizes leave the far quadrants one tile wider, so the last column
    // and row reach the fog too.
    const uint32_t hw = w / 2, hh = h / 2;
    // Starts and counts of the two halves: 5 columns give starts 0 and 2 with counts 2 and 3.
    // Together they cover each tile once.
    const uint32_t x0[2] = {0, hw}, nx[2] = {hw, w - hw};
    const uint32_t y0[2] = {0, hh}, ny[2] = {hh, h - hh};
    for (int qy = 0; qy < 2; ++qy)
        for (int qx = 0; qx < 2; ++qx)
            DrawVisitedTiles(x0[qx], y0[qy], -sx / 2 + float(x0[qx]) * stepX, -sz / 2 + float(y0[qy]) * stepZ, nx[qx],
                             ny[qy], stepX, stepZ);
}

// Draws one quadrant. x0 and y0 are its first tile, wx0 and wz0 the world position of that tile,
// nx and ny its size in tiles, and sx and sz the world step from one tile to the next.
void MiniMapRenderer::DrawVisitedTiles(uint32_t x0, uint32_t y0, float wx0, float wz0, uint32_t nx, uint32_t ny,
                                       float sx, float sz)
{
    const TileGrid* grid = mSource.GetMapTileGrid();
    if (!grid || nx == 0 || ny == 0)
        return;
    const uint32_t w = grid->Width(), h = grid->Height();
    mVertices.clear();
    const float t1[2] = {0.0f, 0.0f}, t2[2] = {1.0f, 1.0f};
    for (uint32_t y = y0; y < y0 + ny && y < h; ++y)
    {
        const float z = wz0 + float(y - y0) * sz;
        for (uint32_t x = x0; x < x0 + nx && x < w; ++x)
        {
            if (!(grid->At(y * w + x)->mData & Tile::kVisited))
                continue;
            const float wx = wx0 + float(x - x0) * sx;
            mVertices.resize(mVertices.size() + 6);
            // The sprite is 30 units wide and centred on the position, so with tiles smaller than
            // that neighbours overlap and leave no gaps. The pointer must be taken after the
            // resize, which may move the vertices.
            EmitGroundQuad(&mVertices[mVertices.size() - 6], wx - 15.0f, wx + 15.0f, z + 15.0f, z - 15.0f, t1, t2);
        }
    }
    if (mVertices.empty())
        return;
    if (mVisitedSprite == INVALID_RESOURCE_HANDLE)
    {
        LogMissing(kVisitedSprite);
        return;
    }
    for (size_t first = 0; first < mVertices.size(); first += kChunkVertices)
    {
        const uint32_t count = uint32_t(std::min<size_t>(kChunkVertices, mVertices.size() - first));
        const ResourceHandle vb =
            mRenderer.CreateVertexBuffer(BUFFER_STREAM, count, sizeof(MiniMapVertex), &mVertices[first]);
        SetupTopDownCamera();
        mRenderer.SetEffect(mEffect);
        // Pieces and quadrants add up in one fog texture, so it is bound with 0, as in
        // UpdateRevealedAreas when mClearRevealed is off.
        mRenderer.SetRenderTarget(mFogTarget, 0);
        mRenderer.SetTexture(0, mVisitedSprite);
        mRenderer.SetVertexDescription(mVertexDescription);
        mRenderer.SetVertexBuffer(vb);
        mRenderer.SetBlendMode(2);
        mRenderer.DrawWithWorldMatrix(Matrix4::sIdentity, 0, PRIMITIVE_TRIANGLES);
        mRenderer.ResetRenderTarget();
        PopTopDownCamera();
        mRenderer.GetVertexBufferManager()->Unload(vb);
        mRenderer.SetBlendMode(3);
    }
}

// Queues what the player reveals now, then draws the whole list into the fog with one call. The
// list also holds areas from ShowArea, and it stays untouched while the atlas, grid or target is
// missing.
void MiniMapRenderer::UpdateRevealedAreas()
{
    const TileGrid* grid = mSource.GetMapTileGrid();
    if (!IsFirstAtlasLoaded() || !grid || mFogTarget == INVALID_RESOURCE_HANDLE)
        return;
    Vector3 p(0.0f, 0.0f, 0.0f);
    mSource.FindPlayer(p);
    const float multiplier = mSource.GetRevealRadiusMultiplier();
    // No wider than the grid: a huge multiplier costs no more than the map.
    const int64_t bound = int64_t(std::max(grid->Width(), grid->Height()));
    // The multiplier is capped before the cast, since a float beyond the integer's range has no
    // defined result; one that is not a number fails the comparison and gives 0. The fraction is
    // cut off: 4.7 gives 4, a square of 9 x 9 tiles, while 1.5 gives 1 and takes the plain branch
    // below.
    const int64_t r = multiplier > 1.0f ? std::min<int64_t>(int64_t(std::min(multiplier, 1e9f)), bound) : 0;
    if (r > 1)
    {
        int32_t tx, ty;
        if (mSource.GetMapTileXYAtPoint(p, tx, ty))
            for (int64_t dy = -r; dy <= r && mRevealList.size() < kMaxRevealEntries; ++dy)
                for (int64_t dx = -r; dx <= r; ++dx)
                {
                    const int64_t x = tx + dx, y = ty + dy;
                    if (x < 0 || y < 0 || x >= int64_t(grid->Width()) || y >= int64_t(grid->Height()))
                        continue;
                    // The wide radius queues only tiles that already carry the visited flag, so it
                    // does not uncover ground nobody has been to.
                    if (!(grid->At(uint32_t(x), uint32_t(y))->mData & Tile::kVisited))
                        continue;
                    ShowArea(grid->TileToPoint(int32_t(x), int32_t(y)), kRevealSize);
                }
    }
    else if (!mSource.HasCurrentInterior())
        ShowArea(p, kRevealSize);
    if (mRevealList.empty())
        return;
    // A hidden minimap gathers its areas and draws them in batches.
    if (!mVisible && mRevealList.size() <= kRevealCapacity / 2)
        return;
    // From here on the list is emptied, so the next overflow may be logged again.
    mRevealDropLogged = false;
    if (mVisitedSprite == INVALID_RESOURCE_HANDLE)
    {
        LogMissing(kVisitedSprite);
        // Without the sprite the areas can never be drawn; kept, they would only fill the list.
        mRevealList.clear();
        return;
    }
    SetupTopDownCamera();
    // Six vertices for each area, and each is written below, so old content need not be cleared.
    // The limit in ShowArea keeps this to 4096 * 6 = 24576 vertices, drawn without splitting.
    mVertices.resize(mRevealList.size() * 6);
    const float t1[2] = {0.0f, 0.0f}, t2[2] = {1.0f, 1.0f};
    for (size_t i = 0; i < mRevealList.size(); ++i)
    {
        const RevealEntry& e = mRevealList[i];
        EmitGroundQuad(&mVertices[i * 6], e.x - e.size / 2, e.x + e.size / 2, e.z + e.size / 2, e.z - e.size / 2, t1,
                       t2);
    }
    mRenderer.SetEffect(mEffect);
    const ResourceHandle vb = mRenderer.CreateVertexBuffer(BUFFER_STATIC, uint32_t(mVertices.size()),
                                                           sizeof(MiniMapVertex), mVertices.data());
    mRenderer.SetTexture(0, mVisitedSprite);
    mRenderer.SetClearColour(PackedColour(0, 0, 0, 0));
    mRenderer.SetRenderTarget(mFogTarget, mClearRevealed ? 2 : 0);
    mRenderer.SetVertexDescription(mVertexDescription);
    mRenderer.SetVertexBuffer(vb);
    mRenderer.SetBlendMode(2);
    mRenderer.DrawWithWorldMatrix(Matrix4::sIdentity, 0, PRIMITIVE_TRIANGLES);
    mRenderer.ResetRenderTarget();
    // The transparent clear colour was for the fog only; opaque black is set again before another
    // target is bound.
    mRenderer.SetClearColour(PackedColour(0, 0, 0, 255));
    mRenderer.GetVertexBufferManager()->Unload(vb);
    mRenderer.SetBlendMode(3);
    mRevealList.clear();
    PopTopDownCamera();
}

// Shows a texture that covers the whole map, so the ground and the fog share one quad and line up.
// The blend mode and matrices are the caller's; a missing texture or quad draws nothing.
void MiniMapRenderer::DrawQuad(ResourceHandle texture)
{
    if (texture == INVALID_RESOURCE_HANDLE || mMapQuad == INVALID_RESOURCE_HANDLE)
        return;
    mRenderer.SetEffect(mEffect);
    mRenderer.SetVertexDescription(mVertexDescription);
    mRenderer.SetVertexBuffer(mMapQuad);
    mRenderer.SetTexture(0, texture);
    // The map's textures are seldom a power of two: clamped, without mips.
    mRenderer.SetTextureAddressMode(0, 1);
    mRenderer.SetTextureFilter(0, 1, 1, 0);
    mRenderer.DrawWithWorldMatrix(Matrix4::sIdentity, 0, PRIMITIVE_TRIANGLES);
}

// Runs once a frame: first the fog is updated, even while the minimap is hidden, then the picture
// is composed in the merged texture from ground, rooms, icons and fog.
void MiniMapRenderer::DoRender()
{
    PROFILE_SCOPE("MiniMapRenderer::DoRender");
    // The pass is the one the previous frame's scene left, as the frame
    // calls this before it draws the scene.
    if (mRenderer.GetRenderPass() != RENDER_PASS_NORMAL || !mSource.HasMap())
        return;
    if (mMinimapTarget == INVALID_RESOURCE_HANDLE || mFogTarget == INVALID_RESOURCE_HANDLE)
    {
        LogMissing("MinimapMerged");
        return;
    }
    mRenderer.SetColourWriteEnabled(true);
    const float zero = 0.0f;
    mRenderer.PushShaderConstantByName(kGroundConstant, 1, &zero);
    if (!mFogBuilt)
        BuildVisitedFog();
    const bool worldMap = IsWorldMapShown();
    if (worldMap)
        UpdateRevealedAreas();
    mRenderer.PopShaderConstantByName(kGroundConstant);

    if (mVisible)
    {
        // The order of the test matters: the dirty flag is asked for, and so cleared, only when
        // the bake will follow. A change made while the map is hidden or a plan is shown waits for
        // the next time the map appears. The bake uses its own target, so it comes before the
        // minimap's is bound.
        if (worldMap && mSource.CheckAndClearDirty())
            DrawMapTexture();
        mRenderer.SetRenderTarget(mMinimapTarget, 2);
        const Matrix4 view = GetView();
        const Matrix4 projection = GetProjection();
        // The three pushes are popped in reverse order below, on the same path.
        mRenderer.PushShaderConstantMatrixByIndex(AUTO_MATRIX_P, projection);
        mRenderer.PushShaderConstantMatrixByIndex(AUTO_MATRIX_V, view);
        mRenderer.PushShaderConstantMatrixByIndex(AUTO_MATRIX_W, Matrix4::sIdentity);
        mRenderer.SetBlendMode(0);
        if (worldMap)
            DrawQuad(mMapTexture);

        const bool plan = IsRoomPlanShown();
        mSource.CollectIcons(plan, mIcons);
        if (!mIcons.empty())
        {
            mRenderer.PushShaderConstantMatrix(MatrixPVW(),
                                               mRenderer.GetLayerMatrix(1) * mRenderer.GetLayerMatrix(0) * view);
            // The order is built with the same projection and view the icons are drawn with, after
            // they are collected and before DrawIcons reads it.
            BuildIconOrder(mIcons, projection * view, mIconOrder);
            mRenderer.SetBlendMode(1);
            if (plan)
            {
                // The rooms and passages go under the icons, so they are drawn first.
                mSource.CollectPlan(mRooms, mPassages);
                DrawRooms();
                DrawPassages();
            }
            DrawIcons(view);
            mRenderer.SetBlendMode(4);
            // The fog comes after the icons so that it lies over them as well as over the ground.
            if (worldMap && mFogOfWar)
                DrawQuad(mFogTexture);
            mRenderer.SetBlendMode(3);
            mRenderer.PopShaderConstantByName(MatrixPVW());
        }
        mRenderer.PopShaderConstant(AUTO_MATRIX_W);
        mRenderer.PopShaderConstant(AUTO_MATRIX_V);
        mRenderer.PopShaderConstant(AUTO_MATRIX_P);
        mRenderer.ResetRenderTarget();
    }
    mRenderer.SetBlendMode(3);
    UnbindSamplers();
}

// Writes six vertices flat on the ground at height 0, for the camera that looks down; out must
// have room for them. The callers pass the larger z as z0, which sets both the winding and which
// edge gets the end of t2.
void MiniMapRenderer::EmitGroundQuad(MiniMapVertex* out, float x0, float x1, float z0, float z1, const float t1[2],
                                     const float t2[2])
{
    out[0] = {x0, 0.0f, z0, t1[0], t2[1]};
    out[1] = {x1, 0.0f, z0, t2[0], t2[1]};
    out[2] = {x1, 0.0f, z1, t2[0], t1[1]};
    out[3] = {x0, 0.0f, z0, t1[0], t2[1]};
    out[4] = {x1, 0.0f, z1, t2[0], t1[1]};
    out[5] = {x0, 0.0f, z1, t1[0], t1[1]};
}

// The same six corners in the xy plane, for the view of GetView, where the map's z runs along y.
void MiniMapRenderer::EmitQuadXY(MiniMapVertex* out, float x0, float x1, float y0, float y1, const float t1[2],
                                 const float t2[2])
{
    out[0] = {x0, y0, 0.0f, t1[0], t2[1]};
    out[1] = {x1, y0, 0.0f, t2[0], t2[1]};
    out[2] = {x1, y1, 0.0f, t2[0], t1[1]};
    out[3] = {x0, y0, 0.0f, t1[0], t2[1]};
    out[4] = {x1, y1, 0.0f, t2[0], t1[1]};
    out[5] = {x0, y1, 0.0f, t1[0], t1[1]};
}

// The drawing code calls this each frame for as long as something is missing, so each name is
// logged once in the renderer's life. Names are told apart by their hash.
void MiniMapRenderer::LogMissing(const char* what)
{
    const uint32_t hash = StringHash(what);
    if (std::find(mLoggedMissing.begin(), mLoggedMissing.end(), hash) != mLoggedMissing.end())
        return;
    mLoggedMissing.push_back(hash);
    LogMessage(LOG_WARNING, LOG_RENDER, "MiniMapRenderer: %s is not loaded; what needs it is not drawn", what);
}
