/*
 * Turns the bytes of an input callback into decoded pictures and sound: ReadInput fills libogg's
 * sync buffer, NextPage cuts pages out of it, FeedPage hands them to the Theora and Vorbis
 * streams, and the decode methods pull packets from those. ReadHeaders has to succeed first,
 * because it creates the decoders. After that the caller alternates: decode until null comes back,
 * then ReadPage for more. Both streams share one input, so reading for one also queues packets for
 * the other.
 */
#include "videolib/oggvideoreader.h"

#include "systemlib/logger.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr long kReadChunk = 4096;
// A clip starts with a page; a file without one this far in is not a clip,
// and is refused without being read to its end.
constexpr uint64_t kMaxBytesBeforePage = 64 * 1024;
// Headers (comments included) fit well within this; a clip whose promised
// streams have not given their headers by then never will.
constexpr uint64_t kMaxHeaderBytes = 4 * 1024 * 1024;
constexpr int32_t kMaxChannels = 8;
constexpr long kMinRate = 8000;
constexpr long kMaxRate = 192000;

bool StartsWith(const ogg_packet& packet, const char* magic, long length)
{
    return packet.bytes >= length && std::memcmp(packet.packet, magic, static_cast<size_t>(length)) == 0;
}

// Copies the picture's rows of one plane; stepX and stepY pick every other
// sample of a plane coded at a finer chroma resolution than 4:2:0.
void CopyPlane(const th_img_plane& plane, uint32_t x0, uint32_t y0, uint32_t width, uint32_t height, uint32_t stepX,
               uint32_t stepY, uint8_t* out)
{
    for (uint32_t y = 0; y < height; ++y)
    {
        // Source rows lie stride bytes apart, which can be more than width, while the output is
        // packed without gaps. With y0 = 8 and stepY = 2, output row 3 comes from plane row 14.
        const uint8_t* row = plane.data + static_cast<ptrdiff_t>(y0 + y * stepY) * plane.stride + x0;
        if (stepX == 1)
        {
            std::memcpy(out, row, width);
        }
        else
        {
            for (uint32_t x = 0; x < width; ++x)
                out[x] = row[x * stepX];
        }
        out += width;
    }
}
} // namespace

OggVideoReader::OggVideoReader(THEORAPLAY_Io* io) : mIo(io)
{
    // These structures are set up at once so that the destructor can clear them however far
    // reading got. The two stream states are not: they hold nothing valid until ReadStreamHeads
    // fills them and sets their flags.
    ogg_sync_init(&mSync);
    th_info_init(&mTheoraInfo);
    th_comment_init(&mTheoraComment);
    vorbis_info_init(&mVorbisInfo);
    vorbis_comment_init(&mVorbisComment);
}

OggVideoReader::~OggVideoReader()
{
    // The block and the synthesis state go before mVorbisInfo, which the synthesis state still
    // points to.
    if (mVorbisReady)
    {
        vorbis_block_clear(&mVorbisBlock);
        vorbis_dsp_clear(&mVorbisDsp);
    }
    vorbis_comment_clear(&mVorbisComment);
    vorbis_info_clear(&mVorbisInfo);
    if (mHasVorbisStream)
        ogg_stream_clear(&mVorbisStream);
    if (mTheoraDecoder)
        th_decode_free(mTheoraDecoder);
    th_setup_free(mTheoraSetup);
    th_comment_clear(&mTheoraComment);
    th_info_clear(&mTheoraInfo);
    if (mHasTheoraStream)
        ogg_stream_clear(&mTheoraStream);
    ogg_sync_clear(&mSync);
}

bool OggVideoReader::Fail(const char* reason)
{
    LogMessage(LOG_ERROR, LOG_RENDER, "Video: the clip cannot be played: %s", reason);
    return false;
}

double OggVideoReader::GetFramesPerSecond() const
{
    if (mTheoraInfo.fps_denominator == 0)
        return 0.0;
    return static_cast<double>(mTheoraInfo.fps_numerator) / mTheoraInfo.fps_denominator;
}

bool OggVideoReader::ReadInput()
{
    if (mInputEnded)
        return false;
    char* buffer = ogg_sync_buffer(&mSync, kReadChunk);
    const long bytes = buffer ? mIo->read(mIo, buffer, kReadChunk) : -1;
    if (bytes <= 0)
    {
        if (bytes < 0)
            LogMessage(LOG_ERROR, LOG_RENDER, "Video: reading the clip failed");
        // Set for an error as for a normal end, so the callback is not called again after either.
        mInputEnded = true;
        return false;
    }
    ogg_sync_wrote(&mSync, std::min(bytes, kReadChunk));
    mBytesRead += static_cast<uint64_t>(bytes);
    return true;
}

// The page points into mSync's own buffer and holds only until the next read or page, so it has to
// be fed to its streams before this is called again.
bool OggVideoReader::NextPage(ogg_page* page)
{
    for (;;)
    {
        // 0: more data needed; -1: bytes skipped to find the next page.
        if (ogg_sync_pageout(&mSync, page) == 1)
        {
            mSawPage = true;
            return true;
        }
        // The limit applies until the first page is found; with full reads of 4096 bytes it is met
        // after 16 of them.
        if (!mSawPage && mBytesRead >= kMaxBytesBeforePage)
            return false;
        if (!ReadInput())
            return false;
    }
}

void OggVideoReader::FeedPage(ogg_page* page)
{
    // A page of another stream is refused by both (its serial differs).
    if (mHasTheoraStream)
        ogg_stream_pagein(&mTheoraStream, page);
    if (mHasVorbisStream)
        ogg_stream_pagein(&mVorbisStream, page);
}

bool OggVideoReader::ReadPage()
{
    ogg_page page;
    if (!NextPage(&page))
        return false;
    FeedPage(&page);
    return true;
}

// The beginning-of-stream pages come first, one per stream, each holding the
// stream's identification header; the first other page ends them.
bool OggVideoReader::ReadStreamHeads(ogg_page* firstDataPage)
{
    for (;;)
    {
        if (!NextPage(firstDataPage))
            return Fail(mSawPage ? "it ends inside its headers" : "it is not an Ogg file");
        // This page is left unfed in firstDataPage, since it may already carry packets the chosen
        // streams need.
        if (!ogg_page_bos(firstDataPage))
            return true;
        ogg_stream_state stream;
        ogg_stream_init(&stream, ogg_page_serialno(firstDataPage));
        ogg_stream_pagein(&stream, firstDataPage);
        ogg_packet packet;
        const bool havePacket = ogg_stream_packetout(&stream, &packet) == 1;
        if (havePacket && !mHasTheoraStream && StartsWith(packet, "\x80theora", 7))
        {
            // libtheora answers 0 for a picture packet and a negative value for an error; neither
            // is a header.
            if (th_decode_headerin(&mTheoraInfo, &mTheoraComment, &mTheoraSetup, &packet) <= 0)
            {
                ogg_stream_clear(&stream);
                return Fail("its Theora identification header is damaged");
            }
            // The struct copy takes over the buffers libogg allocated for the local stream, so the
            // local one must not be cleared on this path.
            mTheoraStream = stream;
            mHasTheoraStream = true;
            mTheoraHeaders = 1;
        }
        else if (havePacket && !mHasVorbisStream && StartsWith(packet, "\x01vorbis", 7))
        {
            if (vorbis_synthesis_headerin(&mVorbisInfo, &mVorbisComment, &packet) != 0)
            {
                ogg_stream_clear(&stream);
                return Fail("its Vorbis identification header is damaged");
            }
            mVorbisStream = stream;
            mHasVorbisStream = true;
            mVorbisHeaders = 1;
        }
        else
        {
            ogg_stream_clear(&stream); // a stream this decoder does not play
        }
    }
}

// Both codecs have three header packets, the first already taken by ReadStreamHeads. Each pass
// takes at most one packet per stream and reads another page only when neither gave one. Stopping
// at exactly three matters: the next packet is picture or sound data and has to stay queued for
// the decode methods.
bool OggVideoReader::ReadRemainingHeaders()
{
    while ((mHasTheoraStream && mTheoraHeaders < 3) || (mHasVorbisStream && mVorbisHeaders < 3))
    {
        ogg_packet packet;
        bool progressed = false;
        if (mHasTheoraStream && mTheoraHeaders < 3)
        {
            const int got = ogg_stream_packetout(&mTheoraStream, &packet);
            // A gap is fatal here, unlike in DecodeVideo, because a lost header cannot be made up
            // for.
            if (got < 0 || (got == 1 && th_decode_headerin(&mTheoraInfo, &mTheoraComment, &mTheoraSetup, &packet) <= 0))
                return Fail("its Theora headers are damaged");
            if (got == 1)
            {
                ++mTheoraHeaders;
                progressed = true;
            }
        }
        if (mHasVorbisStream && mVorbisHeaders < 3)
        {
            const int got = ogg_stream_packetout(&mVorbisStream, &packet);
            if (got < 0 || (got == 1 && vorbis_synthesis_headerin(&mVorbisInfo, &mVorbisComment, &packet) != 0))
                return Fail("its Vorbis headers are damaged");
            if (got == 1)
            {
                ++mVorbisHeaders;
                progressed = true;
            }
        }
        if (progressed)
            continue;
        if (mBytesRead > kMaxHeaderBytes)
            return Fail("the headers of its streams never come");
        if (!ReadPage())
            return Fail("it ends before the headers of its streams");
    }
    return true;
}

bool OggVideoReader::CheckTheora()
{
    const th_info& info = mTheoraInfo;
    if (info.pixel_fmt != TH_PF_420 && info.pixel_fmt != TH_PF_422 && info.pixel_fmt != TH_PF_444)
        return Fail("its pixel format is unknown");
    // Both values are later divided by: the denominator in GetFramesPerSecond, the numerator in
    // MakeFrame.
    if (info.fps_numerator == 0 || info.fps_denominator == 0)
        return Fail("its frame rate is zero");
    // Below 2 the halved chroma planes would be empty. The area limit is tighter than the two
    // sides together: 4096 x 2160 passes, 4096 x 4096 does not.
    if (info.pic_width < 2 || info.pic_height < 2 || info.pic_width > kMaxPictureSide ||
        info.pic_height > kMaxPictureSide || static_cast<uint64_t>(info.pic_width) * info.pic_height > kMaxPictureArea)
        return Fail("its picture size is out of range");
    // The coded frame holds the picture and is padded to whole macroblocks.
    if (info.frame_width > kMaxPictureSide + 16 || info.frame_height > kMaxPictureSide + 16 ||
        static_cast<uint64_t>(info.pic_x) + info.pic_width > info.frame_width ||
        static_cast<uint64_t>(info.pic_y) + info.pic_height > info.frame_height)
        return Fail("its picture lies outside its frame");
    mTheoraDecoder = th_decode_alloc(&mTheoraInfo, mTheoraSetup);
    if (!mTheoraDecoder)
        return Fail("its Theora decoder cannot be set up");
    return true;
}

bool OggVideoReader::CheckVorbis()
{
    if (mVorbisInfo.channels < 1 || mVorbisInfo.channels > kMaxChannels)
        return Fail("its sound has an unsupported number of channels");
    if (mVorbisInfo.rate < kMinRate || mVorbisInfo.rate > kMaxRate)
        return Fail("its sound has an unsupported sample rate");
    if (vorbis_synthesis_init(&mVorbisDsp, &mVorbisInfo) != 0)
        return Fail("its Vorbis decoder cannot be set up");
    if (vorbis_block_init(&mVorbisDsp, &mVorbisBlock) != 0)
    {
        // Cleared here because the destructor touches the two only when mVorbisReady is set.
        vorbis_dsp_clear(&mVorbisDsp);
        return Fail("its Vorbis decoder cannot be set up");
    }
    mVorbisReady = true;
    return true;
}

bool OggVideoReader::ReadHeaders()
{
    ogg_page firstDataPage;
    if (!ReadStreamHeads(&firstDataPage))
        return false;
    if (!mHasTheoraStream && !mHasVorbisStream)
        return Fail("it has no Theora or Vorbis stream");
    // The page that ended ReadStreamHeads goes in before anything else is read: the next read may
    // overwrite it, and it can hold the second header of a stream.
    FeedPage(&firstDataPage);
    if (!ReadRemainingHeaders())
        return false;
    if (mHasTheoraStream && !CheckTheora())
        return false;
    if (mHasVorbisStream && !CheckVorbis())
        return false;
    return true;
}

// Copies the decoder's current picture into a new frame that the caller owns, cropped to the
// picture area and reduced to 4:2:0. Null when libtheora gives no picture.
THEORAPLAY_VideoFrame* OggVideoReader::MakeFrame(int64_t frameIndex)
{
    th_ycbcr_buffer planes;
    if (th_decode_ycbcr_out(mTheoraDecoder, planes) != 0)
        return nullptr;
    const th_info& info = mTheoraInfo;
    const uint32_t width = info.pic_width, height = info.pic_height;
    // Chroma planes are read at every other sample in each direction the
    // clip codes at full resolution.
    const uint32_t stepX = info.pixel_fmt == TH_PF_444 ? 2 : 1;
    // For 4:2:2 with the picture at x = 16, y = 8, this gives stepX 1, stepY 2 and a chroma start
    // of 8, 8: the columns are already halved, the rows are not.
    const uint32_t stepY = info.pixel_fmt == TH_PF_420 ? 1 : 2;
    const uint32_t chromaX = info.pixel_fmt == TH_PF_444 ? info.pic_x : info.pic_x / 2;
    const uint32_t chromaY = info.pixel_fmt == TH_PF_420 ? info.pic_y / 2 : info.pic_y;

    auto* frame = new THEORAPLAY_VideoFrame{};
    // Frame 45 at 30000/1001 frames a second starts at 1501.5 ms and is stored as 1501. The cap
    // keeps the value in range for the cast, which is undefined beyond 32 bits.
    frame->playms =
        static_cast<uint32_t>(std::min(4294967295.0, std::floor(static_cast<double>(frameIndex) * 1000.0 *
                                                                info.fps_denominator / info.fps_numerator)));
    frame->fps = GetFramesPerSecond();
    frame->width = width;
    frame->height = height;
    frame->format = THEORAPLAY_VIDFMT_IYUV;
    frame->pixels = new uint8_t[THEORAPLAY_FrameBytes(width, height)];
    uint8_t* out = frame->pixels;
    CopyPlane(planes[0], info.pic_x, info.pic_y, width, height, 1, 1, out);
    out += width * height;
    const uint32_t chromaBytes = (width / 2) * (height / 2);
    CopyPlane(planes[1], chromaX, chromaY, width / 2, height / 2, stepX, stepY, out);
    CopyPlane(planes[2], chromaX, chromaY, width / 2, height / 2, stepX, stepY, out + chromaBytes);
    return frame;
}

THEORAPLAY_VideoFrame* OggVideoReader::DecodeVideo()
{
    if (!mTheoraDecoder)
        return nullptr;
    ogg_packet packet;
    for (;;)
    {
        const int got = ogg_stream_packetout(&mTheoraStream, &packet);
        if (got == 0)
            return nullptr;
        if (got < 0)
            continue; // a gap in the stream: go on with what follows
        // Only some packets carry a position (-1 means none); passing it on corrects the decoder's
        // own frame count, for instance after a gap.
        if (packet.granulepos >= 0)
            th_decode_ctl(mTheoraDecoder, TH_DECCTL_SET_GRANPOS, &packet.granulepos, sizeof(packet.granulepos));
        ogg_int64_t granule = -1;
        const int result = th_decode_packetin(mTheoraDecoder, &packet, &granule);
        if (result != 0 && result != TH_DUPFRAME)
            continue; // a damaged packet is skipped
        const int64_t index = granule >= 0 ? th_granule_frame(mTheoraDecoder, granule) : -1;
        // Without a position from the decoder the frame is numbered one after the last. If the
        // stream calls a frame 12, counting goes on from 13.
        const int64_t frameIndex = index >= 0 ? index : mNextFrameIndex;
        mNextFrameIndex = frameIndex + 1;
        if (THEORAPLAY_VideoFrame* frame = MakeFrame(frameIndex))
            return frame;
    }
}

THEORAPLAY_AudioPacket* OggVideoReader::DecodeAudio()
{
    if (!mVorbisReady)
        return nullptr;
    for (;;)
    {
        float** pcm = nullptr;
        // Samples already decoded are handed out before another packet is taken. A packet may
        // yield none, as the first one of a stream does, so the loop goes on until there is sound
        // or the stream runs dry.
        const int frames = vorbis_synthesis_pcmout(&mVorbisDsp, &pcm);
        if (frames > 0)
        {
            const int32_t channels = mVorbisInfo.channels;
            auto* packet = new THEORAPLAY_AudioPacket{};
            // The time comes from the samples handed out so far, not from the stream's positions:
            // after 48000 frames at 44100 Hz the next packet starts at 1088 ms.
            packet->playms = static_cast<uint32_t>(mAudioFramesOut * 1000 / static_cast<uint64_t>(mVorbisInfo.rate));
            packet->channels = channels;
            packet->freq = static_cast<int32_t>(mVorbisInfo.rate);
            packet->frames = frames;
            packet->samples = new float[static_cast<size_t>(frames) * channels];
            for (int i = 0; i < frames; ++i)
                for (int32_t c = 0; c < channels; ++c)
                    packet->samples[static_cast<size_t>(i) * channels + c] = pcm[c][i];
            // Tells libvorbis the samples are used up; without it the next call would return them
            // again.
            vorbis_synthesis_read(&mVorbisDsp, frames);
            mAudioFramesOut += static_cast<uint64_t>(frames);
            return packet;
        }
        ogg_packet packet;
        const int got = ogg_stream_packetout(&mVorbisStream, &packet);
        if (got == 0)
            return nullptr;
        if (got > 0 && vorbis_synthesis(&mVorbisBlock, &packet) == 0)
            vorbis_synthesis_blockin(&mVorbisDsp, &mVorbisBlock);
    }
}
