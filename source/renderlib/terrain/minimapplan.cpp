// What the minimap draws on top of its map: the icons in their order, and
// the interior room plan with its frames and passages.

#include "renderlib/terrain/minimaprenderer.h"

#include "renderlib/passes/gamerenderer.h"
#include "renderlib/rendermanagers.h"
#include "renderlib/text/atlas.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// With kIconTexelScale, which is 1 / 1024, this sizes the icons: half a side is the region's width
// in texels / 1024 * 80. A region 64 texels wide gives 5, so its quad is 10 units across, and it
// grows or shrinks on screen with the zoom.
constexpr float kIconAxis = 80.0f;
constexpr float kIconTexelScale = 0.0009765625f;
constexpr float kPassageScale = 0.25f;

Matrix4 Translation(float x, float y)
{
    Matrix4 out;
    Matrix4::Translation(&out, x, y, 0.0f);
    return out;
}

Matrix4 Scale(float x, float y)
{
    Matrix4 out;
    Matrix4::Scale(&out, x, y, 1.0f);
    return out;
}

// A quarter turn clockwise about z.
Matrix4 PassageTurn()
{
    Matrix4 out;
    Matrix4::RotationZ(&out, -90.0f);
    return out;
}
} // namespace

// Appends two triangles that share the edge from p2 to p3, so p1 and p4 must be opposite corners.
// p1 takes the texture corner t1 and p4 takes t2. Callers turn a picture by the order of their
// corners and mirror it by swapping parts of t1 and t2.
void MiniMapRenderer::EmitQuadCorners(std::vector<MiniMapVertex>& out, const Vector2& p1, const Vector2& p2,
                                      const Vector2& p3, const Vector2& p4, const Vector2& t1, const Vector2& t2)
{
    out.push_back({p2.x, p2.y, 0.0f, t1.x, t2.y});
    out.push_back({p4.x, p4.y, 0.0f, t2.x, t2.y});
    out.push_back({p3.x, p3.y, 0.0f, t2.x, t1.y});
    out.push_back({p2.x, p2.y, 0.0f, t1.x, t2.y});
    out.push_back({p3.x, p3.y, 0.0f, t2.x, t1.y});
    out.push_back({p1.x, p1.y, 0.0f, t1.x, t1.y});
}

// Draws a triangle list in pieces of at most kChunkVertices, which must be a multiple of three or
// a triangle would be split between two buffers. The blend mode and the view matrices are the
// caller's; the rest of the state is set again for each piece.
void MiniMapRenderer::DrawVertices(const std::vector<MiniMapVertex>& vertices, ResourceHandle texture,
                                   const Matrix4& world)
{
    if (vertices.empty())
        return;
    for (size_t first = 0; first < vertices.size(); first += kChunkVertices)
    {
        const uint32_t count = uint32_t(std::min<size_t>(kChunkVertices, vertices.size() - first));
        const ResourceHandle vb =
            mRenderer.CreateVertexBuffer(BUFFER_STREAM, count, sizeof(MiniMapVertex), &vertices[first]);
        mRenderer.SetEffect(mEffect);
        mRenderer.SetTexture(0, texture);
        mRenderer.SetVertexDescription(mVertexDescription);
        mRenderer.SetTextureFilter(0, 1, 1, 2);
        mRenderer.SetTextureAddressMode(0, 0);
        mRenderer.SetVertexBuffer(vb);
        mRenderer.DrawWithWorldMatrix(world, 0, PRIMITIVE_TRIANGLES);
        mRenderer.GetVertexBufferManager()->Unload(vb);
    }
}

ResourceHandle MiniMapRenderer::FindLoadedTexture(const char* name) const
{
    return FindLoadedTexture(HashedString(name));
}

ResourceHandle MiniMapRenderer::FindLoadedTexture(const HashedString& name) const
{
    return mRenderer.GetTextureManager()->FindByHash(name.GetHash());
}

// w and h are written only on success. DrawRooms and DrawPassages pass them in uninitialised and
// must not read them after false.
bool MiniMapRenderer::GetTextureSize(ResourceHandle texture, float& w, float& h) const
{
    TextureManager* textures = mRenderer.GetTextureManager();
    if (texture == INVALID_RESOURCE_HANDLE || !textures->IsValid(texture))
        return false;
    const HWTexture* t = textures->GetResource(texture);
    w = float(t->GetWidth());
    h = float(t->GetHeight());
    return true;
}

// Fills order with indices into icons, so the result holds only until that list is collected
// again. Lower priorities come first, and within one priority the larger projected y comes first.
void MiniMapRenderer::BuildIconOrder(const std::vector<MiniMapIcon>& icons, const Matrix4& pv,
                                     std::vector<IconOrderEntry>& order)
{
    order.clear();
    for (uint32_t i = 0; i < icons.size(); ++i)
    {
        Vector4 v;
        Matrix4::TransformVector4(&v, pv, Vector4(icons[i].mWorld.x, icons[i].mWorld.z, 0.0f, 1.0f));
        // A key that is not a number would break the sort's order: it sorts as the lowest.
        const float key = v.y / v.w;
        order.push_back({std::isnan(key) ? -std::numeric_limits<float>::infinity() : key, i});
    }
    // The two sorts work as one: this sets the order by key, and the next must be stable to keep
    // it among equal priorities. Icons A (priority 0, key 0.2), B (1, 0.9) and C (0, 0.7) become
    // B, C, A here and then C, A, B.
    std::stable_sort(order.begin(), order.end(),
                     [](const IconOrderEntry& a, const IconOrderEntry& b) { return a.mKey > b.mKey; });
    std::stable_sort(order.begin(), order.end(), [&icons](const IconOrderEntry& a, const IconOrderEntry& b) {
        return icons[a.mIcon].mPriority < icons[b.mIcon].mPriority;
    });
}

// Makes one batch per atlas, in the order the atlases were added. The icon order therefore holds
// within an atlas, while icons of a later atlas are drawn after all those of an earlier one.
// BuildIconOrder must have run on the present mIcons.
void MiniMapRenderer::DrawIcons(const Matrix4& view)
{
    const AtlasManager* atlases = mRenderer.GetAtlasManager();
    if (!atlases)
        return;
    const bool plan = IsRoomPlanShown();
    const bool interior = mSource.HasCurrentInterior();
    const Vector3 previous = mSource.GetPlayerWorldPrevPos();
    Matrix4 inverse;
    // The inverse view turns the screen's right and up directions into map directions, so the
    // icons stay upright while the map turns with the camera. The w of 0 keeps the view's
    // translation out of them.
    InvertMatrix(&inverse, view);
    Vector4 right, up;
    Matrix4::TransformVector4(&right, inverse, Vector4(1.0f, 0.0f, 0.0f, 0.0f));
    Matrix4::TransformVector4(&up, inverse, Vector4(0.0f, 1.0f, 0.0f, 0.0f));
    const Vector2 r(kIconAxis * right.x, kIconAxis * right.y), u(kIconAxis * up.x, kIconAxis * up.y);
    for (const HashedString& name : mAtlases)
    {
        const Atlas* atlas = atlases->GetAtlas(atlases->FindAtlas(name));
        if (!atlas)
            continue;
        float tw = 0.0f, th = 0.0f;
        if (!GetTextureSize(atlas->GetTextureHandle(), tw, th))
        {
            LogMissing(atlas->GetName().c_str());
            continue;
        }
        mVertices.clear();
        mVertices.reserve(mIconOrder.size() * 6);
        for (const IconOrderEntry& entry : mIconOrder)
        {
            const MiniMapIcon& icon = mIcons[entry.mIcon];
            // The room plan shows disabled icons too.
            if (!icon.mEnabled && !plan)
                continue;
            const AtlasRegion* region = atlas->FindRegion(icon.mIcon);
            if (!region)
                continue;
            Vector2 pos = plan ? Vector2(icon.mPlanX, icon.mPlanY) : Vector2(icon.mWorld.x, icon.mWorld.z);
            pos = Vector2(pos.x + icon.mOffsetX, pos.y + icon.mOffsetY);
            // GetView centres an interior without a plan on this same previous position, so the
            // player's icon stays in step with the view. It replaces the icon's own position
            // together with its offset.
            if (icon.mIsPlayer && interior && !plan)
                pos = Vector2(previous.x, previous.z);
            const AtlasUVs& uv = region->mUVParams;
            // Only the region's width counts: the same factor scales both axes, so a region that
            // is not square is drawn into a square.
            const float k = (uv.u2 - uv.u1) * tw * kIconTexelScale;
            Vector2 a(pos.x + k * (-r.x - u.x), pos.y + k * (-r.y - u.y));
            Vector2 b(pos.x + k * (-r.x + u.x), pos.y + k * (-r.y + u.y));
            Vector2 c(pos.x + k * (r.x - u.x), pos.y + k * (r.y - u.y));
            Vector2 d(pos.x + k * (r.x + u.x), pos.y + k * (r.y + u.y));
            if (plan)
            {
                // Half the x distance between c and d is the x part of the scaled up axis. All
                // four corners move by it, so the icon keeps its shape.
                const float shift = (d.x - c.x) / 2;
                a.x += shift, b.x += shift, c.x += shift, d.x += shift;
            }
            EmitQuadCorners(mVertices, a, b, c, d, Vector2(uv.u1, uv.v1), Vector2(uv.u2, uv.v2));
        }
        DrawVertices(mVertices, atlas->GetTextureHandle(), Matrix4::sIdentity);
    }
}

// Draws each seen room's floor and then its frame over it. The vertices are centred on the origin
// and the world matrix moves them to the room. A missing texture is logged and skips only its own
// quad.
void MiniMapRenderer::DrawRooms()
{
    const float s = mSource.GetInteriorRoomScale();
    const ResourceHandle frame = FindLoadedTexture(kFrameTexture);
    for (const MiniMapPlanRoom& room : mRooms)
    {
        if (!room.mSeen)
            continue;
        const float hw = room.mWidth / 2, hh = room.mHeight / 2;
        const Matrix4 at = Translation(room.mX, room.mY);
        const ResourceHandle texture = FindLoadedTexture(room.mTexture);
        float rw, rh;
        if (GetTextureSize(texture, rw, rh))
        {
            mVertices.clear();
            // The picture lies turned by a quarter: u runs along the height and v along the width.
            // With a scale of 0.5, a 128 x 128 texture and a 16 x 8 room, u reaches 4 over 8 units
            // and v reaches 8 over 16, so both repeat 0.5 times a unit and nothing is stretched.
            EmitQuadCorners(mVertices, Vector2(-hw, -hh), Vector2(hw, -hh), Vector2(-hw, hh), Vector2(hw, hh),
                            Vector2(0.0f, s * rw / room.mHeight), Vector2(s * rh / room.mWidth, 0.0f));
            DrawVertices(mVertices, texture, at);
        }
        else
            LogMissing(room.mTexture.GetText());
        float fw, fh;
        if (GetTextureSize(frame, fw, fh))
        {
            mVertices.clear();
            // The frame is turned the same way, so its texture height spans x and its width spans
            // y. The scale below divides by those same halves: with hw = 10, fh = 128 and a frame
            // scale of 1 it is 10 / 64, which brings the quad's half width to 10.
            EmitQuadCorners(mVertices, Vector2(-fh / 2, -fw / 2), Vector2(fh / 2, -fw / 2), Vector2(-fh / 2, fw / 2),
                            Vector2(fh / 2, fw / 2), Vector2(0.0f, 1.0f), Vector2(1.0f, 0.0f));
            DrawVertices(mVertices, frame,
                         at * Scale(room.mFrameScaleX * hw / (fh / 2), room.mFrameScaleY * hh / (fw / 2)));
        }
        else
            LogMissing(kFrameTexture);
    }
}

// Runs after DrawRooms, so the passages lie over the floors and frames. Each is centred on the
// midpoint stored with it.
void MiniMapRenderer::DrawPassages()
{
    const ResourceHandle passage = FindLoadedTexture(kPassageTexture);
    const ResourceHandle unknown = FindLoadedTexture(kPassageUnknownTexture);
    const ResourceHandle blocked = FindLoadedTexture(kPassageBlockedTexture);
    const Matrix4 turn = PassageTurn();
    const Matrix4 scale = Scale(kPassageScale, kPassageScale);
    // Builds the quad at texture size, turned by a quarter as the frames are; the matrix passed in
    // shrinks and places it.
    auto draw = [this](ResourceHandle texture, const char* name, const Matrix4& world) {
        float pw, ph;
        if (!GetTextureSize(texture, pw, ph))
        {
            LogMissing(name);
            return;
        }
        mVertices.clear();
        EmitQuadCorners(mVertices, Vector2(-ph / 2, -pw / 2), Vector2(ph / 2, -pw / 2), Vector2(-ph / 2, pw / 2),
                        Vector2(ph / 2, pw / 2), Vector2(0.0f, 1.0f), Vector2(1.0f, 0.0f));
        DrawVertices(mVertices, texture, world);
    };
    for (const MiniMapPassage& p : mPassages)
    {
        if (p.mBothAtOrigin || !p.mShown)
            continue;
        const Matrix4 at = Translation(p.mMidX, p.mMidY);
        // The rightmost matrix acts first: shrink, turn, then move. Only the passage itself is
        // turned when it is not vertical; the markers below keep one direction.
        draw(passage, kPassageTexture, p.mVertical ? at * scale : at * turn * scale);
        // One marker at most: a passage that is both always shown and blocked gets the unknown
        // one.
        if (p.mAlwaysShown)
            draw(unknown, kPassageUnknownTexture, at * scale);
        else if (p.mBlocked)
            draw(blocked, kPassageBlockedTexture, at * scale);
    }
}
