#pragma once

// What the simulation needs of the game object that owns it. The game object
// implements it; tests drive the simulation with a small owner of their own.

#include <cstdint>

class AnimManager;
class cBroadcastManager;
class EnvelopeTable;
class EventDispatcher;
class FileResourceManager;
class HashedString;
class SceneNode;
class TextureBank;
struct ScriptHostSettings;

class SimOwner
{
public:
    virtual ~SimOwner() = default;

    // 0 running, 1 paused, 2 edit, 3 not started yet.
    virtual uint32_t GetState() const = 0;
    // Netbook mode: at most 2 ticks per frame instead of 4.
    virtual bool IsNetbookMode() const = 0;
    // The debug camera's view replaces the main camera's while set.
    virtual bool IsDebugCameraEnabled() const = 0;
    // The debug text and the debug drawing of entities run while set.
    virtual bool IsDebugRenderEnabled() const = 0;
    // How a new script state is shaped (collector mode, RUN_GLOBAL_INIT...).
    virtual ScriptHostSettings GetScriptHostSettings() const = 0;
    // The game-event dispatcher, or null.
    virtual EventDispatcher* GetGameEventDispatcher() = 0;
    // The display-event dispatcher (full screen, bloom, distortion), or null.
    virtual EventDispatcher* GetDisplayEventDispatcher() { return nullptr; }
    // The world and UI scene roots, null without a scene.
    virtual SceneNode* GetWorldRoot() = 0;
    virtual SceneNode* GetUIRoot() = 0;
    // A node for an entity, of the kind the roots are made of; null leaves
    // the Sim to make a null node.
    virtual SceneNode* CreateSceneNode(const HashedString& name) { return nullptr; }
    // The game's table of envelopes, null when there is none.
    virtual EnvelopeTable* GetEnvelopeTable() { return nullptr; }
    // The game's animation manager, null when there is none (no renderer).
    virtual AnimManager* GetAnimManager() { return nullptr; }
    // The game's manager of raw data files, null when there is none.
    virtual FileResourceManager* GetFileResourceManager() { return nullptr; }
    // The game's broadcasting manager, null when there is none.
    virtual cBroadcastManager* GetBroadcastManager() { return nullptr; }
    // The game's splat texture bank (prefab assets "SPLATS"), null when
    // there is none (no renderer).
    virtual TextureBank* GetSplatTextureBank() { return nullptr; }
};
