// The game pads' costs, each beside a baseline measured in the same run.
//
// BM_PadFrame: a game pad's frame (keystrokes and mapping) with all 66 slots
// and the four pairs bound and every input moving, beside the same pad with
// an empty mapping.
// BM_JoystickFrame: the same for another controller (events, capture check
// and mapping over eight axes, four hats and 32 buttons).
// BM_LoadControlsVersion3: loading a saved text whose mapping is of version
// 3 (decode, two conversions, load), beside loading one of version 5.

#include "inputlib/gamepaddevice.h"
#include "inputlib/inputdevice.h"
#include "inputlib/null/nullinput.h"
#include "inputlib/savedcontrols.h"
#include "inputlib/windowsinputmanager.h"
#include "support/fakepads.h"
#include "systemlib/base64.h"
#include "util/datastream.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace
{
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from)
{
    return std::chrono::duration<double>(Clock::now() - from).count();
}

struct Rig
{
    Rig()
    {
        auto pads = std::make_unique<FakePadBackend>();
        pads->mConnected[0] = true;
        pads->AddJoystick(0x1234, 0x0002);
        fake = pads.get();
        manager = std::make_unique<WindowsInputManager>(60.0f, &window, std::move(pads));
        InputFrame frame;
        manager->GetMergedInputFrame(frame);
    }
    // Moves every input a little each round.
    void Move(int64_t round)
    {
        Input::PadState& pad = fake->mPads[0];
        pad.mButtons = static_cast<uint16_t>(round * 0x9E37);
        pad.mThumbLX = static_cast<int32_t>(round * 977 % 65536) - 32768;
        pad.mThumbRY = static_cast<int32_t>(round * 331 % 65536) - 32768;
        pad.mLeftTrigger = static_cast<uint8_t>(round);
        Input::JoystickState& stick = fake->mJoysticks[0].mState;
        for (uint32_t axis = 0; axis < 8; ++axis)
            stick.mAxes[axis] = static_cast<int32_t>((round * (axis + 3) * 211) % 65536);
        for (uint32_t hat = 0; hat < 4; ++hat)
            stick.mHats[hat] = static_cast<uint32_t>((round + hat) % 8) * 4500;
        for (uint32_t button = 0; button < 32; ++button)
            stick.mButtons[button] = ((round >> (button % 8)) & 1) ? 128 : 0;
    }

    NullInputWindow window;
    FakePadBackend* fake;
    std::unique_ptr<WindowsInputManager> manager;
};

void BindEverySlot(InputMapping& mapping, bool joystick)
{
    for (uint32_t slot = 0; slot < InputMapping::NumSlots; ++slot)
    {
        if (slot % 3 == 0)
            mapping.SetInput(slot, new AxisInput(slot % 6, slot % 2));
        else if (joystick && slot % 3 == 1)
            mapping.SetInput(slot, new PovInput(slot % 4, 1u << (slot % 4)));
        else
            mapping.SetInput(slot, new DigitalInput(joystick ? slot % 32 : 1u << (slot % 16)));
    }
    for (uint32_t pair = 0; pair < InputMapping::NumPairs; ++pair)
    {
        mapping.SetPairMember(pair, 0, new AxisInput(pair, 0));
        mapping.SetPairMember(pair, 1, new AxisInput(pair, 1));
    }
}

void MeasureFrames(benchmark::State& state, uint32_t id)
{
    Rig rig;
    InputDevice& device = *rig.manager->GetDevice(id);
    InputMapping full;
    BindEverySlot(full, id == 5);
    const auto measure = [&](const InputMapping& mapping, int64_t first, int64_t rounds) {
        device.SetMapping(mapping);
        double seconds = 0.0;
        for (int64_t i = first; i < first + rounds; ++i)
        {
            rig.Move(i);
            InputFrame frame;
            const Clock::time_point start = Clock::now();
            device.GetFrame(true, frame);
            seconds += Seconds(start);
            benchmark::DoNotOptimize(frame);
        }
        return seconds;
    };
    double bound = 0.0;
    int64_t rounds = 0;
    for (auto _ : state)
    {
        bound += measure(full, rounds, 100);
        rounds += 100;
    }
    const double empty = measure(InputMapping(), 0, rounds);
    state.counters["ns_full_mapping"] = 1e9 * bound / static_cast<double>(rounds);
    state.counters["ns_empty_mapping"] = 1e9 * empty / static_cast<double>(rounds);
    state.counters["full_over_empty"] = bound / empty;
}

void BM_PadFrame(benchmark::State& state)
{
    MeasureFrames(state, 1);
}
BENCHMARK(BM_PadFrame)->Iterations(2000);

void BM_JoystickFrame(benchmark::State& state)
{
    MeasureFrames(state, 5);
}
BENCHMARK(BM_JoystickFrame)->Iterations(2000);

void BM_LoadControlsVersion3(benchmark::State& state)
{
    Rig rig;
    InputDevice& keyboard = *rig.manager->GetDevice(0);
    // A mapping of keys only: every record is three words, so the version-3
    // form is the version-5 one without its last two slot records.
    InputMapping keys;
    for (uint32_t slot = 0; slot < InputMapping::NumSlots; ++slot)
        keys.SetInput(slot, new DigitalInput(65 + slot % 26));
    std::vector<uint8_t> current;
    VectorWriter writer(current);
    writer.WriteU32(Input::SavedControlsVersion);
    keys.Write(writer);
    std::vector<uint8_t> old = current;
    old[4] = 3;
    old.erase(old.begin() + 8 + 64 * 12, old.begin() + 8 + 66 * 12);
    const std::string textOld = Base64Encode(old.data(), old.size());
    const std::string textCurrent = Base64Encode(current.data(), current.size());
    const uint32_t key = keyboard.GetNameHash();
    double upgraded = 0.0;
    int64_t rounds = 0;
    for (auto _ : state)
    {
        const Clock::time_point start = Clock::now();
        if (!Input::LoadSavedControls(*rig.manager, key, textOld, true))
        {
            state.SkipWithError("the version-3 text did not load");
            return;
        }
        upgraded += Seconds(start);
        ++rounds;
    }
    double direct = 0.0;
    for (int64_t i = 0; i < rounds; ++i)
    {
        const Clock::time_point start = Clock::now();
        Input::LoadSavedControls(*rig.manager, key, textCurrent, true);
        direct += Seconds(start);
    }
    state.counters["us_version3"] = 1e6 * upgraded / static_cast<double>(rounds);
    state.counters["us_version5"] = 1e6 * direct / static_cast<double>(rounds);
    state.counters["version3_over_version5"] = upgraded / direct;
}
BENCHMARK(BM_LoadControlsVersion3)->Iterations(2000);
} // namespace

BENCHMARK_MAIN();
