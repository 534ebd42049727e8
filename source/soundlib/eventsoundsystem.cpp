/*
 * Runs the first sound back-end that starts, chosen from a list of candidates, and forwards the
 * game's sound requests to it. Until one has started, requests to the back-end are dropped or
 * answered with a failure, and callers asking for the back-end itself get a stand-by object.
 * Projects and filters created in the back-end are also recorded here, so that they can be
 * released through it before it is destroyed. The back-end reads its files through a table of
 * callbacks handed over at start.
 */
#include "soundlib/eventsoundsystem.h"

#include "soundlib/eventsystem.h"
#include "systemlib/logger.h"
#include "systemlib/vornfile.h"

#include <algorithm>
#include <cmath>

namespace
{
// The user data every open file carries, as a check on the callbacks' caller.
void* const kFileMarker = reinterpret_cast<void*>(static_cast<uintptr_t>(0xDEADBEEFu));

// A null name answers OK without touching the outputs. They are filled only after a successful
// open, and the handle then has to come back through CloseFile.
SoundResult OpenFile(const char* name, uint32_t* fileSize, void** handle, void** userData)
{
    if (!name)
        return SOUND_OK;
    if (!fileSize || !handle || !userData)
        return SOUND_ERR_INVALID_PARAM;
    FileHandle* file = FileOpenStream(name, FILE_MODE_BINARY, HashedString("DEV"));
    if (FileGetStatus(file) != FILE_STATUS_READY)
    {
        // The handle of a failed open goes back too, or it would never be freed.
        FileClose(file);
        return SOUND_ERR_FILE_NOT_FOUND;
    }
    *fileSize = FileGetSize(file);
    *handle = file;
    *userData = kFileMarker;
    return SOUND_OK;
}

SoundResult CloseFile(void* handle, void* userData)
{
    if (!handle)
        return SOUND_ERR_INVALID_PARAM;
    FileClose(static_cast<FileHandle*>(handle));
    return SOUND_OK;
}

// Without a place for the byte count, nothing is read and the answer is still OK.
SoundResult ReadFile(void* handle, void* buffer, uint32_t size, uint32_t* bytesRead, void* userData)
{
    if (!handle)
        return SOUND_ERR_INVALID_PARAM;
    if (!bytesRead)
        return SOUND_OK;
    FileHandle* file = static_cast<FileHandle*>(handle);
    FileRead(file, size, buffer);
    // The status is tested before the count is written, so a failed read leaves bytesRead
    // unchanged. On success the count is the file layer's own, not an echo of the requested size.
    if (FileGetStatus(file) != FILE_STATUS_READY)
    {
        LogMessage(LOG_ERROR, LOG_SOUND, "Failed sound_fs_read read failed 0x%p", handle);
        return SOUND_ERR_FILE_BAD;
    }
    *bytesRead = FileGetBytesTransferred(file);
    return SOUND_OK;
}

SoundResult SeekFile(void* handle, uint32_t position, void* userData)
{
    if (!handle)
        return SOUND_ERR_INVALID_PARAM;
    FileSetPosition(static_cast<FileHandle*>(handle), position);
    return SOUND_OK;
}

// Filled by position, so the order here must follow the members of SoundFileCallbacks.
const SoundFileCallbacks kFileCallbacks = {&OpenFile, &CloseFile, &ReadFile, &SeekFile};
} // namespace

const SoundFileCallbacks& EventSoundSystem::GetFileCallbacks()
{
    return kFileCallbacks;
}

EventSoundSystem::EventSoundSystem(std::vector<std::unique_ptr<SoundBackend>> candidates)
    : mCandidates(std::move(candidates))
{
}

// Filters and projects are released through the back-end, so it goes last. UnloadProject erases
// the entry it is given, which is what ends the loop. With no back-end there is nothing to
// release, because filters and projects are only created while one is running.
EventSoundSystem::~EventSoundSystem()
{
    if (mSystem)
    {
        ClearAllDSP();
        while (!mProjects.empty())
            UnloadProject(mProjects.back().get());
        mSystem.reset();
    }
}

// Turns a result into a bool and logs failures. Lookups that may well miss, such as FindCategory,
// are compared with SOUND_OK directly so that a miss stays out of the log.
bool EventSoundSystem::Check(SoundResult result)
{
    if (result == SOUND_OK)
        return true;
    LogMessage(LOG_ERROR, LOG_SOUND, "Sound Error: %s", SoundErrorString(result));
    return false;
}

// Gives a usable reference even before Initialize succeeds. The cast brings both arms of the
// conditional to the same type.
SoundBackend& EventSoundSystem::GetEventSystem()
{
    return mSystem ? *mSystem : static_cast<SoundBackend&>(mNone);
}

// Once a back-end is running, another call only stores the path and answers true.
bool EventSoundSystem::Initialize(const char* mediaPath)
{
    mMediaPath.assign(mediaPath ? mediaPath : "");
    if (mMediaPath.size() > kMediaPathLength)
        mMediaPath.resize(kMediaPathLength);
    if (mSystem)
        return true;
    // The list is moved out, so the candidates not chosen are destroyed on return. If none starts,
    // a later call finds an empty list and answers false. The entries must not be null.
    std::vector<std::unique_ptr<SoundBackend>> candidates = std::move(mCandidates);
    for (std::unique_ptr<SoundBackend>& candidate : candidates)
    {
        LogMessage(LOG_INFO, LOG_SOUND, "SOUND VERSION: %08x (%08x)", candidate->GetVersion(), EventSystem::kVersion);
        SoundConfig config;
        config.mMediaPath = mMediaPath;
        config.mFiles = kFileCallbacks;
        if (Check(candidate->Start(config)))
        {
            LogMessage(LOG_INFO, LOG_SOUND, "Sound back-end: %s", candidate->GetName());
            mSystem = std::move(candidate);
            return true;
        }
        // A back-end that did not come up is released before the next is tried.
        candidate.reset();
    }
    return false;
}

void EventSoundSystem::Update()
{
    if (!mSystem)
        return;
    if (!Check(mSystem->Update()))
        LogMessage(LOG_WARNING, LOG_SOUND, "==== ERROR UPDATING THE SOUND SYSTEM ====");
}

// The returned pointer is owned by mProjects and stays valid while other projects are loaded,
// since the vector holds pointers to separately allocated objects. It ends with UnloadProject.
// Null means no back-end, no path, an unreadable file or data the back-end refused.
SoundProject* EventSoundSystem::LoadProject(const char* path)
{
    if (!mSystem || !path)
        return nullptr;
    FileHandle* file = FileOpen(path, FILE_MODE_BINARY);
    SoundProject* project = nullptr;
    if (FileGetStatus(file) != FILE_STATUS_READY)
        LogMessage(LOG_ERROR, LOG_SOUND, "--- ERROR LOADING %s", path);
    else
    {
        SoundProjectId id = 0;
        if (Check(mSystem->LoadProject(FileGetData(file), FileGetSize(file), id)))
        {
            mProjects.push_back(std::make_unique<SoundProject>(id));
            project = mProjects.back().get();
        }
    }
    // Reached after a failed open too, so the handle is given back on both paths.
    FileClose(file);
    return project;
}

// The pointer is only compared, not followed, so null or an already unloaded project does nothing.
void EventSoundSystem::UnloadProject(SoundProject* project)
{
    auto it = std::find_if(mProjects.begin(), mProjects.end(),
                           [project](const std::unique_ptr<SoundProject>& p) { return p.get() == project; });
    if (it == mProjects.end())
        return;
    // The id lives in the object that the erase below destroys, so the release comes first.
    if (mSystem)
        mSystem->ReleaseProject((*it)->GetId());
    mProjects.erase(it);
}

void EventSoundSystem::StopAllEvents()
{
    if (!mSystem)
        return;
    // Asks the back-end for its projects instead of walking mProjects, so any loaded directly
    // through GetEventSystem are stopped as well.
    const uint32_t count = mSystem->GetProjectCount();
    for (uint32_t i = 0; i < count; ++i)
        mSystem->StopProjectEvents(mSystem->GetProject(i), true);
}

// Needs a running back-end, which both callers check. It leaves mFilters alone, so the caller has
// to drop the entry afterwards.
void EventSoundSystem::RemoveFilter(SoundFilterId filter)
{
    // Out of its category's mix before it goes, so no mix keeps a freed filter.
    mSystem->DetachFilter(filter);
    mSystem->ReleaseFilter(filter);
}

void EventSoundSystem::ClearAllDSP()
{
    if (!mSystem)
        return;
    for (const auto& entry : mFilters)
        RemoveFilter(entry.second);
    mFilters.clear();
}

void EventSoundSystem::ClearDSP(const char* category)
{
    if (!mSystem || !category)
        return;
    // These must match the suffixes the two setters pass. For "music" the keys are those of
    // "music_high" and "music_low"; a suffix missing here would leave its filter running.
    for (const char* suffix : {"_high", "_low"})
    {
        auto it = mFilters.find(HashedString(std::string(category) + suffix));
        if (it == mFilters.end())
            continue;
        RemoveFilter(it->second);
        mFilters.erase(it);
    }
}

// Keeps at most one filter per category and suffix: the first call creates it, and later ones only
// move its cutoff. A cutoff that is not finite is ignored and the current one stays.
void EventSoundSystem::SetFilter(const char* category, float cutoff, const char* suffix, SoundFilterType type)
{
    if (!mSystem || !category || !std::isfinite(cutoff))
        return;
    const HashedString key(std::string(category) + suffix);
    auto it = mFilters.find(key);
    if (it != mFilters.end())
    {
        mSystem->SetFilterCutoff(it->second, cutoff);
        return;
    }
    SoundFilterId filter = 0;
    if (!Check(mSystem->CreateFilter(type, filter)))
        return;
    SoundCategoryId found = 0;
    if (mSystem->FindCategory(category, found) == SOUND_OK)
        mSystem->AttachFilter(filter, found);
    mSystem->SetFilterCutoff(filter, cutoff);
    // Kept also when there is no such category: ClearDSP still releases it.
    mFilters[key] = filter;
}

void EventSoundSystem::SetLowPassFilter(const char* category, float cutoff)
{
    SetFilter(category, cutoff, "_low", SOUND_FILTER_LOWPASS);
}

void EventSoundSystem::SetHighPassFilter(const char* category, float cutoff)
{
    SetFilter(category, cutoff, "_high", SOUND_FILTER_HIGHPASS);
}

bool EventSoundSystem::SetCategoryVolume(const char* category, float volume)
{
    SoundCategoryId found = 0;
    // The cheap tests come first because FindCategory needs both a back-end and a name; it fills
    // in the id used below.
    if (!mSystem || !category || !std::isfinite(volume) || mSystem->FindCategory(category, found) != SOUND_OK)
        return false;
    return mSystem->SetCategoryVolume(found, volume) == SOUND_OK;
}

// When there is no back-end, name or matching category, volume is left as the caller had it.
bool EventSoundSystem::GetCategoryVolume(const char* category, float& volume)
{
    SoundCategoryId found = 0;
    if (!mSystem || !category || mSystem->FindCategory(category, found) != SOUND_OK)
        return false;
    return mSystem->GetCategoryVolume(found, volume) == SOUND_OK;
}

// An unknown preset leaves the current reverb in place.
void EventSoundSystem::SetReverbPreset(const char* preset)
{
    SoundReverb reverb;
    if (mSystem && preset && mSystem->FindReverbPreset(preset, reverb) == SOUND_OK)
        mSystem->SetReverb(reverb);
}

void EventSoundSystem::TurnOffReverb()
{
    if (mSystem)
        mSystem->SetReverb(kSoundReverbOff);
}

// Aliases are kept here and need no back-end. Setting a name again replaces its alias.
void EventSoundSystem::SetSoundAlias(const std::string& name, const std::string& alias)
{
    mAliases[name] = alias;
}

// Follows one step only: with a to b and b to c, asking for a gives b. A name without an alias
// comes back unchanged.
std::string EventSoundSystem::GetSoundAlias(const std::string& name) const
{
    auto it = mAliases.find(name);
    return it == mAliases.end() ? name : it->second;
}

void EventSoundSystem::SetListener(float px, float py, float pz, float fx, float fy, float fz, float ux, float uy,
                                   float uz)
{
    if (!mSystem)
        return;
    // The event system refuses values that are not finite and zero vectors,
    // keeping the last listener.
    const float position[3] = {px, py, pz}, forward[3] = {fx, fy, fz}, up[3] = {ux, uy, uz};
    mSystem->SetListener(position, forward, up);
}
