// A user-interface pick at a screen point over 1,000 widgets (image widgets,
// every tenth a video widget) under one interface root, in a game on the GL
// renderer over the headless window. The point lies on the bottom-most
// widget only, so the pick walks every child before it answers (a point on
// no widget walks them all too). Baseline: the same 1,000 hit tests made
// directly on the widgets' nodes, each with its node's world matrix, as a
// hand-written loop over the widgets would make them. Reports engine and
// baseline nanoseconds per pick and their ratio.

#include "benchgame.h"
#include "benchsupport.h"

#include "game/components/ui/imagewidget.h"
#include "game/components/ui/videowidget.h"
#include "renderlib/scene/imagenode.h"
#include "simlib/entitymanager.h"
#include "simlib/sim.h"
#include "videolib/videonode.h"

#include <vector>

namespace
{
constexpr int kWidgets = 1000;

// 1,000 widgets of 20 x 20 in a grid of 40 columns, 25 apart, each a child of the root.
const char* const kScript = R"LUA(
function Start()
    root = TheSim:CreateEntity()
    root:AddUITransform()
    for i = 0, 999 do
        local w = TheSim:CreateEntity()
        w:SetParent(root)
        w:AddUITransform():SetPosition(20 + (i % 40) * 25, 20 + math.floor(i / 40) * 25, 0)
        if i % 10 == 9 then
            w:AddVideoWidget():SetSize(20, 20)
        else
            w:AddImageWidget():SetSize(20, 20)
        end
    end
    TheSim:SetUIRoot(root)
end
)LUA";

struct PickGame : bench::GLGame
{
    PickGame() : GLGame(kScript)
    {
        mReady = Start();
        if (!mReady)
            return;
        // The new components join their type lists at the next post-update.
        mReady = mGame->Update(1.0f / 30.0f);
        mManager = mGame->GetSimulation()->GetEntityManager();
        for (Component* c : *mManager->GetComponents<ImageWidget>())
            mWidgets.push_back({c->GetEntity(), static_cast<ImageWidget*>(c)->GetNode(), nullptr});
        for (Component* c : *mManager->GetComponents<VideoWidget>())
            mWidgets.push_back({c->GetEntity(), nullptr, static_cast<VideoWidget*>(c)->GetNode()});
    }

    struct Widget
    {
        Entity* mEntity;
        ImageNode* mImage;
        VideoNode* mVideo;
    };
    // The hit tests of a pick, made directly: the first widget hit from the top.
    Entity* DirectPick(float x, float y) const
    {
        Vector3 at{0.0f, 0.0f, 0.0f};
        Entity* hit = nullptr;
        for (const Widget& w : mWidgets)
        {
            const SceneGraphNode* node = w.mImage ? static_cast<SceneGraphNode*>(w.mImage) : w.mVideo;
            const float width = w.mImage ? w.mImage->GetWidth() : w.mVideo->GetWidth();
            const float height = w.mImage ? w.mImage->GetHeight() : w.mVideo->GetHeight();
            if (HitTestCentredBox(node->GetWorldTransform(), width, height, x, y, at))
                hit = w.mEntity;
        }
        return hit;
    }

    EntityManager* mManager = nullptr;
    std::vector<Widget> mWidgets;
    bool mReady = false;
};

void BM_UIPickOver1000Widgets(benchmark::State& state)
{
    PickGame game;
    if (!game.mReady || game.mWidgets.size() != kWidgets)
        return state.SkipWithError("the game or its widgets did not start");
    // On the first widget (bottom-most), then on none.
    const float x = state.range(0) == 0 ? 25.0f : 2.0f;
    const float y = state.range(0) == 0 ? 25.0f : 2.0f;
    Entity* expected = game.DirectPick(x, y);
    if (game.mManager->GetEntityAtScreenPoint(0, x, y, nullptr) != expected || (state.range(0) == 0) != !!expected)
        return state.SkipWithError("the pick and the direct hit tests disagree");
    double engine = 0.0, baseline = 0.0;
    Entity* sink = nullptr;
    for (auto _ : state)
    {
        engine += bench::Seconds([&] { sink = game.mManager->GetEntityAtScreenPoint(0, x, y, nullptr); });
        benchmark::DoNotOptimize(sink);
        baseline += bench::Seconds([&] { sink = game.DirectPick(x, y); });
        benchmark::DoNotOptimize(sink);
    }
    state.SetLabel(state.range(0) == 0 ? "on the bottom widget" : "on no widget");
    bench::Report(state, engine, baseline);
}
BENCHMARK(BM_UIPickOver1000Widgets)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
