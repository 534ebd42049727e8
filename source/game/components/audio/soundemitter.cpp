/*
 * Starts, adjusts and releases sound events for one entity. Each started event's id is held either
 * in mFireAndForget or, under its name's hash, in mNamed, and the component owes the back-end one
 * release for it. PlaySound and PlaySoundWithParams add ids; the kill calls, PostUpdate and the
 * destructor release them. Events() is the gate for all of this: it gives null until
 * OnAddedToEntity has found an event system. StartEvent, SetPosition and StopAndRelease use its
 * result unchecked, so their callers must test it first.
 */
#include "game/components/audio/soundemitter.h"

#include "game/components/componentcontext.h"
#include "simlib/engineservices.h"
#include "simlib/entity.h"
#include "simlib/simhost.h"
#include "soundlib/soundbackend.h"
#include "soundlib/soundsystem.h"
#include "systemlib/hashedstring.h"
#include "systemlib/logger.h"

namespace
{
// Hash 0 stands for "no name": PlaySound never files an event under it, so looking up an empty
// name in mNamed finds nothing.
uint32_t NameHash(const std::string& name)
{
    return name.empty() ? 0u : StringHash(name.c_str());
}
} // namespace

::ComponentID cSoundEmitterComponent::ComponentID()
{
    static const ::ComponentID id = MakeComponentID("soundemitter");
    return id;
}

// Named events are stopped and then released; fire-and-forget events are released without a stop
// call.
cSoundEmitterComponent::~cSoundEmitterComponent()
{
    if (mEnabled)
        KillAllSounds();
    if (SoundBackend* events = Events())
    {
        for (SoundEventId event : mFireAndForget)
            events->ReleaseEvent(event);
        for (const auto& [hash, named] : mNamed)
            events->ReleaseEvent(named.mEvent);
    }
}

void cSoundEmitterComponent::OnAddedToEntity()
{
    const EngineServices* services = GetComponentServices(*this);
    mSound = services ? services->sound : nullptr;
    mEnabled = mSound && mSound->HasEventSystem();
}

SoundBackend* cSoundEmitterComponent::Events() const
{
    return mEnabled && mSound ? &mSound->GetEventSystem() : nullptr;
}

// Without an entity or a simulation the answer is false, so the calls that ask go ahead.
bool cSoundEmitterComponent::IsGamePausedSilent() const
{
    const Entity* entity = GetEntity();
    return entity && entity->GetSim() && entity->GetSim()->GetGameState() == 2;
}

void cSoundEmitterComponent::SetPosition(SoundEventId event)
{
    // The conditional yields a temporary, and binding it to the reference keeps it alive to the
    // end of the function.
    const Vector3& p = GetEntity() ? GetEntity()->GetPosition() : Vector3(0.0f, 0.0f, 0.0f);
    const float position[3] = {p.x, p.y, p.z};
    Events()->SetEventPosition(event, position);
}

SoundEventId cSoundEmitterComponent::StartEvent(const std::string& path, float volume,
                                                const std::map<std::string, float>* parameters)
{
    SoundBackend* events = Events();
    SoundEventId event = 0;
    const SoundResult result = events->GetEvent(path.c_str(), event);
    if (result != SOUND_OK)
    {
        LogMessage(LOG_WARNING, LOG_SOUND, "Sound Error: Can't play event %s: %s", path.c_str(),
                   SoundErrorString(result));
        return 0;
    }
    // A successful result can still come with a zero id; that counts as no event and is not
    // logged.
    if (!event)
        return 0;
    // Position, volume and parameters are set before the start, so the event begins with them in
    // place. A parameter the event does not have is skipped silently and the rest still apply.
    SetPosition(event);
    events->SetEventVolume(event, volume * mVolumeMultiplier);
    if (parameters)
        for (const auto& [name, value] : *parameters)
        {
            SoundParameterId parameter = 0;
            if (events->GetEventParameter(event, name.c_str(), parameter) == SOUND_OK && parameter)
                events->SetEventParameter(event, parameter, value);
        }
    events->StartEvent(event);
    return event;
}

void cSoundEmitterComponent::PlaySound(const std::string& name, const std::string& path, float volume)
{
    if (!Events() || mMuted || IsGamePausedSilent())
        return;
    const uint32_t hash = NameHash(name);
    // Refusing a repeated name before an event is made matters: overwriting the entry would lose
    // the first id, and it would never be released. A name stays taken until it is killed or
    // PostUpdate finds its event finished, so replaying it earlier is refused even if the sound
    // has just ended.
    if (hash != 0 && mNamed.count(hash))
    {
        LogMessage(LOG_INFO, LOG_GENERAL, "cSoundEmitterComponent::PlaySound() already playing sound named [%s]",
                   name.c_str());
        return;
    }
    const SoundEventId event = StartEvent(mSound->GetSoundAlias(path), volume, nullptr);
    if (!event)
        return;
    // NamedEvent keeps the volume as asked for, without the multiplier, so that it can be scaled
    // again later.
    if (hash == 0)
        mFireAndForget.push_back(event);
    else
        mNamed[hash] = NamedEvent{event, volume};
}

// Unlike PlaySound, this passes the path on without an alias lookup and does not test the game
// state.
void cSoundEmitterComponent::PlaySoundWithParams(const std::string& path,
                                                 const std::map<std::string, float>& parameters, float volume)
{
    if (!Events() || mMuted)
        return;
    if (const SoundEventId event = StartEvent(path, volume, &parameters))
        mFireAndForget.push_back(event);
}

// The id stays in mNamed after this, so the caller must drop the entry or it would be released a
// second time.
void cSoundEmitterComponent::StopAndRelease(SoundEventId event)
{
    SoundBackend* events = Events();
    events->StopEvent(event, false);
    events->ReleaseEvent(event);
}

void cSoundEmitterComponent::KillSound(const std::string& name)
{
    if (!Events())
        return;
    auto it = mNamed.find(NameHash(name));
    if (it == mNamed.end())
        return;
    StopAndRelease(it->second.mEvent);
    mNamed.erase(it);
}

// Only named events are stopped; fire-and-forget events play on until PostUpdate finds them
// finished.
void cSoundEmitterComponent::KillAllSounds()
{
    if (!Events())
        return;
    for (const auto& [hash, named] : mNamed)
        StopAndRelease(named.mEvent);
    mNamed.clear();
}

bool cSoundEmitterComponent::PlayingSound(const std::string& name) const
{
    return Events() && mNamed.count(NameHash(name)) != 0;
}

void cSoundEmitterComponent::SetVolume(const std::string& name, float volume)
{
    if (!Events() || IsGamePausedSilent())
        return;
    auto it = mNamed.find(NameHash(name));
    if (it == mNamed.end())
    {
        LogMessage(LOG_ERROR, LOG_SOUND, "Sound Error: Can't find named sound %s", name.c_str());
        return;
    }
    it->second.mVolume = volume;
    Events()->SetEventVolume(it->second.mEvent, volume * mVolumeMultiplier);
}

void cSoundEmitterComponent::SetParameter(const std::string& name, const std::string& parameter, float value)
{
    if (!Events() || IsGamePausedSilent())
        return;
    auto it = mNamed.find(NameHash(name));
    if (it == mNamed.end())
        return;
    SoundParameterId id = 0;
    if (Events()->GetEventParameter(it->second.mEvent, parameter.c_str(), id) == SOUND_OK && id)
        Events()->SetEventParameter(it->second.mEvent, id, value);
}

// Scaling starts from each stored volume, so repeated calls do not compound: a sound asked for at
// 0.8 goes to 0.4 with multiplier 0.5 and back to 0.8 with 1.0. Fire-and-forget events keep the
// volume they started with.
void cSoundEmitterComponent::OverrideVolumeMultiplier(float multiplier)
{
    if (!Events())
        return;
    mVolumeMultiplier = multiplier;
    for (const auto& [hash, named] : mNamed)
        Events()->SetEventVolume(named.mEvent, named.mVolume * multiplier);
}

void cSoundEmitterComponent::SetMute(bool mute)
{
    if (!Events())
        return;
    if (mute)
    {
        KillAllSounds();
        mMuted = true;
        return;
    }
    for (const auto& [hash, named] : mNamed)
        Events()->StartEvent(named.mEvent);
    mMuted = false;
}

void cSoundEmitterComponent::PostUpdate()
{
    SoundBackend* events = Events();
    if (!events || (mFireAndForget.empty() && mNamed.empty()))
        return;
    const Vector3& p = GetEntity() ? GetEntity()->GetPosition() : Vector3(0.0f, 0.0f, 0.0f);
    const float position[3] = {p.x, p.y, p.z};
    // Finished fire-and-forget events are released and the rest close up in order.
    size_t kept = 0;
    for (SoundEventId event : mFireAndForget)
    {
        uint32_t state = 0;
        // A failed state query counts as finished, so an id the back-end rejects is not kept for
        // ever. Named events below are tested for SOUND_EVENT_PLAYING instead of active channels.
        if (events->GetEventState(event, state) == SOUND_OK && (state & SOUND_EVENT_CHANNELS_ACTIVE))
        {
            events->SetEventPosition(event, position);
            mFireAndForget[kept++] = event;
        }
        else
        {
            events->ReleaseEvent(event);
        }
    }
    // With events 7, 8, 9 and 8 finished, 9 has moved into the second slot, kept is 2 and the list
    // becomes 7, 9.
    mFireAndForget.resize(kept);
    for (auto it = mNamed.begin(); it != mNamed.end();)
    {
        uint32_t state = 0;
        if (events->GetEventState(it->second.mEvent, state) == SOUND_OK && (state & SOUND_EVENT_PLAYING))
        {
            events->SetEventPosition(it->second.mEvent, position);
            ++it;
        }
        else
        {
            events->ReleaseEvent(it->second.mEvent);
            // erase returns the next entry, so the loop advances without touching the removed one.
            it = mNamed.erase(it);
        }
    }
}
