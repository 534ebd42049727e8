// libFuzzer target: the SDL output mixing on SDL's disk driver. An input is
// the clips (their lengths, rates and channel counts), a sound project that
// names them, and a stream of calls on its events, categories, filters and
// listener; the device thread mixes over what the calls leave before the
// project is released. Nothing may crash or touch memory out of bounds, on
// either thread.
//
// Input: byte 0 gives the clip count (1 to 4); each clip takes 4 bytes
// (frames 1 to 4096 from two, a rate of 1 to 192 kHz from the next, mono or
// stereo from the last); then the project's text up to a NUL byte; then the
// calls, 3 bytes each (what, which, value).
#include "soundlib/sdl/sdlsoundbackend.h"
#include "soundlib/soundmanifest.h"

#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace
{
void Check(bool condition)
{
    if (!condition)
        abort();
}

// A clip of a sine tone as an Ogg Vorbis file, made once per shape.
const std::string& Clip(uint32_t frames, uint32_t rate, int channels)
{
    // Map nodes do not move when others are added, so the pointers kept in sClips stay valid as
    // more shapes are made.
    static std::map<std::tuple<uint32_t, uint32_t, int>, std::string> made;
    // A new shape starts as an empty string, which marks it as not made yet.
    std::string& out = made[{frames, rate, channels}];
    if (!out.empty())
        return out;
    vorbis_info info;
    vorbis_info_init(&info);
    // A shape the encoder refuses still becomes a file, with text that is not Ogg. The text is not
    // empty, so the refusal is remembered and not tried again.
    if (vorbis_encode_init_vbr(&info, channels, rate, 0.1f) != 0)
    {
        vorbis_info_clear(&info);
        out = "not encodable";
        return out;
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_block block;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, 1);
    ogg_packet header, headerComment, headerCode;
    // A Vorbis decoder needs these three header packets, in this order, before any audio packet.
    vorbis_analysis_headerout(&dsp, &comment, &header, &headerComment, &headerCode);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &headerComment);
    ogg_stream_packetin(&stream, &headerCode);
    ogg_page page;
    auto put = [&] {
        out.append(reinterpret_cast<char*>(page.header), page.header_len)
            .append(reinterpret_cast<char*>(page.body), page.body_len);
    };
    // Flushing puts out even a partly filled page, so the audio begins on a page of its own as Ogg
    // Vorbis requires.
    while (ogg_stream_flush(&stream, &page) != 0)
        put();
    float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(frames));
    for (uint32_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            buffer[c][i] = 0.5f * std::sin(0.1f * static_cast<float>(i + c));
    vorbis_analysis_wrote(&dsp, static_cast<int>(frames));
    // Writing zero samples marks the end of the stream; without it the encoder keeps waiting for
    // more and the last blocks never come out.
    vorbis_analysis_wrote(&dsp, 0);
    while (vorbis_analysis_blockout(&dsp, &block) == 1)
    {
        vorbis_analysis(&block, nullptr);
        vorbis_bitrate_addblock(&block);
        ogg_packet packet;
        while (vorbis_bitrate_flushpacket(&dsp, &packet))
        {
            ogg_stream_packetin(&stream, &packet);
            while (ogg_stream_pageout(&stream, &page) != 0)
                put();
        }
    }
    // pageout above gives up only pages that are full enough, so the remainder is forced out here.
    while (ogg_stream_flush(&stream, &page) != 0)
        put();
    // The teardown runs in reverse: the block and the stream state refer to the info, which
    // therefore goes last.
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}

// The files of this input: "sound/c0.ogg" to "sound/c3.ogg".
std::vector<const std::string*> sClips;
// One open file: it borrows the clip's bytes and holds its own read position, so the same clip can
// be open several times at once.
struct OpenFile
{
    const std::string* mBytes;
    uint32_t mAt;
};

// Serves names from "sound/c0.ogg" up to the input's clip count and refuses the rest, a null name
// included. The handle belongs to the caller until Close deletes it.
SoundResult Open(const char* name, uint32_t* size, void** handle, void**)
{
    const std::string path = name ? name : "";
    for (size_t i = 0; i < sClips.size(); ++i)
        if (path == "sound/c" + std::to_string(i) + ".ogg")
        {
            *size = static_cast<uint32_t>(sClips[i]->size());
            *handle = new OpenFile{sClips[i], 0};
            return SOUND_OK;
        }
    return SOUND_ERR_FILE_NOT_FOUND;
}
SoundResult Close(void* handle, void*)
{
    delete static_cast<OpenFile*>(handle);
    return SOUND_OK;
}
// A read past the end is a short read, not an error: with 2 bytes left, a request for 4 copies 2,
// sets got to 2 and returns SOUND_OK.
SoundResult Read(void* handle, void* buffer, uint32_t size, uint32_t* got, void*)
{
    OpenFile* file = static_cast<OpenFile*>(handle);
    const uint32_t left = static_cast<uint32_t>(file->mBytes->size()) - file->mAt;
    *got = size < left ? size : left;
    memcpy(buffer, file->mBytes->data() + file->mAt, *got);
    file->mAt += *got;
    return SOUND_OK;
}

// Started on first use and shared by all later inputs. The variables are set before Start because
// SDL reads them when it opens the audio device.
SdlSoundBackend& Backend()
{
    static SdlSoundBackend* backend = [] {
        // The mix goes nowhere, as fast as the device thread runs.
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
        setenv("SDL_DISKAUDIODELAY", "0", 1);
        auto* b = new SdlSoundBackend();
        SoundConfig config;
        config.mMediaPath = "sound/";
        config.mFiles.mOpen = &Open;
        config.mFiles.mClose = &Close;
        config.mFiles.mRead = &Read;
        Check(b->Start(config) == SOUND_OK);
        return b;
    }();
    return *backend;
}

// Byte 0 gives -1, 50 gives 0, 100 gives 1 and 252 gives 4.04; callers scale this to the range
// they need.
float Value(uint8_t byte)
{
    // Mostly ordinary values, now and then an extreme one.
    switch (byte)
    {
    case 255:
        return 1e30f;
    case 254:
        return -1e30f;
    case 253:
        return NAN;
    default:
        return static_cast<float>(byte) / 50.0f - 1.0f;
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const size_t clips = data[0] % 4 + 1;
    size_t at = 1;
    if (size < at + clips * 4)
        return 0;
    // Only the pointers are dropped; the clips themselves stay in Clip's map for later inputs with
    // the same shape.
    sClips.clear();
    for (size_t i = 0; i < clips; ++i, at += 4)
    {
        // Two bytes, low one first: 0xFF then 0x0F is 4095, which gives 4096 frames. The added 1
        // rules out an empty clip.
        const uint32_t frames = 1 + (data[at] | data[at + 1] << 8) % 4096;
        static const uint32_t kRates[] = {8000, 11025, 22050, 44100, 48000, 96000, 192000, 1000, 7999, 192001};
        // Bytes below 200 pick from the table, which has rates just outside the usual limits; the
        // others spread from 141000 (byte 200) to 179500 (byte 255).
        const uint32_t rate = data[at + 2] < 200 ? kRates[data[at + 2] % 10] : 1000 + data[at + 2] * 700;
        sClips.push_back(&Clip(frames, rate, 1 + (data[at + 3] & 1)));
    }
    const uint8_t* end = static_cast<const uint8_t*>(memchr(data + at, 0, size - at));
    // Without a NUL the text takes all the remaining bytes, and no calls follow.
    const size_t textSize = (end ? end : data + size) - (data + at);
    const char* text = reinterpret_cast<const char*>(data + at);
    at += textSize + (end ? 1 : 0);

    SoundManifest manifest;
    std::string error;
    // This reading only supplies names to look up, so its result is ignored; whether the input
    // goes on is decided by LoadProject.
    ReadSoundManifest(text, textSize, manifest, error);
    SdlSoundBackend& backend = Backend();
    SoundProjectId project = 0;
    if (backend.LoadProject(text, static_cast<uint32_t>(textSize), project) != SOUND_OK)
        return 0;
    std::vector<SoundEventId> events;
    for (const ManifestEvent& e : manifest.mEvents)
    {
        SoundEventId event = 0;
        if (backend.GetEvent(e.mPath.c_str(), event) == SOUND_OK)
            events.push_back(event);
    }
    std::vector<SoundCategoryId> categories;
    for (const ManifestCategory& c : manifest.mCategories)
    {
        SoundCategoryId category = 0;
        if (backend.FindCategory(c.mName.c_str(), category) == SOUND_OK)
            categories.push_back(category);
    }
    std::vector<SoundFilterId> filters;
    // One or two bytes left over at the end do not make a call and are ignored.
    for (; at + 3 <= size; at += 3)
    {
        const uint8_t what = data[at] % 12, which = data[at + 1];
        const float value = Value(data[at + 2]);
        // With no events or categories the id passed on is 0, so the calls are also tried with an
        // id that no lookup gave.
        const SoundEventId event = events.empty() ? 0 : events[which % events.size()];
        const SoundCategoryId category = categories.empty() ? 0 : categories[which % categories.size()];
        switch (what)
        {
        case 0:
            backend.StartEvent(event);
            break;
        case 1:
            backend.StopEvent(event, which & 1);
            break;
        case 2:
            backend.SetEventVolume(event, value);
            break;
        case 3:
        {
            const float position[3] = {value * 20.0f, 0.0f, Value(which) * 20.0f};
            backend.SetEventPosition(event, position);
            break;
        }
        case 4:
            backend.SetCategoryVolume(category, value);
            break;
        case 5:
        {
            SoundFilterId filter = 0;
            if (backend.CreateFilter(which & 1 ? SOUND_FILTER_LOWPASS : SOUND_FILTER_HIGHPASS, filter) == SOUND_OK)
                filters.push_back(filter);
            break;
        }
        case 6:
            if (!filters.empty())
                backend.AttachFilter(filters[which % filters.size()], category);
            break;
        case 7:
            if (!filters.empty())
                backend.SetFilterCutoff(filters[which % filters.size()], value * 10000.0f);
            break;
        case 8:
            // A detached filter stays in the list, so later calls can attach it again and the end
            // of the run still releases it.
            if (!filters.empty())
                backend.DetachFilter(filters[which % filters.size()]);
            break;
        case 9:
        {
            const float position[3] = {value, 0.0f, 0.0f}, forward[3] = {0.0f, 0.0f, 1.0f},
                        up[3] = {0.0f, 1.0f, Value(which)};
            backend.SetListener(position, forward, up);
            break;
        }
        case 10:
        {
            // The parameter names of every event are asked of the chosen one, so names that belong
            // to other events are tried on it too.
            SoundParameterId parameter = 0;
            for (const ManifestEvent& e : manifest.mEvents)
                for (const ManifestParameter& p : e.mParameters)
                    if (backend.GetEventParameter(event, p.mName.c_str(), parameter) == SOUND_OK)
                        backend.SetEventParameter(event, parameter, value * 100.0f);
            break;
        }
        default:
        {
            // The device mixes a block or two over the state so far.
            backend.Update();
            // The count is taken after Update, so the wait covers frames mixed after it: one for a
            // which of 0, 256 for a which of 255.
            const uint64_t mixed = backend.GetFramesMixed();
            while (backend.GetFramesMixed() < mixed + 1 + which % 2048)
                std::this_thread::yield();
            break;
        }
        }
    }
    backend.Update();
    // This last wait lets the device thread mix the effects of the final calls even when the input
    // never asked for a wait.
    const uint64_t mixed = backend.GetFramesMixed();
    while (backend.GetFramesMixed() < mixed + 2048)
        std::this_thread::yield();
    // The backend outlives the input, so filters left here would pile up from one input to the
    // next.
    for (SoundFilterId filter : filters)
        backend.ReleaseFilter(filter);
    backend.ReleaseProject(project);
    return 0;
}
