/*
 * Puts a video clip on the screen as a component. Attaching creates a video node under the
 * entity's UI node and makes the widget the entity's pickable; loading and playback calls then
 * pass to that node. The node is made once and may stay null, so the methods that use it test for
 * it first.
 */
#include "game/components/ui/videowidget.h"

#include "game/components/componentcontext.h"
#include "game/components/ui/imagewidget.h"
#include "renderlib/passes/gamerenderer.h"
#include "renderlib/scene/scenegraphnode.h"
#include "simlib/engineservices.h"
#include "simlib/entity.h"
#include "simlib/simhost.h"
#include "systemlib/logger.h"
#include "systemlib/vornfile.h"
#include "videolib/videonode.h"

#include <cfloat>

::ComponentID VideoWidget::ComponentID()
{
    static const ::ComponentID id = MakeComponentID("videowidget");
    return id;
}

VideoWidget::VideoWidget() = default;

VideoWidget::~VideoWidget()
{
    // Cleared only while it still points here, so a pickable that has since replaced this one is
    // kept.
    if (Entity* entity = GetEntity(); entity && entity->GetPickable() == this)
        entity->SetPickable(nullptr);
}

void VideoWidget::OnAddedToEntity()
{
    GameRenderer* renderer = GetComponentRenderer(*this);
    SceneGraphNode* parent = GetComponentUIGraphNode(*this);
    // The mNode test keeps an existing node, and the clip in it, if this runs again.
    if (renderer && parent && !mNode)
    {
        const SimHost* sim = GetComponentHost(*this);
        mNode = std::make_unique<VideoNode>(renderer, sim ? sim->GetServices().sound : nullptr, HashedString("video"));
        mNode->SetLayer(RENDER_LAYER_UI);
        // The parent gets a raw pointer; the unique_ptr in this widget remains the owner.
        parent->AddChild(mNode.get(), false);
    }
    // Registered even without a node; HitTest then refuses the pick itself.
    GetEntity()->SetPickable(this);
}

bool VideoWidget::Load(const char* fileName)
{
    if (!mNode)
    {
        LogMessage(LOG_WARNING, LOG_GENERAL,
                   "VideoWidget:Load: no video node to play %s on (no UITransform, or no renderer)", fileName);
        return false;
    }
    // The clip is read straight from disk, so the path keeps to the data
    // folder as every script-given read does.
    if (!IsStreamPathAllowed(fileName, false))
    {
        LogMessage(LOG_WARNING, LOG_GENERAL, "VideoWidget:Load: refused path '%s'", fileName);
        // A refused path also stops the clip loaded before it, so the old one doesn't play on
        // after a failed Load.
        mNode->Stop(false);
        return false;
    }
    return mNode->Load(fileName);
}

void VideoWidget::Play()
{
    if (mNode)
        mNode->Play();
}

void VideoWidget::Pause()
{
    if (mNode)
        mNode->Pause();
}

void VideoWidget::Stop()
{
    if (mNode)
        mNode->Stop(false);
}

bool VideoWidget::IsDone() const
{
    // Without a node the answer is true, so a caller waiting for the end isn't held up by a clip
    // that can never start.
    return !mNode || mNode->IsDone();
}

bool VideoWidget::HitTest(uint8_t worldFlag, float x, float y, Vector3& hitPoint)
{
    if (worldFlag || !mNode)
        return false;
    return HitTestCentredBox(mNode->GetWorldTransform(), mNode->GetWidth(), mNode->GetHeight(), x, y, hitPoint);
}

void VideoWidget::GetBounds(AABB& out) const
{
    if (!mNode)
    {
        out.min = out.max = Vector3(0.0f, 0.0f, 0.0f);
        return;
    }
    float width = mNode->GetWidth(), height = mNode->GetHeight();
    if (mNode->GetVideoWidth() > 0 && mNode->GetVideoHeight() > 0)
        mNode->GetDrawSize(width, height);
    GetAnchoredQuadBounds(width, height, mNode->mHAnchor, mNode->mVAnchor, out);
}

float VideoWidget::GetPickDepth() const
{
    // The depth is the same wherever the node stands, so it gives no order between two video
    // widgets.
    return FLT_MAX;
}
