#pragma once

// The event system both back-ends share: projects read from our manifest,
// their audio read through the file callbacks, event instances with a real
// lifetime on the back-end's clock, the category tree with volumes and
// filters, reverb presets, the listener and user streams. What is heard (or
// only recorded) is left to the back-end through the hooks below. Main thread
// only, except the user streams' own threads.

#include "soundlib/audioclip.h"
#include "soundlib/handlepool.h"
#include "soundlib/soundbackend.h"
#include "soundlib/soundmanifest.h"
#include "soundlib/userstream.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class EventSystem : public SoundBackend
{
public:
    static constexpr uint32_t kVersion = 0x00010000;
    static constexpr uint32_t kMaxCategories = 64;
    static constexpr uint32_t kMaxFilters = 256;
    static constexpr uint32_t kMaxStreams = 8;
    static constexpr uint32_t kMaxProjects = 256;

    EventSystem();
    ~EventSystem() override;

    uint32_t GetVersion() const override { return kVersion; }
    SoundResult Start(const SoundConfig& config) override;
    SoundResult Update() override;

    SoundResult LoadProject(const void* data, uint32_t size, SoundProjectId& project) override;
    SoundResult ReleaseProject(SoundProjectId project) override;
    uint32_t GetProjectCount() const override { return static_cast<uint32_t>(mProjectOrder.size()); }
    SoundProjectId GetProject(uint32_t index) const override;
    SoundResult StopProjectEvents(SoundProjectId project, bool immediate) override;

    SoundResult GetEvent(const char* path, SoundEventId& event) override;
    SoundResult SetEventPosition(SoundEventId event, const float position[3]) override;
    SoundResult SetEventVolume(SoundEventId event, float volume) override;
    SoundResult StartEvent(SoundEventId event) override;
    SoundResult StopEvent(SoundEventId event, bool immediate) override;
    SoundResult ReleaseEvent(SoundEventId event) override;
    SoundResult GetEventState(SoundEventId event, uint32_t& state) override;
    SoundResult GetEventParameter(SoundEventId event, const char* name, SoundParameterId& parameter) override;
    SoundResult SetEventParameter(SoundEventId event, SoundParameterId parameter, float value) override;

    SoundResult FindCategory(const char* name, SoundCategoryId& category) override;
    SoundResult SetCategoryVolume(SoundCategoryId category, float volume) override;
    SoundResult GetCategoryVolume(SoundCategoryId category, float& volume) override;

    SoundResult CreateFilter(SoundFilterType type, SoundFilterId& filter) override;
    SoundResult SetFilterCutoff(SoundFilterId filter, float hertz) override;
    SoundResult AttachFilter(SoundFilterId filter, SoundCategoryId category) override;
    SoundResult DetachFilter(SoundFilterId filter) override;
    SoundResult ReleaseFilter(SoundFilterId filter) override;

    SoundResult FindReverbPreset(const char* name, SoundReverb& reverb) override;
    SoundResult SetReverb(const SoundReverb& reverb) override;
    SoundResult SetListener(const float position[3], const float forward[3], const float up[3]) override;

    SoundResult CreateStream(const SoundStreamDesc& desc, SoundStreamId& stream) override;
    SoundResult PlayStream(SoundStreamId stream, bool paused, SoundChannelId& channel) override;
    SoundResult SetChannelPaused(SoundChannelId channel, bool paused) override;
    SoundResult SetChannelVolume(SoundChannelId channel, float volume) override;
    SoundResult SetChannelPriority(SoundChannelId channel, int32_t priority) override;
    SoundResult GetChannelPosition(SoundChannelId channel, uint32_t& milliseconds) override;
    SoundResult IsChannelPlaying(SoundChannelId channel, bool& playing) override;
    SoundResult StopChannel(SoundChannelId channel) override;
    SoundResult ReleaseStream(SoundStreamId stream) override;

    // What the system holds, for tests and the log.
    const SoundReverb& GetReverb() const { return mReverb; }
    uint32_t GetLiveEventCount() const { return mEvents.Count(); }

protected:
    struct EventDef
    {
        ManifestEvent mManifest;
        uint32_t mCategory = 0;                 // index into mCategories
        double mLength = 0.0;                   // seconds; looping events play until stopped
        std::shared_ptr<const AudioClip> mClip; // null for an event without audio; shared by a project's events
    };

    struct Project
    {
        std::vector<std::unique_ptr<EventDef>> mEvents;
        std::unordered_map<std::string, EventDef*> mByPath;
        std::vector<ManifestReverb> mReverbs;
    };

    struct EventInstance
    {
        EventDef* mDef = nullptr;
        SoundProjectId mProject = 0;
        bool mPlaying = false;
        float mVolume = 1.0f;
        float mPosition[3] = {0.0f, 0.0f, 0.0f};
        double mEnd = 0.0;
        std::vector<float> mParameters;
        int32_t mVoice = -1; // the output's voice, when it has one
    };

    struct Category
    {
        std::string mName;
        int32_t mParent = -1;
        float mVolume = 1.0f;
        std::vector<SoundFilterId> mFilters; // attached, in order
    };

    struct Filter
    {
        SoundFilterType mType = SOUND_FILTER_LOWPASS;
        float mCutoff = 5000.0f;
        int32_t mCategory = -1; // attached to, or -1
    };

    struct Listener
    {
        float mPosition[3] = {0.0f, 0.0f, 0.0f};
        float mForward[3] = {0.0f, 0.0f, 1.0f};
        float mUp[3] = {0.0f, 1.0f, 0.0f};
    };

    // Brings the output up; called by Start after the configuration is checked.
    virtual SoundResult StartOutput(const SoundConfig& config) = 0;
    // The event clock, in seconds.
    virtual double Now() = 0;
    // Whether event audio is kept decoded (an output that plays it) or only checked.
    virtual bool KeepsSamples() const = 0;
    // The sink of a user stream that is about to play.
    virtual std::unique_ptr<StreamSink> CreateStreamSink(const SoundStreamDesc& desc) = 0;

    // Output hooks, all on the main thread.
    virtual void OnEventStarted(EventInstance& event) {}
    virtual void OnEventStopped(EventInstance& event) {}
    // After every Update, once the ended events are stopped.
    virtual void OnUpdated() {}
    // A category was added, or its volume or filters changed.
    virtual void OnCategoryChanged(uint32_t category) {}
    // The reverb in use changed (GetReverb).
    virtual void OnReverbChanged() {}
    // The project's events are stopped; its audio is freed on return.
    virtual void OnProjectReleasing(Project& project) {}
    // Bytes read whole: the project, and each audio file by its full name.
    virtual void OnProjectBytes(const void* data, uint32_t size) {}
    virtual void OnAudioBytes(const std::string& name, const uint8_t* data, size_t size) {}

    // One line of the call log, when the back-end keeps one.
    virtual void LogCall(const std::string& line) {}
    bool mLogsCalls = false;
    void Record(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Stops the streams and releases every project; derived destructors call
    // it first, while their output still exists.
    void ShutdownEvents();

    // The product of the event's curves of that target at its parameters'
    // values (1 without any).
    float CurveFactor(const EventInstance& event, ManifestCurveTarget target) const;

    const SoundConfig& GetConfig() const { return mConfig; }
    const std::vector<Category>& GetCategories() const { return mCategories; }
    const Filter* GetFilter(SoundFilterId filter) const { return mFilters.Get(filter); }
    const Listener& GetListener() const { return mListener; }
    template <typename F>
    void ForEachEvent(F&& f)
    {
        mEvents.ForEach(f);
    }

private:
    SoundResult ReadAudio(const std::string& name, std::vector<uint8_t>& bytes);
    void StopInstance(EventInstance& event);
    EventInstance* FindEvent(SoundEventId event);
    UserStream* FindStream(SoundStreamId stream);

    SoundConfig mConfig;
    bool mStarted = false;
    bool mShutDown = false;
    HandlePool<std::unique_ptr<Project>> mProjects{kMaxProjects};
    std::vector<SoundProjectId> mProjectOrder;
    HandlePool<EventInstance> mEvents;
    std::vector<Category> mCategories;
    HandlePool<Filter> mFilters{kMaxFilters};
    HandlePool<std::unique_ptr<UserStream>> mStreams{kMaxStreams};
    SoundReverb mReverb;
    Listener mListener;
};
