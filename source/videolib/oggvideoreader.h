#pragma once

// The decoder thread's work, without the thread: demuxes an Ogg input, reads
// the headers of its first Theora and first Vorbis stream, and decodes their
// packets one frame or one block of sound at a time.

#include "videolib/videodecoder.h"

#include <ogg/ogg.h>
#include <theora/theoradec.h>
#include <vorbis/codec.h>

#include <cstdint>

class OggVideoReader
{
public:
    // The largest picture side and area a clip may have: a header that asks
    // for more is refused before anything is allocated for it.
    static constexpr uint32_t kMaxPictureSide = 4096;
    static constexpr uint32_t kMaxPictureArea = 4096 * 2160;

    // Reads through the input; never closes it.
    explicit OggVideoReader(THEORAPLAY_Io* io);
    ~OggVideoReader();
    OggVideoReader(const OggVideoReader&) = delete;
    OggVideoReader& operator=(const OggVideoReader&) = delete;

    // Reads until every header of the chosen streams is in and sets up their
    // decoders. False, with a log line, when the input is not a clip that can
    // be played; the reader then decodes nothing.
    bool ReadHeaders();

    bool HasVideo() const { return mTheoraDecoder != nullptr; }
    bool HasAudio() const { return mVorbisReady; }
    uint32_t GetWidth() const { return mTheoraInfo.pic_width; }
    uint32_t GetHeight() const { return mTheoraInfo.pic_height; }
    double GetFramesPerSecond() const;
    int32_t GetChannels() const { return mVorbisInfo.channels; }
    int32_t GetRate() const { return static_cast<int32_t>(mVorbisInfo.rate); }

    // The next frame or block of sound from the input read so far; null when
    // more input is needed (ReadPage). The caller frees what it gets.
    THEORAPLAY_VideoFrame* DecodeVideo();
    THEORAPLAY_AudioPacket* DecodeAudio();

    // Reads input until one more page has reached the streams; false at the
    // end of the input or on a read error.
    bool ReadPage();

private:
    bool ReadInput();
    bool NextPage(ogg_page* page);
    void FeedPage(ogg_page* page);
    bool ReadStreamHeads(ogg_page* firstDataPage);
    bool ReadRemainingHeaders();
    bool CheckTheora();
    bool CheckVorbis();
    bool Fail(const char* reason);
    THEORAPLAY_VideoFrame* MakeFrame(int64_t frameIndex);

    THEORAPLAY_Io* mIo;
    ogg_sync_state mSync;
    uint64_t mBytesRead = 0;
    bool mSawPage = false;
    bool mInputEnded = false;

    ogg_stream_state mTheoraStream;
    bool mHasTheoraStream = false;
    int mTheoraHeaders = 0;
    th_info mTheoraInfo;
    th_comment mTheoraComment;
    th_setup_info* mTheoraSetup = nullptr;
    th_dec_ctx* mTheoraDecoder = nullptr;
    int64_t mNextFrameIndex = 0;

    ogg_stream_state mVorbisStream;
    bool mHasVorbisStream = false;
    int mVorbisHeaders = 0;
    vorbis_info mVorbisInfo;
    vorbis_comment mVorbisComment;
    vorbis_dsp_state mVorbisDsp;
    vorbis_block mVorbisBlock;
    bool mVorbisReady = false;
    uint64_t mAudioFramesOut = 0;
};
