#pragma once

// The engine's Ogg Theora/Vorbis decoder: a worker thread reads the clip
// through a caller's input, decodes the video to planar Y/U/V frames and the
// sound to interleaved float samples, and keeps both in queues that the
// caller takes from. Every call below is for the thread that started the
// decoder, except the audio calls, which any one thread may make.
//
// Waiting for something: read THEORAPLAY_isDecoding before the take
// (THEORAPLAY_getVideo, THEORAPLAY_getAudio). When it was false before a take
// that found nothing, nothing more will come: the clip ended or failed.

#include <cstdint>

// The caller's input. read returns the bytes read (0 at the end) or -1 on a
// read error; close releases the input. The decoder owns the input from
// THEORAPLAY_startDecode on, whatever it returns, and calls close exactly
// once: on its own thread as soon as it reads no more (the clip ended or
// failed, or the decoder was stopped), or at once when it cannot start.
struct THEORAPLAY_Io
{
    long (*read)(THEORAPLAY_Io* io, void* buffer, long bytes);
    void (*close)(THEORAPLAY_Io* io);
    void* userdata;
};

// Frame layouts: IYUV is planar 4:2:0, Y (w × h bytes), then U and V
// ((w / 2) × (h / 2) bytes each, halves truncated). Clips coded 4:2:2 or
// 4:4:4 give their chroma at every other sample.
enum THEORAPLAY_VideoFormat
{
    THEORAPLAY_VIDFMT_IYUV = 0,
};

struct THEORAPLAY_VideoFrame
{
    uint32_t playms; // when the frame is due, from the clip's start
    double fps;
    uint32_t width;
    uint32_t height;
    THEORAPLAY_VideoFormat format;
    uint8_t* pixels; // THEORAPLAY_FrameBytes(width, height) bytes
    THEORAPLAY_VideoFrame* next;
};

struct THEORAPLAY_AudioPacket
{
    uint32_t playms; // when the first sample is due
    int32_t channels;
    int32_t freq;
    int32_t frames; // sample frames; samples holds frames × channels floats
    float* samples;
    THEORAPLAY_AudioPacket* next;
};

struct THEORAPLAY_Decoder;

// Starts decoding on a thread of its own, keeping at most maxframes decoded
// frames (1 or more) queued; null when the decoder cannot start (a bad
// argument; the input is closed then too).
THEORAPLAY_Decoder* THEORAPLAY_startDecode(THEORAPLAY_Io* io, uint32_t maxframes, THEORAPLAY_VideoFormat format);
// Decodes another input on the same thread once the last clip's decoding is
// over (THEORAPLAY_isDecoding false): what is still queued is freed and the
// decoder starts afresh, uninitialised, owning the new input as
// THEORAPLAY_startDecode would. False while it still decodes (or for a bad
// argument); the input is then still the caller's.
bool THEORAPLAY_restartDecode(THEORAPLAY_Decoder* decoder, THEORAPLAY_Io* io);
// Stops the thread, frees everything still queued, closes the input if still
// open and frees the decoder. Null does nothing.
void THEORAPLAY_stopDecode(THEORAPLAY_Decoder* decoder);

// True once the headers are read and the streams known. A clip that fails
// before that never becomes initialised; its decoding ends instead.
int THEORAPLAY_isInitialized(THEORAPLAY_Decoder* decoder);
// True while the thread may still queue something: false once the clip has
// ended, failed or the decoder was stopped.
int THEORAPLAY_isDecoding(THEORAPLAY_Decoder* decoder);
// Whether the clip has a Theora (video) or Vorbis (audio) stream; false
// until initialised.
int THEORAPLAY_hasVideoStream(THEORAPLAY_Decoder* decoder);
int THEORAPLAY_hasAudioStream(THEORAPLAY_Decoder* decoder);
// Frames queued now.
uint32_t THEORAPLAY_availableVideo(THEORAPLAY_Decoder* decoder);
// Sample frames of sound queued now.
uint32_t THEORAPLAY_availableAudio(THEORAPLAY_Decoder* decoder);

// Takes the oldest queued frame or packet (null when none is queued); the
// caller frees it with the matching free call.
THEORAPLAY_VideoFrame* THEORAPLAY_getVideo(THEORAPLAY_Decoder* decoder);
THEORAPLAY_AudioPacket* THEORAPLAY_getAudio(THEORAPLAY_Decoder* decoder);
void THEORAPLAY_freeVideo(THEORAPLAY_VideoFrame* frame);
void THEORAPLAY_freeAudio(THEORAPLAY_AudioPacket* packet);

// Bytes of one IYUV frame: w·h + 2·(w/2)·(h/2).
inline uint32_t THEORAPLAY_FrameBytes(uint32_t width, uint32_t height)
{
    return width * height + 2 * (width / 2) * (height / 2);
}
