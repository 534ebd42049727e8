// The broadcasting manager's per-frame update, beside a baseline measured in
// the same run.
//
// BM_BroadcastUpdate: one frame of a manager in "Ready To Stream" over the
// local streaming service with chat connected and one chat line appended to
// the chat file every frame (the pumps, reading the new line, one chat event
// dispatched to a listener), beside the same append and the update of a
// manager that is not enabled (the service never started). Times are per
// frame; the goal is under 50 us a frame.

#include "benchsupport.h"

#include "gamelib/broadcastmanager.h"
#include "streamlib/local/localstreamservice.h"
#include "support/tempfolder.h"
#include "systemlib/eventdispatcher.h"
#include "systemlib/settings.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace
{
class CountingListener : public EventListener
{
public:
    bool OnEvent(const GameEvent&) override
    {
        ++mEvents;
        return true;
    }
    uint64_t mEvents = 0;
};

void BM_BroadcastUpdate(benchmark::State& state)
{
    TempFolder folder;
    const std::string platform = folder / "platform";
    Settings settings;
    sSettings = &settings;
    EventDispatcher events;
    CountingListener listener;
    events.AddListener(&listener, DISPLAY_EVENT_CHAT);

    LocalStreamService service(platform, "machine");
    cBroadcastManager ready(service, &settings);
    ready.SetEventDispatcher(&events);
    ready.SetBroadcastingEnabled(true);
    ready.Login("machine", "");
    for (int i = 0; i < 8 && ready.GetStreamingState() != cBroadcastManager::STATE_READY; ++i)
        ready.Update();
    const char* token = settings.GetValue("broadcasting", "auth_token", SETTINGS_FILE_USER);
    if (ready.GetStreamingState() != cBroadcastManager::STATE_READY || !token ||
        service.ConnectChat("machine", token, ready.GetChatCallbacks()) != STREAM_OK)
    {
        state.SkipWithError("the manager did not reach Ready To Stream");
        return;
    }
    LocalStreamService idleService(folder / "idle", "machine");
    cBroadcastManager idle(idleService, nullptr);
    idle.SetEventDispatcher(&events);

    FILE* chat = fopen((platform + "/broadcast_chat.txt").c_str(), "ab");
    FILE* idleChat = fopen((folder / "idle_chat.txt").c_str(), "ab");
    const char line[] = "viewer\tnice jump there, well played\n";
    auto frame = [&](FILE* file, cBroadcastManager& manager) {
        fwrite(line, 1, sizeof(line) - 1, file);
        fflush(file);
        manager.Update();
    };
    double engine = 0.0, baseline = 0.0;
    constexpr int kFrames = 200;
    for (auto _ : state)
    {
        engine += bench::Seconds([&] {
            for (int i = 0; i < kFrames; ++i)
                frame(chat, ready);
        });
        baseline += bench::Seconds([&] {
            for (int i = 0; i < kFrames; ++i)
                frame(idleChat, idle);
        });
    }
    fclose(chat);
    fclose(idleChat);
    if (listener.mEvents != static_cast<uint64_t>(state.iterations()) * kFrames)
        state.SkipWithError("a chat line did not arrive");
    bench::Report(state, engine, baseline, static_cast<double>(state.iterations()) * kFrames);
    state.counters["goal_ns"] = 50000.0;
    sSettings = nullptr;
}
BENCHMARK(BM_BroadcastUpdate)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
