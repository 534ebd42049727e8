/*
 * Shows one atlas region as an image in the UI tree and answers mouse picks on it. Adding the
 * component creates the image node, hangs it under the entity's UI node and registers the widget
 * as the entity's pickable. The later calls rest on that node: without it there are no hits, the
 * bounds are empty and setting a texture does nothing.
 */
#include "game/components/ui/imagewidget.h"

#include "game/components/componentcontext.h"
#include "renderlib/passes/gamerenderer.h"
#include "renderlib/rendermanagers.h"
#include "renderlib/text/atlas.h"
#include "renderlib/scene/imagenode.h"
#include "renderlib/scene/scenegraphnode.h"
#include "simlib/entity.h"
#include "systemlib/logger.h"

#include <cfloat>

namespace
{
// Hangs the node last under the entity's UI node on the UI layer; false
// when the entity has none (scripts add the UITransform first).
bool Hang(Component& component, SceneGraphNode& node)
{
    SceneGraphNode* parent = GetComponentUIGraphNode(component);
    if (!parent)
        return false;
    node.SetLayer(RENDER_LAYER_UI);
    parent->AddChild(&node, false);
    return true;
}

// Anchor 1 shifts the centre by half the size along sign, 2 shifts it the other way, and other
// values leave it centred.
float AnchorOffset(float size, uint32_t anchor, float sign)
{
    if (anchor == 1)
        return sign * size * 0.5f;
    if (anchor == 2)
        return -sign * size * 0.5f;
    return 0.0f;
}
} // namespace

// A width of 100 with hAnchor 1 spans x from 0 to 100, and with 2 from -100 to 0. The vertical
// sign is reversed: height 40 with vAnchor 1 spans y from -40 to 0.
void GetAnchoredQuadBounds(float width, float height, uint32_t hAnchor, uint32_t vAnchor, AABB& out)
{
    const float cx = AnchorOffset(width, hAnchor, 1.0f);
    const float cy = AnchorOffset(height, vAnchor, -1.0f);
    out.min = Vector3(cx - width * 0.5f, cy - height * 0.5f, 0.0f);
    out.max = Vector3(cx + width * 0.5f, cy + height * 0.5f, 0.0f);
}

// Takes the point back into the box's own space, so turned and scaled boxes need no special case.
// hitPoint is written only on a hit.
bool HitTestCentredBox(const Matrix4& world, float width, float height, float x, float y, Vector3& hitPoint)
{
    Matrix4 inverse;
    InvertMatrix(&inverse, world);
    Vector4 local;
    Matrix4::TransformVector4(&local, inverse, Vector4(x, y, 0.0f, 1.0f));
    if (local.w == 0.0f)
        return false;
    const float lx = local.x / local.w;
    const float ly = local.y / local.w;
    // Edges do not count: at width 100 a local x of 49 hits and 50 misses. A box of zero size is
    // never hit, and NaN fails the test too.
    if (!(-width * 0.5f < lx && lx < width * 0.5f && -height * 0.5f < ly && ly < height * 0.5f))
        return false;
    hitPoint = Vector3(x, y, 0.0f);
    return true;
}

::ComponentID ImageWidget::ComponentID()
{
    static const ::ComponentID id = MakeComponentID("imagewidget");
    return id;
}

// Defined here, where ImageNode is a complete type, as destroying it through the unique pointer
// requires.
ImageWidget::ImageWidget() = default;

ImageWidget::~ImageWidget()
{
    // Cleared only while it still names this widget, so that another pickable set since then
    // stays.
    if (Entity* entity = GetEntity(); entity && entity->GetPickable() == this)
        entity->SetPickable(nullptr);
}

void ImageWidget::OnAddedToEntity()
{
    GameRenderer* renderer = GetComponentRenderer(*this);
    if (renderer && !mNode)
    {
        mNode = std::make_unique<ImageNode>(renderer, HashedString("image"));
        // A node that found no parent is dropped again, so a node that is kept is always one that
        // was hung in the UI tree.
        if (!Hang(*this, *mNode))
            mNode.reset();
    }
    GetEntity()->SetPickable(this);
}

bool ImageWidget::HitTest(uint8_t worldFlag, float x, float y, Vector3& hitPoint)
{
    if (worldFlag || !mNode)
        return false;
    return HitTestCentredBox(mNode->GetWorldTransform(), mNode->GetWidth(), mNode->GetHeight(), x, y, hitPoint);
}

void ImageWidget::GetBounds(AABB& out) const
{
    if (!mNode)
    {
        out.min = out.max = Vector3(0.0f, 0.0f, 0.0f);
        return;
    }
    GetAnchoredQuadBounds(mNode->GetWidth(), mNode->GetHeight(), mNode->mHAnchor, mNode->mVAnchor, out);
}

float ImageWidget::GetPickDepth() const
{
    // The same for all image widgets, so depth alone does not order two of them.
    return FLT_MAX;
}

namespace
{
// Why an atlas region cannot be shown, logged as the three warnings say;
// true when it can.
bool CheckAtlasRegion(GameRenderer& renderer, const char* atlasName, const char* regionName)
{
    AtlasManager* atlases = renderer.GetAtlasManager();
    const ResourceHandle handle = atlases ? atlases->FindAtlas(HashedString(atlasName)) : INVALID_RESOURCE_HANDLE;
    if (handle == INVALID_RESOURCE_HANDLE)
    {
        LogMessage(LOG_INFO, LOG_GENERAL,
                   "WARNING! Invalid resource handle for atlas '%s', did you remember to load the asset?", atlasName);
        return false;
    }
    // The manager is not null here, since a missing one gave the invalid handle handled above.
    const Atlas* atlas = atlases->GetAtlas(handle);
    if (!atlas)
    {
        LogMessage(LOG_INFO, LOG_GENERAL,
                   "WARNING! Could not find atlas '%s', is the file valid and referenced by a prefab?", atlasName);
        return false;
    }
    if (!atlas->FindRegion(HashedString(regionName)))
    {
        LogMessage(LOG_INFO, LOG_GENERAL,
                   "WARNING! Could not find region '%s' from atlas '%s'. Is the region specified in the atlas?",
                   regionName, atlasName);
        return false;
    }
    return true;
}
} // namespace

// True also when there is no node or renderer, in which case the names are not checked. On false
// the node keeps the texture it had.
bool ImageWidget::SetAtlasRegion(const char* atlasName, const char* regionName)
{
    GameRenderer* renderer = GetComponentRenderer(*this);
    if (!mNode || !renderer)
        return true;
    if (!CheckAtlasRegion(*renderer, atlasName, regionName))
        return false;
    mNode->SetTexture(HashedString(atlasName), HashedString(regionName));
    return true;
}
