// libFuzzer target: any bytes as an animation package's entries. The bytes
// are read as anim.bin and as build.bin, and as a zip archive whose entries
// of those names are read in turn. Whatever an entry reader accepts must be
// whole: every frame, element, event and vertex range it names lies inside
// the records, which the walk below touches at each one's last byte.
#include "animlib/animfile.h"
#include "util/ziputil.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
volatile float sSink = 0;

void Walk(const AnimationFile& file)
{
    uint64_t frames = 0, elements = 0, events = 0;
    for (const Anim& anim : file.GetAnims())
    {
        frames += anim.mNumFrames;
        for (uint32_t mode = 0; mode < 3; ++mode)
            if (const AnimFrame* frame = anim.GetFrame(mode, 0.5f))
                sSink = sSink + frame->mBounds.min.x;
        for (uint32_t f = 0; f < anim.mNumFrames; ++f)
        {
            const AnimFrame& frame = anim.mFrames[f];
            elements += frame.mNumElements;
            events += frame.mNumEvents;
            if (frame.mNumElements)
                sSink = sSink + frame.mElements[frame.mNumElements - 1].ty;
            if (frame.mNumEvents)
                sSink = sSink + float(frame.mEvents[frame.mNumEvents - 1].GetHash() & 1);
        }
    }
    if (frames > file.GetNumFrames() || elements > file.GetNumElements() || events > file.GetNumEvents())
        abort();
    const AnimBuild* build = file.GetBuild();
    if (!build)
        return;
    uint64_t symbolFrames = 0;
    for (const BuildSymbol& symbol : build->mSymbols)
    {
        symbolFrames += symbol.mNumFrames;
        for (uint32_t f = 0; f < symbol.mNumFrames; ++f)
        {
            const BuildFrame& frame = symbol.mFrames[f];
            if (frame.mNumVertices)
                sSink = sSink + build->mVertices.at(frame.mFirstVertex + frame.mNumVertices - 1).x;
            if (frame.mNumVertices2)
                sSink = sSink + build->mVertices2.at(frame.mFirstVertex2 + frame.mNumVertices2 - 1).x;
        }
    }
    if (symbolFrames > build->mFrames.size())
        abort();
}

void ReadEntries(const uint8_t* data, size_t size, bool asAnim, bool asBuild)
{
    AnimationFile file;
    std::string error;
    const bool anim = !asAnim || file.ReadAnimations(data, size, error);
    const bool build = !asBuild || file.ReadBuild(data, size, error);
    if (anim && build)
        Walk(file);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ReadEntries(data, size, true, false);
    ReadEntries(data, size, false, true);
    if (unzFile archive = unzOpenMemory(data, size))
    {
        AnimationFile file;
        std::vector<uint8_t> bytes;
        std::string error;
        bool ok = true;
        if (ReadZipFile(archive, "anim.bin", bytes))
            ok = file.ReadAnimations(bytes.data(), bytes.size(), error);
        if (ok && ReadZipFile(archive, "build.bin", bytes))
            ok = file.ReadBuild(bytes.data(), bytes.size(), error);
        if (ok)
            Walk(file);
        unzClose(archive);
    }
    return 0;
}
