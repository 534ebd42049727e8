// A keystroke in a full text field (999 characters, an edit cursor in the
// middle of a region narrower than the text, the sample font): the field's
// refresh and its text node's layout and draw on Mesa's software rasteriser
// (headless EGL), beside a baseline measured in the same run: one plain
// layout of the same 999 characters in the same font into an array.
// Keystrokes alternate a backspace and a typed character, so the field
// stays full and every one changes the text.
#include "benchgame.h"
#include "benchsupport.h"

#include "game/components/ui/texteditwidget.h"
#include "game/components/ui/textwidget.h"
#include "renderlib/OpenGL/glapi.h"
#include "renderlib/text/bitmapfont.h"
#include "renderlib/passes/gamerenderer.h"
#include "renderlib/text/textlayout.h"
#include "renderlib/text/textnode.h"
#include "simlib/entitymanager.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace
{
using bench::Report;
using bench::Seconds;

const char* const kScene = R"(
function Start()
    TheSim:RegisterPrefab('ui', {{type = 'FONT', file = 'fonts/sans.zip'}}, {})
    TheSim:LoadPrefabs({'ui'})
    TheSim:CreateEntity():AddFontManager():RegisterFont('fonts/sans.zip', 'sans')
    field = TheSim:CreateEntity()
    field:SetName('field')
    field:AddUITransform():SetPosition(640, 360, 0)
    local text = field:AddTextWidget()
    text:SetFont('sans')
    text:SetSize(24)
    text:SetRegionSize(800, 30)
    text:ShowEditCursor(true)
    local edit = field:AddTextEditWidget()
    local words = {}
    while #table.concat(words, ' ') < 999 do words[#words + 1] = 'campfire' .. #words end
    edit:SetString(string.sub(table.concat(words, ' '), 1, 999))
    edit:OnKeyDown(278)
    for i = 1, 500 do edit:OnKeyDown(275) end
end
function Update(dt) end
)";

struct Field : bench::GLGame
{
    Field() : GLGame(kScene)
    {
        CopyBuildData("fonts/sans.zip");
        CopyBuildData("images/square.tex");
    }
    // Starts the game and finds the field, its cursor in the middle.
    bool StartField()
    {
        if (!Start())
            return false;
        mGame->Render(0, true);
        for (Entity* entity : mGame->GetSimulation()->GetEntityManager()->GetEntities())
            if (entity->GetComponent<TextEditWidget>())
            {
                edit = entity->GetComponent<TextEditWidget>();
                node = entity->GetComponent<TextWidget>()->GetNode();
            }
        return edit && node && edit->GetCursor() == 500;
    }

    TextEditWidget* edit = nullptr;
    TextNode* node = nullptr;
};

void BM_TextFieldKeystroke(benchmark::State& state)
{
    Field field;
    if (!field.StartField())
        return state.SkipWithError("the field did not start (build the sample shaders and font)");
    GameRenderer* r = field.mRender->GetGameRenderer();
    const float width = static_cast<float>(r->GetBackBufferWidth());
    const float height = static_cast<float>(r->GetBackBufferHeight());
    const BitmapFont* font = r->GetFontManager()->GetFont(field.node->mRenderParams.mFont);
    if (!font)
        return state.SkipWithError("the sample font did not load");
    TextParams plain = field.node->mRenderParams;
    plain.mRegionWidth = plain.mRegionHeight = FLT_MAX;
    std::vector<GlyphVertex> out(size_t(MAX_NUM_CHARS) * 6);
    const RenderView view;
    double engine = 0, baseline = 0;
    bool type = false;
    for (auto _ : state)
    {
        r->BeginFrame(width, height);
        r->PushRenderLayer(RENDER_LAYER_UI);
        r->SetRenderPass(RENDER_PASS_NORMAL);
        engine += Seconds([&] {
            if (type)
                field.edit->OnTextInput("a", 1);
            else
                field.edit->OnKeyDown(TextEditWidget::KEY_BACKSPACE);
            field.node->Render(r, field.node->GetWorldTransform(), view);
            gl.Finish();
        });
        type = !type;
        const std::string text = field.edit->GetString();
        baseline += Seconds([&] {
            benchmark::DoNotOptimize(
                LayoutTextBlock(*font, text.data(), text.size(), plain, 0, out.data()).mNumVertices);
        });
        r->PopRenderLayer();
        r->EndFrame();
    }
    if (field.edit->GetCursor() < 499 || field.node->GetVisibleLength() == 0)
        return state.SkipWithError("the field lost its text");
    Report(state, engine, baseline);
    state.counters["visible_chars"] = field.node->GetVisibleLength();
}
BENCHMARK(BM_TextFieldKeystroke)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
