// Writes a sine tone, or a fire's crackle, as an Ogg Vorbis file: the sample
// game's event audio and the clips of the sound tests.
// Usage: tonegen OUTPUT [frequency Hz = 440 | crackle] [seconds = 1]
//                [rate Hz = 48000] [channels = 1] [amplitude 0..1 = 0.5]
// A crackle is a low hiss with pops of noise at random times, each dying
// away within a few milliseconds, their loudness random up to the amplitude.
// Rates and channel counts beyond what the engine plays are allowed, for the
// tests of refused audio.
// The output is the same for the same arguments (fixed stream serial).

#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{
// A small fixed-seed generator: the same crackle for the same arguments.
struct Noise
{
    uint32_t mState = 0x2545F491u;
    // Uniform in [0, 1).
    double Next()
    {
        mState ^= mState << 13;
        mState ^= mState >> 17;
        mState ^= mState << 5;
        return mState / 4294967296.0;
    }
};

// The next sample of a crackle at the given rate.
struct Crackle
{
    Noise mNoise;
    double mPop = 0.0;   // the loudness of the pop sounding now
    double mDecay = 1.0; // its fall per sample
    double mHiss = 0.0;  // low-passed noise under the pops
    double Next(double amplitude, double rate)
    {
        // About thirty pops a second, a few of them loud.
        if (mNoise.Next() < 30.0 / rate)
        {
            const double loud = mNoise.Next();
            mPop = amplitude * (0.2 + 0.8 * loud * loud * loud);
            mDecay = std::exp(-1.0 / (rate * (0.001 + 0.004 * mNoise.Next())));
        }
        const double white = mNoise.Next() * 2.0 - 1.0;
        mHiss += (white - mHiss) * 0.05;
        const double out = mPop * white + amplitude * 0.15 * mHiss;
        mPop *= mDecay;
        return out;
    }
};

bool WritePage(FILE* out, const ogg_page& page)
{
    return fwrite(page.header, 1, page.header_len, out) == static_cast<size_t>(page.header_len) &&
           fwrite(page.body, 1, page.body_len, out) == static_cast<size_t>(page.body_len);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 7)
    {
        fprintf(stderr, "usage: tonegen OUTPUT [frequency|crackle] [seconds] [rate] [channels] [amplitude]\n");
        return 2;
    }
    const bool crackle = argc > 2 && strcmp(argv[2], "crackle") == 0;
    const double frequency = crackle ? 1.0 : argc > 2 ? atof(argv[2]) : 440.0;
    const double seconds = argc > 3 ? atof(argv[3]) : 1.0;
    const long rate = argc > 4 ? atol(argv[4]) : 48000;
    const int channels = argc > 5 ? atoi(argv[5]) : 1;
    const double amplitude = argc > 6 ? atof(argv[6]) : 0.5;
    if (!(frequency > 0) || !(seconds > 0) || rate < 1000 || rate > 200000 || channels < 1 || channels > 8 ||
        !(amplitude >= 0 && amplitude <= 1))
    {
        fprintf(stderr, "tonegen: argument out of range\n");
        return 2;
    }
    FILE* out = fopen(argv[1], "wb");
    if (!out)
    {
        perror(argv[1]);
        return 1;
    }

    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, channels, rate, 0.6f) != 0)
    {
        fprintf(stderr, "tonegen: the encoder refused %d channels at %ld Hz\n", channels, rate);
        return 1;
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_comment_add_tag(&comment, "ENCODER", "wildlorn tonegen");
    vorbis_dsp_state dsp;
    vorbis_block block;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, 0x574C);

    ogg_packet header, headerComment, headerCode;
    vorbis_analysis_headerout(&dsp, &comment, &header, &headerComment, &headerCode);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &headerComment);
    ogg_stream_packetin(&stream, &headerCode);
    ogg_page page;
    bool ok = true;
    while (ogg_stream_flush(&stream, &page) != 0)
        ok = ok && WritePage(out, page);

    const long total = static_cast<long>(std::lround(seconds * rate));
    Crackle fire;
    const long chunk = 1024;
    // Encodes what was handed over so far and writes every page it made.
    auto drain = [&] {
        while (vorbis_analysis_blockout(&dsp, &block) == 1)
        {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet))
            {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page) != 0)
                    ok = ok && WritePage(out, page);
            }
        }
    };
    for (long done = 0; done < total;)
    {
        const long n = total - done < chunk ? total - done : chunk;
        float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(n));
        for (long i = 0; i < n; ++i)
        {
            const double t = static_cast<double>(done + i) / rate;
            const float s = static_cast<float>(crackle ? fire.Next(amplitude, static_cast<double>(rate))
                                                       : amplitude * std::sin(2.0 * M_PI * frequency * t));
            for (int c = 0; c < channels; ++c)
                buffer[c][i] = s;
        }
        done += n;
        vorbis_analysis_wrote(&dsp, static_cast<int>(n));
        drain();
    }
    vorbis_analysis_wrote(&dsp, 0);
    drain();
    while (ogg_stream_flush(&stream, &page) != 0)
        ok = ok && WritePage(out, page);

    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    ok = fclose(out) == 0 && ok;
    if (!ok)
    {
        fprintf(stderr, "tonegen: could not write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
