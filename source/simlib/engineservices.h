#pragma once

// The one set of services of the process. The application builds each of
// them once, in start-up order (a real back-end or the null one, never a
// null pointer), hands the set to the game object, which hands it to the
// simulation, through which the script classes reach it; the application
// deletes them again in reverse order once the game object is gone. Nothing
// below the application reaches a service any other way.

#include <string>

class BugReporter;
class DistributionPlatform;
class GameService;
class HttpClient;
namespace Input
{
class IInputManager;
}
class LuaQueryCallbacks;
class MetricsClient;
class ModWorkshop;
class MOTDManager;
class PersistentStorage;
class Settings;
class RenderServices;
class ScriptServices;
class SoundSystem;
class StreamService;
class SystemService;
class WorldGenerator;

struct EngineServices
{
    // The online side: the HTTP client, the script query registry over it,
    // the metrics client, the workshop, the message of the day, bug reports.
    HttpClient* http = nullptr;
    LuaQueryCallbacks* queries = nullptr;
    MetricsClient* metrics = nullptr;
    ModWorkshop* workshop = nullptr;
    MOTDManager* motd = nullptr;
    BugReporter* bugReporter = nullptr;
    // The platform: the signed-in user, statistics and installed content;
    // and for the script host the browser, user id and crash-report address.
    DistributionPlatform* platform = nullptr;
    ScriptServices* scriptServices = nullptr;
    // The user's and the agreements' settings documents, the system and
    // game services and the save storage.
    Settings* settings = nullptr;
    SystemService* systemService = nullptr;
    GameService* gameService = nullptr;
    PersistentStorage* storage = nullptr;
    // The devices: renderer and window, input (the manager; the game's
    // input handler lives in the product simulation), sound.
    RenderServices* render = nullptr;
    Input::IInputManager* inputManager = nullptr;
    SoundSystem* sound = nullptr;
    // The streaming service the game's broadcasting manager talks to.
    StreamService* stream = nullptr;
    // World generation: starts the generation jobs of Sim.GenerateNewWorld.
    WorldGenerator* worldGenerator = nullptr;

    // Not a service: the hardware survey's JSON text, kept by the
    // application for the run; null when there is none.
    const std::string* hardwareStats = nullptr;

    // Every service is set.
    bool IsComplete() const
    {
        return http && queries && metrics && workshop && motd && bugReporter && platform && scriptServices &&
               settings && systemService && gameService && storage && render && inputManager && sound && stream &&
               worldGenerator;
    }
};
