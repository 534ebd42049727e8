#pragma once

// Synchronous publish-subscribe by event type number. Dispatchers and
// listeners remember each other, so destroying either side first leaves no
// dangling entry on the other.

#include "systemlib/polymorphicbase.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Event types of the game's game-event dispatcher.
enum GameEventType : uint32_t
{
    GAME_EVENT_MOUSE_MOVE = 0,   // x, y
    GAME_EVENT_KEY = 1,          // key code, down flag
    GAME_EVENT_TEXT = 2,         // text (TextGameEvent)
    GAME_EVENT_MOUSE_BUTTON = 3, // button, down flag, x, y
    GAME_EVENT_PAUSE = 4,        // paused flag
    GAME_EVENT_UI = 5,
    GAME_EVENT_GESTURE = 6, // a number
    GAME_EVENT_FOCUS_LOST = 7,
    GAME_EVENT_FOCUS_GAINED = 8,
};

// Event types of the game's display-event dispatcher.
enum DisplayEventType : uint32_t
{
    DISPLAY_EVENT_FULLSCREEN = 0, // fullscreen flag
    DISPLAY_EVENT_RESIZE = 1,     // width, height
    DISPLAY_EVENT_MOVE = 2,       // x, y
    DISPLAY_EVENT_BLOOM = 3,      // bloom flag
    DISPLAY_EVENT_DISTORTION = 4, // distortion flag
    DISPLAY_EVENT_CHAT = 5,       // sender, message
    DISPLAY_EVENT_QUIT = 6,
};

// The base record of every delivered event; producers derive their payloads.
class GameEvent : public PolymorphicBase
{
public:
    explicit GameEvent(uint32_t type) : mType(type) {}
    uint32_t GetType() const { return mType; }

private:
    uint32_t mType;
};

// An event whose payload is a text.
class TextGameEvent : public GameEvent
{
public:
    TextGameEvent(uint32_t type, std::string text) : GameEvent(type), mText(std::move(text)) {}
    const std::string& GetText() const { return mText; }

private:
    std::string mText;
};

// An event whose payload is one integer (the paused flag, a gesture number).
class ValueGameEvent : public GameEvent
{
public:
    ValueGameEvent(uint32_t type, int32_t value) : GameEvent(type), mValue(value) {}
    int32_t GetValue() const { return mValue; }

private:
    int32_t mValue;
};

// An event whose payload is two integers (a size, a position).
class PairGameEvent : public GameEvent
{
public:
    PairGameEvent(uint32_t type, int32_t first, int32_t second) : GameEvent(type), mFirst(first), mSecond(second) {}
    int32_t GetFirst() const { return mFirst; }
    int32_t GetSecond() const { return mSecond; }

private:
    int32_t mFirst;
    int32_t mSecond;
};

// A key going down (first press or repeat) or up: its key code.
class KeyGameEvent : public GameEvent
{
public:
    KeyGameEvent(uint32_t key, bool down) : GameEvent(GAME_EVENT_KEY), mKey(key), mDown(down) {}
    uint32_t mKey;
    bool mDown;
};

// A mouse button (1000 to 1004) going down or up, at a point with y counted from the bottom.
class MouseButtonGameEvent : public GameEvent
{
public:
    MouseButtonGameEvent(uint32_t button, bool down, float x, float y)
        : GameEvent(GAME_EVENT_MOUSE_BUTTON), mButton(button), mDown(down), mX(x), mY(y)
    {
    }
    uint32_t mButton;
    bool mDown;
    float mX, mY;
};

// The cursor's place, y counted from the bottom.
class MouseMoveGameEvent : public GameEvent
{
public:
    MouseMoveGameEvent(float x, float y) : GameEvent(GAME_EVENT_MOUSE_MOVE), mX(x), mY(y) {}
    float mX, mY;
};

class EventDispatcher;

// Base of every event receiver. Its destructor leaves every dispatcher it joined.
class EventListener
{
public:
    EventListener() = default;
    virtual ~EventListener();
    EventListener(const EventListener&) = delete;
    EventListener& operator=(const EventListener&) = delete;

    // Handles an event; true means handled.
    virtual bool OnEvent(const GameEvent& event) = 0;

    // Counts one more subscription with the dispatcher (called by AddListener).
    void OnSubscribed(EventDispatcher* dispatcher);
    // How many entries of this listener the dispatcher holds.
    uint32_t GetSubscriptionCount(const EventDispatcher* dispatcher) const;

private:
    friend class EventDispatcher;
    std::map<EventDispatcher*, uint32_t> mDispatchers;
};

class EventDispatcher
{
public:
    EventDispatcher() = default;
    ~EventDispatcher();
    EventDispatcher(const EventDispatcher&) = delete;
    EventDispatcher& operator=(const EventDispatcher&) = delete;

    // Appends the listener to the type's listeners (callers subscribe a
    // listener at most once per type).
    void AddListener(EventListener* listener, int32_t type);
    // Removes the listener from every type; emptied types stay known.
    void RemoveListener(EventListener* listener);
    // Delivers the event to the type's listeners as they stood when delivery
    // began, in subscription order; answers whether any of them handled it,
    // false when nobody ever subscribed to the type. A listener destroyed
    // during the delivery is not called afterwards.
    bool Dispatch(const GameEvent& event);

    // The listeners of a type, in order (empty when none).
    std::vector<EventListener*> GetListeners(int32_t type) const;

private:
    friend class EventListener;
    void OnListenerDestroyed(EventListener* listener);

    std::map<int32_t, std::vector<EventListener*>> mListeners;
    // The listener copies of the deliveries in progress (nested dispatches).
    std::vector<std::vector<EventListener*>*> mDeliveries;
};
