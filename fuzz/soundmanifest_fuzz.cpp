// libFuzzer target: any bytes as a sound project. Reading the manifest, and
// loading it into an event system whose files are all missing, must never
// crash, touch memory out of bounds, or accept what the format forbids.
#include "soundlib/recording/recordingsoundbackend.h"
#include "soundlib/soundmanifest.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace
{
// Since no open succeeds, no handle ever exists; Close and Read are there to fill the callback
// table.
SoundResult Missing(const char*, uint32_t*, void**, void**)
{
    return SOUND_ERR_FILE_NOT_FOUND;
}
SoundResult Close(void*, void*)
{
    return SOUND_OK;
}
SoundResult Read(void*, void*, uint32_t, uint32_t*, void*)
{
    return SOUND_ERR_FILE_BAD;
}

void Check(bool condition)
{
    if (!condition)
        abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SoundManifest manifest;
    std::string error;
    const bool ok = ReadSoundManifest(reinterpret_cast<const char*>(data), size, manifest, error);
    // The reader must give a message exactly when it refuses, so a silent failure and a message
    // beside a success both abort.
    Check(ok == error.empty());
    // A NaN volume fails as well, because both comparisons are false for it.
    for (const ManifestCategory& c : manifest.mCategories)
        Check(!c.mName.empty() && c.mVolume >= 0.0f && c.mVolume <= 1.0f);
    for (const ManifestEvent& e : manifest.mEvents)
    {
        Check(!e.mPath.empty() && (e.mLength > 0.0f || !e.mAudio.empty()));
        Check(std::isfinite(e.mLength) && e.mLength <= soundmanifest::kMaxLength);
        Check(!e.mIs3D || (e.mMinDistance > 0.0f && e.mMinDistance <= e.mMaxDistance));
        // The added slashes let one search find ".." at either end: "../a" becomes "/../a/" and is
        // caught, while "a..b" becomes "/a..b/" and passes.
        const std::string audio = "/" + e.mAudio + "/";
        Check(e.mAudio.empty() || (e.mAudio[0] != '/' && audio.find("/../") == std::string::npos));
        for (const ManifestParameter& p : e.mParameters)
            Check(p.mMin <= p.mMax);
    }

    // One backend serves every input in the process, so a project that loads has to be released
    // before the next input.
    static RecordingSoundBackend* backend = [] {
        auto* b = new RecordingSoundBackend();
        b->SetLogging(false);
        SoundConfig config;
        config.mMediaPath = "sound/";
        config.mFiles.mOpen = &Missing;
        config.mFiles.mClose = &Close;
        config.mFiles.mRead = &Read;
        Check(b->Start(config) == SOUND_OK);
        return b;
    }();
    SoundProjectId project = 0;
    const SoundResult loaded = backend->LoadProject(data, static_cast<uint32_t>(size), project);
    // The backend must agree with the reader on what is well formed; the one difference allowed is
    // a refusal for too many.
    Check((loaded == SOUND_OK) == ok || loaded == SOUND_ERR_TOO_MANY);
    if (loaded == SOUND_OK)
    {
        for (const ManifestEvent& e : manifest.mEvents)
        {
            SoundEventId event = 0;
            if (backend->GetEvent(e.mPath.c_str(), event) == SOUND_OK)
                backend->StartEvent(event);
        }
        backend->Update();
        backend->ReleaseProject(project);
    }
    return 0;
}
