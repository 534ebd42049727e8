/*
 * Keeps the state of sounds, mixes and streams, checks what callers pass in, and tells the output
 * about changes through hooks such as OnEventStarted and OnCategoryChanged. Start has to succeed
 * first; LoadProject then fills the categories and event definitions, GetEvent makes an instance
 * of a definition, StartEvent plays it, and Update ends it when its time is up. Projects,
 * instances, filters and streams live in pools and are reached by handle, with zero for none,
 * while categories and parameters are named by index plus one. Streams run beside the events and
 * need no project.
 */
#include "soundlib/eventsystem.h"

#include "systemlib/logger.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <limits>

namespace
{
// Caps the instances GetEvent can hand out at one time. Stopped instances count too, until
// ReleaseEvent or ReleaseProject removes them.
constexpr uint32_t kMaxEventInstances = 1024;

// A handle as the call log shows it: slot/generation.
struct HandleText
{
    // The low 16 bits are the slot and the high 16 bits the generation, so 0x00020005 prints as
    // 5/2. The text lives inside the object, so a temporary HandleText is good only within the
    // Record call that it is written in.
    explicit HandleText(uint32_t handle) { snprintf(mText, sizeof(mText), "%u/%u", handle & 0xFFFF, handle >> 16); }
    const char* c_str() const { return mText; }
    char mText[24];
};

// A null pointer counts as not finite, so callers need no null test of their own before they read
// the three values.
bool IsFinite3(const float v[3])
{
    return v && std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// Finite input can still give infinity, because a component near 1e20 overflows a float when
// squared. SetListener tests the result for that reason.
float Length3(const float v[3])
{
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

const char* FilterName(SoundFilterType type)
{
    return type == SOUND_FILTER_LOWPASS ? "lowpass" : "highpass";
}
} // namespace

// The switch has no default, so a value outside the listed codes falls through to the last return
// and the caller still gets a printable string.
const char* SoundErrorString(SoundResult result)
{
    switch (result)
    {
    case SOUND_OK:
        return "No errors.";
    case SOUND_ERR_UNINITIALIZED:
        return "The event system is not running.";
    case SOUND_ERR_INVALID_PARAM:
        return "An invalid parameter was passed.";
    case SOUND_ERR_INVALID_HANDLE:
        return "An invalid object handle was used.";
    case SOUND_ERR_EVENT_NOT_FOUND:
        return "The requested event could not be found.";
    case SOUND_ERR_NOT_FOUND:
        return "The requested name could not be found.";
    case SOUND_ERR_FILE_NOT_FOUND:
        return "File not found.";
    case SOUND_ERR_FILE_BAD:
        return "Error loading file.";
    case SOUND_ERR_FORMAT:
        return "Unsupported or damaged file format.";
    case SOUND_ERR_TOO_MANY:
        return "A fixed limit of the event system was reached.";
    case SOUND_ERR_OUTPUT:
        return "The sound output could not be started.";
    case SOUND_ERR_BUSY:
        return "The stream is already playing.";
    }
    return "Unknown error.";
}

EventSystem::EventSystem() : mEvents(kMaxEventInstances) {}

EventSystem::~EventSystem()
{
    ShutdownEvents();
}

// Formats nothing while mLogsCalls is off. A line longer than 1023 characters, for example one
// with a very long path, is cut by vsnprintf and does not overrun the buffer.
void EventSystem::Record(const char* format, ...)
{
    if (!mLogsCalls)
        return;
    char line[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    LogCall(line);
}

// Streams are stopped before their pool is replaced, which destroys them. Projects then go newest
// first, each taking its own instances along, and the last pass stops whatever is still playing.
// The flag makes a second call do nothing, so the destructor can follow an earlier shutdown.
void EventSystem::ShutdownEvents()
{
    if (mShutDown)
        return;
    mShutDown = true;
    mStreams.ForEach([](SoundStreamId, std::unique_ptr<UserStream>& stream) { stream->Stop(); });
    mStreams = HandlePool<std::unique_ptr<UserStream>>(kMaxStreams);
    while (!mProjectOrder.empty())
        ReleaseProject(mProjectOrder.back());
    mEvents.ForEach([this](SoundEventId, EventInstance& event) { StopInstance(event); });
}

SoundResult EventSystem::Start(const SoundConfig& config)
{
    Record("Start rate=%u format=%u speakers=%u inputs=%u resampler=%u voices=%u channels=%u media=%s "
           "streambuffer=%u block=%u",
           config.mSampleRate, config.mFormat, config.mOutputChannels, config.mMaxInputChannels, config.mResampler,
           config.mSoftwareChannels, config.mMaxChannels, config.mMediaPath.c_str(), config.mStreamBufferBytes,
           config.mFileBlockAlign);
    // A second Start reports success but keeps the running configuration; the new one is only
    // logged.
    if (mStarted)
        return SOUND_OK;
    const SoundFileCallbacks& files = config.mFiles;
    if (config.mSampleRate < audioclip::kMinRate || config.mSampleRate > audioclip::kMaxRate ||
        config.mFormat != SOUND_FORMAT_PCM16 || config.mOutputChannels != 2 || config.mSoftwareChannels == 0 ||
        config.mSoftwareChannels > 64 || config.mMaxChannels == 0 || config.mFileBlockAlign == 0 || !files.mOpen ||
        !files.mClose || !files.mRead)
        return SOUND_ERR_INVALID_PARAM;
    // The configuration is stored before the output starts, but mStarted is set only after
    // StartOutput succeeds. After a failure the other calls still report that the system is not
    // running, and Start may be tried again.
    mConfig = config;
    const SoundResult result = StartOutput(config);
    if (result != SOUND_OK)
        return result;
    mStarted = true;
    // The master category has to be the first entry: LoadProject sends events with an unknown
    // category to index 0. Callers see it as category id 1.
    Category master;
    master.mName = "master";
    mCategories.push_back(master);
    OnCategoryChanged(0);
    return SOUND_OK;
}

SoundResult EventSystem::Update()
{
    Record("Update");
    if (!mStarted)
        return SOUND_ERR_UNINITIALIZED;
    const double now = Now();
    // An instance that has run out is stopped but stays in the pool, so its handle remains valid
    // and StartEvent can play it again. Looping events have an infinite end time and never pass
    // this test.
    mEvents.ForEach([&](SoundEventId id, EventInstance& event) {
        if (event.mPlaying && now >= event.mEnd)
        {
            StopInstance(event);
            Record("EventEnded %s", HandleText(id).c_str());
        }
    });
    OnUpdated();
    return SOUND_OK;
}

// Reads a whole file through the callbacks given to Start. Once mOpen has succeeded, every path
// goes through mClose, and on failure the buffer is emptied so that no partial data gets out. A
// file of size zero is read successfully as an empty buffer, which leaves the verdict to the
// decoder.
SoundResult EventSystem::ReadAudio(const std::string& name, std::vector<uint8_t>& bytes)
{
    const SoundFileCallbacks& files = mConfig.mFiles;
    uint32_t size = 0;
    void* handle = nullptr;
    void* user = nullptr;
    SoundResult result = files.mOpen(name.c_str(), &size, &handle, &user);
    if (result != SOUND_OK)
        return result;
    // The size comes from the file layer; it is checked before anything is allocated.
    if (size > audioclip::kMaxFileBytes)
        result = SOUND_ERR_FORMAT;
    else
    {
        bytes.resize(size);
        uint32_t total = 0;
        while (total < size && result == SOUND_OK)
        {
            // No request is larger than the block size, and the last one shrinks to what is left.
            // With a block of 4096 and a file of 10000 bytes the requests are 4096, 4096 and 1808.
            const uint32_t ask = std::min(mConfig.mFileBlockAlign, size - total);
            uint32_t got = 0;
            result = files.mRead(handle, bytes.data() + total, ask, &got, user);
            if (result == SOUND_OK && (got == 0 || got > ask))
                result = SOUND_ERR_FILE_BAD; // shorter than the file layer said
            total += got;
        }
    }
    files.mClose(handle, user);
    if (result != SOUND_OK)
        bytes.clear();
    return result;
}

// Parsing and the limit checks come before any change to the categories or projects, so a refused
// project leaves both as they were. After that point a bad audio file costs only the events that
// use it, and the load still succeeds.
SoundResult EventSystem::LoadProject(const void* data, uint32_t size, SoundProjectId& project)
{
    project = 0;
    Record("LoadProject bytes=%u", size);
    if (!mStarted)
        return SOUND_ERR_UNINITIALIZED;
    if (!data)
        return SOUND_ERR_INVALID_PARAM;
    // Runs before the manifest is parsed, so the hook also sees the bytes of a project that is
    // then refused.
    OnProjectBytes(data, size);
    SoundManifest manifest;
    std::string error;
    if (!ReadSoundManifest(static_cast<const char*>(data), size, manifest, error))
    {
        LogMessage(LOG_ERROR, LOG_SOUND, "Sound project refused: %s", error.c_str());
        return SOUND_ERR_FORMAT;
    }
    for (const std::string& warning : manifest.mWarnings)
        LogMessage(LOG_WARNING, LOG_SOUND, "Sound project: %s", warning.c_str());
    auto findCategory = [this](const std::string& name) -> int32_t {
        for (size_t i = 0; i < mCategories.size(); ++i)
            if (mCategories[i].mName == name)
                return static_cast<int32_t>(i);
        return -1;
    };
    // Only names not yet known count against the limit. A project with five categories, three of
    // them already loaded, needs room for two.
    size_t added = 0;
    for (const ManifestCategory& c : manifest.mCategories)
        added += findCategory(c.mName) < 0 ? 1 : 0;
    if (mCategories.size() + added > kMaxCategories)
    {
        LogMessage(LOG_ERROR, LOG_SOUND, "Sound project refused: more than %u categories in all", kMaxCategories);
        return SOUND_ERR_TOO_MANY;
    }
    if (mProjectOrder.size() >= kMaxProjects)
        return SOUND_ERR_TOO_MANY;

    // A category that already exists keeps its current volume and parent, whatever this manifest
    // says. The parent is looked up among the categories added so far, so it has to be listed
    // before its children; a name that is not found gives -1.
    for (const ManifestCategory& c : manifest.mCategories)
    {
        if (findCategory(c.mName) >= 0)
            continue; // shared with a project loaded earlier
        Category category;
        category.mName = c.mName;
        category.mParent = findCategory(c.mParent);
        category.mVolume = c.mVolume;
        mCategories.push_back(std::move(category));
        OnCategoryChanged(static_cast<uint32_t>(mCategories.size() - 1));
    }

    auto loaded = std::make_unique<Project>();
    // Each audio file is read and decoded once, however many events play it.
    std::unordered_map<std::string, std::shared_ptr<const AudioClip>> clips;
    for (ManifestEvent& e : manifest.mEvents)
    {
        auto def = std::make_unique<EventDef>();
        if (!e.mAudio.empty())
        {
            const std::string name = mConfig.mMediaPath + e.mAudio;
            auto known = clips.find(name);
            if (known != clips.end())
                def->mClip = known->second;
            else
            {
                std::vector<uint8_t> bytes;
                auto clip = std::make_shared<AudioClip>();
                SoundResult read = ReadAudio(name, bytes);
                if (read == SOUND_OK)
                {
                    OnAudioBytes(name, bytes.data(), bytes.size());
                    if (!DecodeOggVorbis(bytes.data(), bytes.size(), KeepsSamples(), *clip, error))
                        read = SOUND_ERR_FORMAT;
                }
                else
                    error = SoundErrorString(read);
                if (read != SOUND_OK)
                    clip.reset();
                // A failed clip is stored as null, so later events with the same audio neither
                // read the file again nor repeat the refusal message. Each of them still logs that
                // it was left out.
                clips[name] = clip;
                def->mClip = clip;
                if (!clip)
                    LogMessage(LOG_ERROR, LOG_SOUND, "Sound audio %s refused: %s", name.c_str(), error.c_str());
            }
            if (!def->mClip)
            {
                LogMessage(LOG_ERROR, LOG_SOUND, "Sound event %s left out: its audio %s did not load", e.mPath.c_str(),
                           name.c_str());
                continue;
            }
        }
        // An unknown category gives -1, which is raised to 0, the master category.
        def->mCategory = static_cast<uint32_t>(std::max(findCategory(e.mCategory), 0));
        // A positive length in the manifest wins over the length of the clip, which is asked for
        // only when the manifest gives none.
        def->mLength = e.mLength > 0.0f ? e.mLength : def->mClip->GetSeconds();
        // The entry is moved from here on, so everything needed from it has to be read above, and
        // the path is taken from its new home. The path map holds plain pointers to definitions
        // owned by mEvents; these stay valid as that vector grows, because each definition has its
        // own allocation.
        def->mManifest = std::move(e);
        loaded->mByPath[def->mManifest.mPath] = def.get();
        loaded->mEvents.push_back(std::move(def));
    }
    loaded->mReverbs = std::move(manifest.mReverbs);
    const size_t events = loaded->mEvents.size();
    project = mProjects.Add(std::move(loaded));
    mProjectOrder.push_back(project);
    Record("LoadProject -> %s events=%zu", HandleText(project).c_str(), events);
    return SOUND_OK;
}

// Instances point straight into the project's definitions, so they have to be stopped and removed
// before the project is destroyed. Categories that the project brought in stay, which keeps the
// ids given out by FindCategory correct.
SoundResult EventSystem::ReleaseProject(SoundProjectId project)
{
    Record("ReleaseProject %s", HandleText(project).c_str());
    std::unique_ptr<Project>* found = mProjects.Get(project);
    if (!found)
        return SOUND_ERR_INVALID_HANDLE;
    // The handles are collected first and removed afterwards, so the pool does not change while
    // ForEach walks it.
    std::vector<SoundEventId> doomed;
    mEvents.ForEach([&](SoundEventId id, EventInstance& event) {
        if (event.mProject == project)
        {
            StopInstance(event);
            doomed.push_back(id);
        }
    });
    for (SoundEventId id : doomed)
        mEvents.Remove(id);
    // The hook runs while the project still exists, so it can look at the definitions and clips
    // that are about to go.
    OnProjectReleasing(**found);
    mProjectOrder.erase(std::find(mProjectOrder.begin(), mProjectOrder.end(), project));
    mProjects.Remove(project);
    return SOUND_OK;
}

// Returns 0 past the end, so a caller can walk the projects in load order by raising the index
// until it gets 0.
SoundProjectId EventSystem::GetProject(uint32_t index) const
{
    return index < mProjectOrder.size() ? mProjectOrder[index] : 0;
}

SoundResult EventSystem::StopProjectEvents(SoundProjectId project, bool immediate)
{
    Record("StopProjectEvents %s%s", HandleText(project).c_str(), immediate ? " immediate" : "");
    if (!mProjects.Get(project))
        return SOUND_ERR_INVALID_HANDLE;
    mEvents.ForEach([&](SoundEventId, EventInstance& event) {
        if (event.mProject == project)
            StopInstance(event);
    });
    return SOUND_OK;
}

// Returns null before Start as well as for a stale handle, so event calls made too early report an
// invalid handle.
EventSystem::EventInstance* EventSystem::FindEvent(SoundEventId event)
{
    return mStarted ? mEvents.Get(event) : nullptr;
}

// Does nothing for an instance that is not playing. This keeps OnEventStopped to one call for each
// start, even when Update has ended the event and the caller then stops or releases it.
void EventSystem::StopInstance(EventInstance& event)
{
    if (!event.mPlaying)
        return;
    event.mPlaying = false;
    OnEventStopped(event);
}

// Projects are searched in load order, so the first one loaded wins when two have the same path.
// Each call makes a new, silent instance with its own volume and parameters, which holds a pool
// slot until it or its project is released.
SoundResult EventSystem::GetEvent(const char* path, SoundEventId& event)
{
    event = 0;
    if (!mStarted)
        return SOUND_ERR_UNINITIALIZED;
    if (!path)
        return SOUND_ERR_INVALID_PARAM;
    for (SoundProjectId id : mProjectOrder)
    {
        Project& project = **mProjects.Get(id);
        auto it = project.mByPath.find(path);
        if (it == project.mByPath.end())
            continue;
        EventInstance instance;
        instance.mDef = it->second;
        instance.mProject = id;
        instance.mVolume = it->second->mManifest.mVolume;
        // One value is stored for each manifest parameter, in the same order, starting at its
        // minimum. SetEventParameter relies on this to index both lists with the same number.
        for (const ManifestParameter& p : it->second->mManifest.mParameters)
            instance.mParameters.push_back(p.mMin);
        event = mEvents.Add(std::move(instance));
        Record("GetEvent %s -> %s", path, event ? HandleText(event).c_str() : "too many");
        return event ? SOUND_OK : SOUND_ERR_TOO_MANY;
    }
    Record("GetEvent %s -> not found", path);
    return SOUND_ERR_EVENT_NOT_FOUND;
}

SoundResult EventSystem::SetEventPosition(SoundEventId id, const float position[3])
{
    EventInstance* event = FindEvent(id);
    if (!event)
        return SOUND_ERR_INVALID_HANDLE;
    if (!IsFinite3(position))
        return SOUND_ERR_INVALID_PARAM;
    Record("SetEventPosition %s %g %g %g", HandleText(id).c_str(), position[0], position[1], position[2]);
    std::copy(position, position + 3, event->mPosition);
    return SOUND_OK;
}

SoundResult EventSystem::SetEventVolume(SoundEventId id, float volume)
{
    EventInstance* event = FindEvent(id);
    if (!event)
        return SOUND_ERR_INVALID_HANDLE;
    // The test has to come before the clamp, since std::clamp does not turn a NaN into a value
    // within the range.
    if (!std::isfinite(volume))
        return SOUND_ERR_INVALID_PARAM;
    event->mVolume = std::clamp(volume, 0.0f, 1.0f);
    Record("SetEventVolume %s %g", HandleText(id).c_str(), event->mVolume);
    return SOUND_OK;
}

SoundResult EventSystem::StartEvent(SoundEventId id)
{
    EventInstance* event = FindEvent(id);
    Record("StartEvent %s", HandleText(id).c_str());
    if (!event)
        return SOUND_ERR_INVALID_HANDLE;
    StopInstance(*event); // a playing event starts again from its beginning
    event->mPlaying = true;
    // The end is fixed when the event starts. If Now() gives 12.0 and the length is 2.5, the first
    // Update at or after 14.5 stops it.
    event->mEnd = event->mDef->mManifest.mLoop ? std::numeric_limits<double>::infinity() : Now() + event->mDef->mLength;
    OnEventStarted(*event);
    return SOUND_OK;
}

SoundResult EventSystem::StopEvent(SoundEventId id, bool immediate)
{
    EventInstance* event = FindEvent(id);
    Record("StopEvent %s%s", HandleText(id).c_str(), immediate ? " immediate" : "");
    if (!event)
        return SOUND_ERR_INVALID_HANDLE;
    StopInstance(*event);
    return SOUND_OK;
}

SoundResult EventSystem::ReleaseEvent(SoundEventId id)
{
    EventInstance* event = FindEvent(id);
    Record("ReleaseEvent %s", HandleText(id).c_str());
    if (!event)
        return SOUND_ERR_INVALID_HANDLE;
    StopInstance(*event);
    mEvents.Remove(id);
    return SOUND_OK;
}

SoundResult EventSystem::GetEventState(SoundEventId id, uint32_t& state)
{
    EventInstance* event = FindEvent(id);
    if (!event)
        return SOUND_ERR_INVALID_HANDLE;
    state = SOUND_EVENT_READY | (event->mPlaying ? SOUND_EVENT_PLAYING | SOUND_EVENT_CHANNELS_ACTIVE : 0u);
    return SOUND_OK;
}

// The id is the position plus one, so the third parameter gets 3 and zero can mean none. Being a
// position, it fits only instances of the same event definition.
SoundResult EventSystem::GetEventParameter(SoundEventId id, const char* name, SoundParameterId& parameter)
{
    parameter = 0;
    EventInstance* event = FindEvent(id);
    if (!event)
        return SOUND_ERR_INVALID_HANDLE;
    if (!name)
        return SOUND_ERR_INVALID_PARAM;
    const std::vector<ManifestParameter>& params = event->mDef->mManifest.mParameters;
    for (size_t i = 0; i < params.size(); ++i)
        if (params[i].mName == name)
        {
            parameter = static_cast<SoundParameterId>(i + 1);
            return SOUND_OK;
        }
    return SOUND_ERR_NOT_FOUND;
}

SoundResult EventSystem::SetEventParameter(SoundEventId id, SoundParameterId parameter, float value)
{
    EventInstance* event = FindEvent(id);
    if (!event || parameter == 0 || parameter > event->mParameters.size())
        return SOUND_ERR_INVALID_HANDLE;
    if (!std::isfinite(value))
        return SOUND_ERR_INVALID_PARAM;
    const ManifestParameter& p = event->mDef->mManifest.mParameters[parameter - 1];
    event->mParameters[parameter - 1] = std::clamp(value, p.mMin, p.mMax);
    if (event->mDef->mManifest.mCurves.empty())
        Record("SetEventParameter %s %s %g", HandleText(id).c_str(), p.mName.c_str(),
               event->mParameters[parameter - 1]);
    else
        Record("SetEventParameter %s %s %g volume=%g pitch=%g", HandleText(id).c_str(), p.mName.c_str(),
               event->mParameters[parameter - 1], CurveFactor(*event, CURVE_VOLUME), CurveFactor(*event, CURVE_PITCH));
    return SOUND_OK;
}

// Multiplies all curves for the target at the current parameter values. Two volume curves that
// give 0.5 and 0.8 make 0.4, and an event without such curves gets 1, which changes nothing.
float EventSystem::CurveFactor(const EventInstance& event, ManifestCurveTarget target) const
{
    float factor = 1.0f;
    for (const ManifestCurve& curve : event.mDef->mManifest.mCurves)
        if (curve.mTarget == target && curve.mParameter < event.mParameters.size())
            factor *= curve.Evaluate(event.mParameters[curve.mParameter]);
    return factor;
}

SoundResult EventSystem::FindCategory(const char* name, SoundCategoryId& category)
{
    category = 0;
    if (!mStarted)
        return SOUND_ERR_UNINITIALIZED;
    if (!name)
        return SOUND_ERR_INVALID_PARAM;
    for (size_t i = 0; i < mCategories.size(); ++i)
        if (mCategories[i].mName == name)
        {
            category = static_cast<SoundCategoryId>(i + 1);
            Record("FindCategory %s -> %u", name, category);
            return SOUND_OK;
        }
    Record("FindCategory %s -> not found", name);
    return SOUND_ERR_NOT_FOUND;
}

SoundResult EventSystem::SetCategoryVolume(SoundCategoryId category, float volume)
{
    if (!mStarted || category == 0 || category > mCategories.size())
        return SOUND_ERR_INVALID_HANDLE;
    if (!std::isfinite(volume))
        return SOUND_ERR_INVALID_PARAM;
    // The id counts from one but the list and OnCategoryChanged count from zero, hence the
    // subtraction in both places.
    Category& c = mCategories[category - 1];
    c.mVolume = std::clamp(volume, 0.0f, 1.0f);
    Record("SetCategoryVolume %s %g", c.mName.c_str(), c.mVolume);
    OnCategoryChanged(category - 1);
    return SOUND_OK;
}

SoundResult EventSystem::GetCategoryVolume(SoundCategoryId category, float& volume)
{
    if (!mStarted || category == 0 || category > mCategories.size())
        return SOUND_ERR_INVALID_HANDLE;
    volume = mCategories[category - 1].mVolume;
    return SOUND_OK;
}

SoundResult EventSystem::CreateFilter(SoundFilterType type, SoundFilterId& filter)
{
    filter = 0;
    if (!mStarted)
        return SOUND_ERR_UNINITIALIZED;
    if (type != SOUND_FILTER_LOWPASS && type != SOUND_FILTER_HIGHPASS)
        return SOUND_ERR_INVALID_PARAM;
    Filter f;
    f.mType = type;
    filter = mFilters.Add(f);
    Record("CreateFilter %s -> %s", FilterName(type), filter ? HandleText(filter).c_str() : "too many");
    return filter ? SOUND_OK : SOUND_ERR_TOO_MANY;
}

SoundResult EventSystem::SetFilterCutoff(SoundFilterId id, float hertz)
{
    Filter* filter = mFilters.Get(id);
    if (!filter)
        return SOUND_ERR_INVALID_HANDLE;
    if (!std::isfinite(hertz))
        return SOUND_ERR_INVALID_PARAM;
    filter->mCutoff = std::clamp(hertz, 10.0f, 22000.0f);
    Record("SetFilterCutoff %s %g", HandleText(id).c_str(), filter->mCutoff);
    // A filter that is in no mix only stores its new cutoff; an attached one has to make its
    // category pick the change up.
    if (filter->mCategory >= 0)
        OnCategoryChanged(static_cast<uint32_t>(filter->mCategory));
    return SOUND_OK;
}

// A filter sits in at most one category, and the link is kept on both sides: the index in the
// filter and the handle in the category's list. Leaving the old category first keeps the two in
// step. Attaching again to the same category moves the filter to the end of its list.
SoundResult EventSystem::AttachFilter(SoundFilterId id, SoundCategoryId category)
{
    Filter* filter = mFilters.Get(id);
    if (!filter || category == 0 || category > mCategories.size())
        return SOUND_ERR_INVALID_HANDLE;
    if (filter->mCategory >= 0)
        DetachFilter(id);
    Record("AttachFilter %s %s", HandleText(id).c_str(), mCategories[category - 1].mName.c_str());
    filter->mCategory = static_cast<int32_t>(category - 1);
    mCategories[category - 1].mFilters.push_back(id);
    OnCategoryChanged(category - 1);
    return SOUND_OK;
}

SoundResult EventSystem::DetachFilter(SoundFilterId id)
{
    Filter* filter = mFilters.Get(id);
    Record("DetachFilter %s", HandleText(id).c_str());
    if (!filter)
        return SOUND_ERR_INVALID_HANDLE;
    if (filter->mCategory < 0)
        return SOUND_OK;
    // The index is saved because the filter's own copy is cleared before OnCategoryChanged runs,
    // and the hook should see the list without this filter.
    const uint32_t category = static_cast<uint32_t>(filter->mCategory);
    std::vector<SoundFilterId>& list = mCategories[category].mFilters;
    list.erase(std::remove(list.begin(), list.end(), id), list.end());
    filter->mCategory = -1;
    OnCategoryChanged(category);
    return SOUND_OK;
}

SoundResult EventSystem::ReleaseFilter(SoundFilterId id)
{
    Filter* filter = mFilters.Get(id);
    Record("ReleaseFilter %s", HandleText(id).c_str());
    if (!filter)
        return SOUND_ERR_INVALID_HANDLE;
    // A filter never stays in a mix once it is gone.
    if (filter->mCategory >= 0)
    {
        // Logging is off during the inner detach, so the call log shows only the release that the
        // caller made. The former setting is put back, not simply switched on, because logging may
        // have been off already.
        const bool logs = mLogsCalls;
        mLogsCalls = false;
        DetachFilter(id);
        mLogsCalls = logs;
    }
    mFilters.Remove(id);
    return SOUND_OK;
}

SoundResult EventSystem::FindReverbPreset(const char* name, SoundReverb& reverb)
{
    if (!mStarted)
        return SOUND_ERR_UNINITIALIZED;
    if (!name)
        return SOUND_ERR_INVALID_PARAM;
    // The first project loaded wins when a preset name occurs twice. If no project has it, the
    // caller's reverb is left untouched.
    for (SoundProjectId id : mProjectOrder)
        for (const ManifestReverb& preset : (*mProjects.Get(id))->mReverbs)
            if (preset.mName == name)
            {
                reverb = preset.mReverb;
                Record("FindReverbPreset %s -> found", name);
                return SOUND_OK;
            }
    Record("FindReverbPreset %s -> not found", name);
    return SOUND_ERR_NOT_FOUND;
}

SoundResult EventSystem::SetReverb(const SoundReverb& reverb)
{
    if (!mStarted)
        return SOUND_ERR_UNINITIALIZED;
    if (!std::isfinite(reverb.mRoom) || !std::isfinite(reverb.mDecayTime) || !std::isfinite(reverb.mDiffusion))
        return SOUND_ERR_INVALID_PARAM;
    // The output's reverb holds only values in these ranges.
    mReverb.mRoom = std::clamp(reverb.mRoom, -10000.0f, 0.0f);
    mReverb.mDecayTime = std::clamp(reverb.mDecayTime, 0.1f, 20.0f);
    mReverb.mDiffusion = std::clamp(reverb.mDiffusion, 0.0f, 100.0f);
    // The stored values differ from the request only if a clamp changed one, so the warning
    // appears just then. A room of -12000, for instance, becomes -10000 and is reported.
    if (!(mReverb == reverb))
        LogMessage(LOG_WARNING, LOG_SOUND,
                   "Reverb room=%g decay=%g diffusion=%g clamped to room=%g decay=%g diffusion=%g", reverb.mRoom,
                   reverb.mDecayTime, reverb.mDiffusion, mReverb.mRoom, mReverb.mDecayTime, mReverb.mDiffusion);
    OnReverbChanged();
    Record("SetReverb room=%g decay=%g diffusion=%g", mReverb.mRoom, mReverb.mDecayTime, mReverb.mDiffusion);
    return SOUND_OK;
}

SoundResult EventSystem::SetListener(const float position[3], const float forward[3], const float up[3])
{
    if (!mStarted)
        return SOUND_ERR_UNINITIALIZED;
    if (!IsFinite3(position) || !IsFinite3(forward) || !IsFinite3(up))
        return SOUND_ERR_INVALID_PARAM;
    const float lf = Length3(forward), lu = Length3(up);
    // Both vectors are divided by their length below, so one that is almost zero or whose length
    // overflowed to infinity is refused before the listener changes. A forward of 0, 0, 2 is
    // stored as 0, 0, 1.
    if (!(lf > 1e-6f) || !(lu > 1e-6f) || !std::isfinite(lf) || !std::isfinite(lu))
        return SOUND_ERR_INVALID_PARAM;
    Record("SetListener %g %g %g %g %g %g %g %g %g", position[0], position[1], position[2], forward[0], forward[1],
           forward[2], up[0], up[1], up[2]);
    for (int i = 0; i < 3; ++i)
    {
        mListener.mPosition[i] = position[i];
        mListener.mForward[i] = forward[i] / lf;
        mListener.mUp[i] = up[i] / lu;
    }
    return SOUND_OK;
}

UserStream* EventSystem::FindStream(SoundStreamId stream)
{
    std::unique_ptr<UserStream>* found = mStreams.Get(stream);
    return found ? found->get() : nullptr;
}

SoundResult EventSystem::CreateStream(const SoundStreamDesc& desc, SoundStreamId& stream)
{
    stream = 0;
    Record("CreateStream channels=%u rate=%u frames=%u", desc.mChannels, desc.mSampleRate, desc.mDecodeBufferFrames);
    if (!mStarted)
        return SOUND_ERR_UNINITIALIZED;
    if (desc.mChannels < 1 || desc.mChannels > 8 || desc.mSampleRate < audioclip::kMinRate ||
        desc.mSampleRate > audioclip::kMaxRate || !desc.mRead)
        return SOUND_ERR_INVALID_PARAM;
    // The limit is checked before the sink is made, so no output is opened for a stream that has
    // no place. The stream then owns the sink.
    if (mStreams.Count() >= kMaxStreams)
        return SOUND_ERR_TOO_MANY;
    std::unique_ptr<StreamSink> sink = CreateStreamSink(desc);
    if (!sink)
        return SOUND_ERR_OUTPUT;
    stream = mStreams.Add(std::make_unique<UserStream>(desc, std::move(sink)));
    Record("CreateStream -> %s", HandleText(stream).c_str());
    return stream ? SOUND_OK : SOUND_ERR_TOO_MANY;
}

// The channel is zero on every failure. On success the channel calls below look it up with
// FindStream, just like the stream handle.
SoundResult EventSystem::PlayStream(SoundStreamId id, bool paused, SoundChannelId& channel)
{
    channel = 0;
    UserStream* stream = FindStream(id);
    Record("PlayStream %s%s", HandleText(id).c_str(), paused ? " paused" : "");
    if (!stream)
        return SOUND_ERR_INVALID_HANDLE;
    if (!stream->Play(paused))
        return SOUND_ERR_BUSY;
    // A stream plays once, so its channel shares its handle.
    channel = id;
    return SOUND_OK;
}

SoundResult EventSystem::SetChannelPaused(SoundChannelId id, bool paused)
{
    UserStream* stream = FindStream(id);
    Record("SetChannelPaused %s %s", HandleText(id).c_str(), paused ? "true" : "false");
    if (!stream || !stream->IsPlaying())
        return SOUND_ERR_INVALID_HANDLE;
    stream->SetPaused(paused);
    return SOUND_OK;
}

SoundResult EventSystem::SetChannelVolume(SoundChannelId id, float volume)
{
    UserStream* stream = FindStream(id);
    if (!stream || !stream->IsPlaying())
        return SOUND_ERR_INVALID_HANDLE;
    if (!std::isfinite(volume))
        return SOUND_ERR_INVALID_PARAM;
    volume = std::clamp(volume, 0.0f, 1.0f);
    Record("SetChannelVolume %s %g", HandleText(id).c_str(), volume);
    stream->SetVolume(volume);
    return SOUND_OK;
}

SoundResult EventSystem::SetChannelPriority(SoundChannelId id, int32_t priority)
{
    UserStream* stream = FindStream(id);
    Record("SetChannelPriority %s %d", HandleText(id).c_str(), priority);
    // Streams never lose their voice to events, so the priority changes nothing.
    return stream && stream->IsPlaying() ? SOUND_OK : SOUND_ERR_INVALID_HANDLE;
}

SoundResult EventSystem::GetChannelPosition(SoundChannelId id, uint32_t& milliseconds)
{
    UserStream* stream = FindStream(id);
    // Asks whether the stream has ever played, not whether it is playing now, so the position can
    // still be read after the stream has stopped.
    if (!stream || !stream->HasPlayed())
        return SOUND_ERR_INVALID_HANDLE;
    milliseconds = stream->GetPositionMs();
    return SOUND_OK;
}

SoundResult EventSystem::IsChannelPlaying(SoundChannelId id, bool& playing)
{
    UserStream* stream = FindStream(id);
    // Set even for an unknown handle, so the caller gets false along with the error and not an old
    // value.
    playing = stream && stream->IsPlaying();
    return stream ? SOUND_OK : SOUND_ERR_INVALID_HANDLE;
}

SoundResult EventSystem::StopChannel(SoundChannelId id)
{
    UserStream* stream = FindStream(id);
    Record("StopChannel %s", HandleText(id).c_str());
    if (!stream)
        return SOUND_ERR_INVALID_HANDLE;
    // The stream stays in the pool after this, and its handle is good until ReleaseStream.
    stream->Stop();
    return SOUND_OK;
}

SoundResult EventSystem::ReleaseStream(SoundStreamId id)
{
    UserStream* stream = FindStream(id);
    Record("ReleaseStream %s", HandleText(id).c_str());
    if (!stream)
        return SOUND_ERR_INVALID_HANDLE;
    // Playback is stopped before Remove takes the stream out of the pool, the same order as in
    // ShutdownEvents.
    stream->Stop();
    mStreams.Remove(id);
    return SOUND_OK;
}
