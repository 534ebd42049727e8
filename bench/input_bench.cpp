// The input path's costs, each beside a baseline measured in the same run.
//
// BM_HandlerUpdate: one game input handler update (the merge, every control
// compared against a changed frame, 32 queued key events delivered to empty
// script callbacks), beside the manager's merge alone over the same messages.
// BM_KeyboardFrame: the keyboard's frame with all 66 slots and both axes
// bound and three modifiers held, beside the frame of an empty mapping.

#include "game/wildlorninputhandler.h"
#include "inputlib/keyboardmousedevice.h"
#include "inputlib/windowsinputmanager.h"
#include "support/gametestutil.h"
#include "support/inputmessages.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace
{
using Clock = std::chrono::steady_clock;

const char* const kScript = R"(
function OnPosition(x, y) end
function OnControl(control, down, value) end
function OnInputKey(key, down) end
function OnMouseButton(button, down, x, y) end
function OnMouseMove(x, y) end
)";

// 16 taps of W between two polls: 32 events, and W down in one frame and up in the next.
void SendTaps(WindowsInputManager& manager)
{
    for (int i = 0; i < 16; ++i)
    {
        manager.HandleMessage(KeyMessage('W', true, 0x11));
        manager.HandleMessage(KeyMessage('W', false, 0x11));
    }
}

double Seconds(Clock::time_point from)
{
    return std::chrono::duration<double>(Clock::now() - from).count();
}

void BM_HandlerUpdate(benchmark::State& state)
{
    ScriptDataFolder data;
    data.Write("scripts/main.lua", kScript);
    TestOwner owner;
    Sim sim(&owner, owner.Services());
    if (!sim.Reset())
    {
        state.SkipWithError("the script did not load");
        return;
    }
    WindowsInputManager& manager = owner.mNull.mInputManager;
    double update = 0.0, merge = 0.0;
    int64_t rounds = 0;
    {
        WildlornInputHandler handler(&manager, &owner.mEvents);
        handler.Init(&sim);
        for (auto _ : state)
        {
            SendTaps(manager);
            const Clock::time_point start = Clock::now();
            handler.Update();
            update += Seconds(start);
            ++rounds;
        }
    }
    // The handler is gone: the manager's events go nowhere.
    InputFrame frame;
    for (int64_t i = 0; i < rounds; ++i)
    {
        SendTaps(manager);
        const Clock::time_point start = Clock::now();
        manager.GetMergedInputFrame(frame);
        merge += Seconds(start);
        benchmark::DoNotOptimize(frame);
    }
    state.counters["us_update"] = 1e6 * update / static_cast<double>(rounds);
    state.counters["us_merge"] = 1e6 * merge / static_cast<double>(rounds);
    state.counters["update_over_merge"] = update / merge;
}
BENCHMARK(BM_HandlerUpdate)->Iterations(20000);

void BM_KeyboardFrame(benchmark::State& state)
{
    NullInputWindow window;
    WindowsInputManager manager(60.0f, &window);
    KeyboardMouseDevice& device = *static_cast<KeyboardMouseDevice*>(manager.GetDevice(0));
    InputMapping full;
    for (uint32_t slot = 0; slot < InputMapping::NumSlots; ++slot)
        full.SetInput(slot, new DigitalInput(65 + slot % 26, slot % 3 == 0 ? (1u << 2) : 0));
    for (uint32_t pair = 0; pair < InputMapping::NumPairs; ++pair)
    {
        full.SetPairMember(pair, 0, new DigitalInput(37 + pair));
        full.SetPairMember(pair, 1, new DigitalInput(48 + pair));
    }
    for (uint32_t key : {16u, 17u, 18u, uint32_t('A'), uint32_t('D'), uint32_t('Q')})
        manager.HandleMessage(KeyMessage(key, true, key == 16 ? 0x2A : 0));
    const auto measure = [&](const InputMapping& mapping, int64_t rounds) {
        device.SetMapping(mapping);
        const Clock::time_point start = Clock::now();
        for (int64_t i = 0; i < rounds; ++i)
        {
            InputFrame frame;
            device.GetFrame(true, frame);
            benchmark::DoNotOptimize(frame);
        }
        return Seconds(start);
    };
    double bound = 0.0;
    int64_t rounds = 0;
    device.SetMapping(full);
    for (auto _ : state)
    {
        bound += measure(full, 100);
        rounds += 100;
    }
    const double empty = measure(InputMapping(), rounds);
    state.counters["ns_full_mapping"] = 1e9 * bound / static_cast<double>(rounds);
    state.counters["ns_empty_mapping"] = 1e9 * empty / static_cast<double>(rounds);
    state.counters["full_over_empty"] = bound / empty;
}
BENCHMARK(BM_KeyboardFrame)->Iterations(2000);
} // namespace

BENCHMARK_MAIN();
