/*
 * Loads a zipped package of animations and the build they draw with, and answers the lookups made
 * while drawing. LoadFile runs ReadAnimations and ReadBuild over their entries, and only then
 * makes vertex buffers and textures; CreateFromAtlas builds the same structures from a loaded
 * atlas. Both readers compare the announced counts with the bytes left before allocating, fill
 * local arrays and move them into place on success, because the records point into one another's
 * arrays. Renderer resources are given back through ReleaseRenderResources, which needs the
 * renderer that the destructor is not given.
 */
#include "animlib/animfile.h"

#include "animlib/atlaslookup.h"

#include "renderlib/renderer.h"
#include "renderlib/rendermanagers.h"

#include "systemlib/logger.h"
#include "systemlib/vornfile.h"
#include "util/reader.h"
#include "util/ziputil.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// The smallest number of bytes each record takes in its entry: a header
// total is believed only when that many of its records could really follow.
constexpr uint64_t kElementBytes = 40;
// An event is one 32-bit hash.
constexpr uint64_t kEventBytes = 4;
// A symbol's hash and its frame count; the frames that follow are counted apart.
constexpr uint64_t kSymbolBytes = 8;
// Vertices are read straight into AnimVertex, so changing that struct changes the file layout that
// is accepted.
constexpr uint64_t kVertexBytes = sizeof(AnimVertex);
// Even an empty string takes this much.
constexpr uint64_t kStringBytes = 4;

// 16 bytes in version 1 and 17 from version 2 on, with an empty name.
uint64_t AnimBytes(uint32_t version)
{
    // name, facing mask (version 2 on), bank, frame rate, frame count
    return kStringBytes + (version > 1 ? 1 : 0) + 4 + 4 + 4;
}
// 20 bytes up to version 2 and 24 from version 3 on.
uint64_t AnimFrameBytes(uint32_t version)
{
    // box, event count (version 3 on), element count
    return 16 + (version > 2 ? 4 : 0) + 4;
}
// Version 3 gives 24 bytes, version 4 gives 40 as it has both the box and the second range, and
// version 5 gives 32.
uint64_t BuildFrameBytes(uint32_t version)
{
    // number and duration, box (version 4 on), range, second range (up to version 4)
    return 8 + (version >= 4 ? 16 : 0) + 8 + (version <= 4 ? 8 : 0);
}

// The product is taken in 64 bits, so a 32-bit count times one of the small record sizes cannot
// wrap and pass by mistake.
bool Fits(uint64_t count, uint64_t recordBytes, const Reader& reader)
{
    return count * recordBytes <= reader.GetRemaining();
}

// A frame's box as the file keeps it: its centre, then its width and height.
AABB ReadBounds(Reader& reader, float* diagonal = nullptr)
{
    float x = 0, y = 0, w = 0, h = 0;
    reader.Read(x);
    reader.Read(y);
    reader.Read(w);
    reader.Read(h);
    if (diagonal)
        *diagonal = std::sqrt(w * w + h * h);
    // A centre of 10 and a width of 4 give 8 to 12 on that axis; the box is flat in z.
    return AABB(Vector3(x - w / 2, y - h / 2, 0.0f), Vector3(x + w / 2, y + h / 2, 0.0f));
}

// A vertex range is drawn from its buffer, so it must lie inside its array.
bool RangeInside(uint32_t first, uint32_t count, uint32_t vertices)
{
    // The sum is widened first: in 32 bits, 0xFFFFFFFF plus 2 would wrap to 1 and pass. An empty
    // range passes whatever its first vertex is, since it draws nothing.
    return count == 0 || uint64_t(first) + count <= vertices;
}

// An entry shorter than four bytes simply does not match, and both readers then return true
// without reading it.
bool HasMagic(const uint8_t* data, size_t size, const char* magic)
{
    return size >= 4 && memcmp(data, magic, 4) == 0;
}

// One more reference on a named texture, held by a build made from an atlas.
ResourceHandle AddTextureReference(Renderer& renderer, ResourceHandle handle)
{
    TextureManager* textures = renderer.GetTextureManager();
    if (!textures->IsValid(handle))
        return INVALID_RESOURCE_HANDLE;
    const std::string name = textures->GetResource(handle)->GetName();
    // The reference is taken by name, so the name must lead back to this very handle; otherwise
    // the build would hold, and later unload, a different texture.
    if (textures->Find(name) != handle)
        return INVALID_RESOURCE_HANDLE;
    return textures->Load(name);
}
} // namespace

AnimationFile::~AnimationFile()
{
    delete mBuild;
}

// Reads into local arrays and replaces the members only at the end, so a refused entry leaves
// earlier animations untouched. Data without the magic counts as success and changes nothing.
bool AnimationFile::ReadAnimations(const uint8_t* data, size_t size, std::string& error)
{
    if (!HasMagic(data, size, "ANIM"))
        return true;
    if (size > 0xFFFFFFFFu)
    {
        error = "the entry is larger than 4 GiB";
        return false;
    }
    Reader reader(data, static_cast<uint32_t>(size));
    reader.Skip(4);
    uint32_t version = 0, elements = 0, frames = 0, events = 0, anims = 0;
    reader.Read(version);
    reader.Read(elements);
    reader.Read(frames);
    // Older versions have no event total; events stays 0 and no event is read for them.
    if (version > 2)
        reader.Read(events);
    reader.Read(anims);
    if (!reader)
    {
        error = "the header is cut short";
        return false;
    }
    // Every record the totals announce must follow, so together they take no
    // more than the entry holds (a well-made file's totals are its sums).
    const uint64_t announced =
        elements * kElementBytes + frames * AnimFrameBytes(version) + events * kEventBytes + anims * AnimBytes(version);
    // For version 3, one element, one frame, one event and one animation announce 40 + 24 + 4 + 17
    // = 85 bytes. This bounds the allocations below by the size of the entry.
    if (announced > reader.GetRemaining())
    {
        error = "its totals are larger than the entry";
        return false;
    }

    // The arrays get their full size here and must not grow afterwards, because animations and
    // frames keep raw pointers into them.
    std::vector<Anim> animList(anims);
    std::vector<AnimElement> elementList(elements);
    std::vector<AnimFrame> frameList(frames);
    std::vector<HashedString> eventList(events);
    // How much of each array has been handed out; each animation or frame takes the next stretch,
    // in file order.
    uint32_t usedFrames = 0, usedElements = 0, usedEvents = 0;
    // An empty reason means no specific error so far; the outer loop also stops on it.
    char reason[128] = {};
    // Reads the count of a run of a frame's records; false where the entry
    // ends there, or (with the reason) where more are counted than remain
    // of the total or could follow in the entry.
    const auto readRun = [&](uint32_t& count, uint32_t used, uint32_t total, uint64_t recordBytes, const char* what,
                             uint32_t anim) {
        if (!reader.Read(count))
            return false;
        // used never exceeds total, so the subtraction cannot wrap: with a total of 10 and 7 used,
        // a count of 4 is refused because 3 remain.
        if (count > total - used || !Fits(count, recordBytes, reader))
        {
            snprintf(reason, sizeof(reason), "a frame of animation %u has more %s than remain", anim, what);
            return false;
        }
        return true;
    };
    for (uint32_t i = 0; i < anims && !reason[0]; ++i)
    {
        Anim& anim = animList[i];
        anim.mFile = this;
        // Version 1 stores no mask, so such an animation gets all bits set.
        uint8_t facings = 0xFF;
        uint32_t bank = 0, count = 0;
        reader.ReadString(anim.mName);
        if (version > 1)
            reader.Read(facings);
        reader.Read(bank);
        reader.Read(anim.mFrameRate);
        reader.Read(count);
        if (!reader)
        {
            snprintf(reason, sizeof(reason), "animation %u is cut short", i);
            break;
        }
        if (count > frames - usedFrames)
        {
            snprintf(reason, sizeof(reason), "animation %u has more frames than the frame total", i);
            break;
        }
        anim.mFacings = facings;
        anim.mBank = HashedString::FromHash(bank);
        anim.mNumFrames = count;
        // 30 frames at a rate of 15 give a length of 2.
        anim.mLength = static_cast<float>(count) / anim.mFrameRate;
        anim.mFrames = frameList.data() + usedFrames;
        for (uint32_t f = 0; f < count; ++f)
        {
            AnimFrame& frame = frameList[usedFrames++];
            frame.mBounds = ReadBounds(reader);
            if (version > 2)
            {
                uint32_t numEvents = 0;
                // Leaves only the frame loop. If the reason is still empty, the entry ended there,
                // and the check after the loop names the animation.
                if (!readRun(numEvents, usedEvents, events, kEventBytes, "events", i))
                    break;
                // An empty run gets null, not a pointer that may lie one past the end of the
                // array.
                frame.mEvents = numEvents ? eventList.data() + usedEvents : nullptr;
                frame.mNumEvents = numEvents;
                for (uint32_t e = 0; e < numEvents; ++e)
                {
                    uint32_t hash = 0;
                    reader.Read(hash);
                    eventList[usedEvents++] = HashedString::FromHash(hash);
                }
            }
            uint32_t numElements = 0;
            if (!readRun(numElements, usedElements, elements, kElementBytes, "elements", i))
                break;
            frame.mElements = numElements ? elementList.data() + usedElements : nullptr;
            frame.mNumElements = numElements;
            for (uint32_t e = 0; e < numElements; ++e)
            {
                // The layout is three 32-bit values and six floats, 36 bytes in all; the last 4 of
                // the 40 are read to stay in step and then dropped. memcpy is used since a byte
                // array has no alignment for wider types.
                uint8_t record[kElementBytes] = {};
                reader.ReadBytes(record, sizeof(record));
                uint32_t symbol, symbolFrame, layer;
                AnimElement& element = elementList[usedElements++];
                memcpy(&symbol, record, 4);
                memcpy(&symbolFrame, record + 4, 4);
                memcpy(&layer, record + 8, 4);
                memcpy(&element.a, record + 12, 4);
                memcpy(&element.b, record + 16, 4);
                memcpy(&element.c, record + 20, 4);
                memcpy(&element.d, record + 24, 4);
                memcpy(&element.tx, record + 28, 4);
                memcpy(&element.ty, record + 32, 4);
                element.mSymbol = HashedString::FromHash(symbol);
                element.mSymbolFrame = symbolFrame;
                element.mLayer = HashedString::FromHash(layer);
            }
        }
        // A more specific reason already set is kept.
        if (!reason[0] && !reader)
            snprintf(reason, sizeof(reason), "animation %u is cut short", i);
    }
    if (reason[0])
    {
        error = reason;
        return false;
    }
    // Moving a vector hands over its storage, so the pointers from animations to frames, and from
    // frames to elements and events, stay valid. Pointers into the previous arrays do not.
    mAnims = std::move(animList);
    mElements = std::move(elementList);
    mFrames = std::move(frameList);
    mEvents = std::move(eventList);
    mNumAnims = anims;
    mNumElements = elements;
    mNumFrames = frames;
    mNumEvents = events;
    return true;
}

// mBuild exists after any call, as an empty build if the magic is missing or the first read is
// refused. A refused entry leaves an existing build as it was.
bool AnimationFile::ReadBuild(const uint8_t* data, size_t size, std::string& error)
{
    if (!mBuild)
    {
        mBuild = new AnimBuild();
        mBuild->mFile = this;
    }
    if (!HasMagic(data, size, "BILD"))
        return true;
    if (size > 0xFFFFFFFFu)
    {
        error = "the entry is larger than 4 GiB";
        return false;
    }
    Reader reader(data, static_cast<uint32_t>(size));
    reader.Skip(4);
    uint32_t version = 0, symbols = 0, frames = 0, atlases = 0;
    std::string name;
    reader.Read(version);
    reader.Read(symbols);
    reader.Read(frames);
    reader.ReadString(name);
    reader.Read(atlases);
    if (!reader)
    {
        error = "the header is cut short";
        return false;
    }
    // The last 4 bytes are the count of the first vertex array, present in every version. The
    // vertices themselves are checked when their count is read.
    const uint64_t announced = symbols * kSymbolBytes + frames * BuildFrameBytes(version) + atlases * kStringBytes + 4;
    if (announced > reader.GetRemaining())
    {
        error = "its counts are larger than the entry";
        return false;
    }
    AnimBuild build;
    build.mFile = this;
    build.mName = std::move(name);
    build.mAtlasNames.resize(atlases);
    for (std::string& atlas : build.mAtlasNames)
        reader.ReadString(atlas);
    // Sized once before any symbol takes a pointer into the frames; a later resize would leave
    // those pointers dangling.
    build.mSymbols.resize(symbols);
    build.mFrames.resize(frames);
    uint32_t usedFrames = 0;
    for (uint32_t i = 0; i < symbols && reader; ++i)
    {
        BuildSymbol& symbol = build.mSymbols[i];
        uint32_t hash = 0, count = 0;
        reader.Read(hash);
        reader.Read(count);
        // The count is judged only if it was really read, so a truncated entry is reported as cut
        // short and not as a wrong total.
        if (reader && count > frames - usedFrames)
        {
            error = "a symbol has more frames than the frame total";
            return false;
        }
        symbol.mName = HashedString::FromHash(hash);
        symbol.mFrames = build.mFrames.data() + usedFrames;
        symbol.mNumFrames = count;
        for (uint32_t f = 0; f < count && reader; ++f)
        {
            BuildFrame& frame = build.mFrames[usedFrames++];
            reader.Read(frame.mFrameNumber);
            reader.Read(frame.mDuration);
            if (version >= 4)
                frame.mBounds = ReadBounds(reader, &frame.mDiagonal);
            reader.Read(frame.mFirstVertex);
            reader.Read(frame.mNumVertices);
            // Up to version 4 a frame has a second range, which indexes the second vertex array
            // and not the first.
            if (version <= 4)
            {
                reader.Read(frame.mFirstVertex2);
                reader.Read(frame.mNumVertices2);
            }
        }
    }
    // Checks the count against the bytes left before resizing, so a false count cannot cause a
    // huge allocation.
    const auto readVertices = [&reader](std::vector<AnimVertex>& out) {
        uint32_t count = 0;
        if (!reader.Read(count) || !Fits(count, kVertexBytes, reader))
            return false;
        out.resize(count);
        return reader.ReadBytes(out.data(), static_cast<uint32_t>(count * kVertexBytes));
    };
    // The order of these tests is the order in the file: the second array directly follows the
    // first and is there only up to version 4.
    if (!reader || !readVertices(build.mVertices) || (version <= 4 && !readVertices(build.mVertices2)))
    {
        error = reader ? "a vertex count is larger than the entry" : "it is cut short";
        return false;
    }
    build.mNumVertices = static_cast<uint32_t>(build.mVertices.size());
    build.mNumVertices2 = static_cast<uint32_t>(build.mVertices2.size());
    // This has to wait until both arrays are read, because the ranges come before the vertex
    // counts in the file.
    for (const BuildFrame& frame : build.mFrames)
    {
        if (!RangeInside(frame.mFirstVertex, frame.mNumVertices, build.mNumVertices) ||
            !RangeInside(frame.mFirstVertex2, frame.mNumVertices2, build.mNumVertices2))
        {
            error = "a symbol frame's vertices lie outside its vertex array";
            return false;
        }
    }
    build.mNumSymbols = symbols;
    build.mNumFrames = frames;
    // The symbols point into the frame array, whose storage moves with it.
    *mBuild = std::move(build);
    return true;
}

// Expects a build that holds no buffers yet, since the handles are simply overwritten.
void AnimationFile::CreateVertexBuffers(Renderer& renderer)
{
    if (!mBuild)
        return;
    // An empty array gets no buffer: no range can name a vertex of it.
    if (mBuild->mNumVertices)
        mBuild->mVertexBuffer = renderer.CreateVertexBuffer(BUFFER_STATIC, mBuild->mNumVertices, sizeof(AnimVertex),
                                                            mBuild->mVertices.data());
    if (mBuild->mNumVertices2)
        mBuild->mVertexBuffer2 = renderer.CreateVertexBuffer(BUFFER_STATIC, mBuild->mNumVertices2, sizeof(AnimVertex),
                                                             mBuild->mVertices2.data());
}

// Acts only on a build that names this file as its owner. It covers both kinds of texture: those
// made from the package and the extra reference taken on an atlas.
void AnimationFile::ReleaseRenderResources(Renderer& renderer)
{
    if (!mBuild || mBuild->mFile != this)
        return;
    renderer.GetVertexBufferManager()->Unload(mBuild->mVertexBuffer);
    renderer.GetVertexBufferManager()->Unload(mBuild->mVertexBuffer2);
    mBuild->mVertexBuffer = INVALID_RESOURCE_HANDLE;
    mBuild->mVertexBuffer2 = INVALID_RESOURCE_HANDLE;
    for (ResourceHandle texture : mBuild->mTextures)
        renderer.GetTextureManager()->Unload(texture);
    mBuild->mTextures.clear();
}

// Needs a build and an archive that is still open, so LoadFile calls it after the entries are read
// and before unzClose.
void AnimationFile::LoadTextures(Renderer& renderer, const void* archive)
{
    std::vector<uint8_t> bytes;
    for (const std::string& atlas : mBuild->mAtlasNames)
    {
        // A missing entry is skipped, so later atlases take lower samplers.
        if (!ReadZipFile(const_cast<void*>(archive), atlas.c_str(), bytes))
            continue;
        // File "a.zip", build "b" and atlas "c.tex" give "a.zip:b--c.tex", which keeps atlases of
        // the same name in different packages apart.
        const std::string name = mName + ":" + mBuild->mName + "--" + atlas;
        mBuild->mTextures.push_back(
            renderer.CreateTextureFromMemory(static_cast<uint32_t>(bytes.size()), bytes.data(), name.c_str()));
    }
    // The surplus textures stay loaded and are released with the rest; BindTextures is what leaves
    // them out.
    if (mBuild->mTextures.size() > AnimBuild::kMaxBoundTextures)
        LogMessage(LOG_WARNING, LOG_ANIM,
                   "AnimationFile::LoadFile %s: build %s has %u atlases; only the first %u are drawn", mName.c_str(),
                   mBuild->mName.c_str(), static_cast<unsigned>(mBuild->mTextures.size()),
                   AnimBuild::kMaxBoundTextures);
}

// Returns false if the file cannot be opened or an entry is malformed; a package without either
// entry is accepted.
bool AnimationFile::LoadFile(Renderer& renderer, const char* path)
{
    mName = path ? path : "";
    FileHandle* file = FileOpen(mName.c_str(), FILE_MODE_BINARY);
    if (FileGetStatus(file) != FILE_STATUS_READY)
    {
        LogMessage(LOG_ERROR, LOG_GENERAL, "AnimationFile::LoadFile Failed to open %s", mName.c_str());
        FileClose(file);
        return false;
    }
    unzFile archive = unzOpenMemory(FileGetData(file), FileGetSize(file));
    std::vector<uint8_t> bytes;
    std::string error;
    const char* entry = nullptr;
    if (archive)
    {
        // Either entry may be absent; an entry that is there must read whole.
        if (ReadZipFile(archive, "anim.bin", bytes) && !ReadAnimations(bytes.data(), bytes.size(), error))
            entry = "anim.bin";
        // Skipped once anim.bin has failed, so the log names the first bad entry. If this one
        // fails, the animations already read stay in place.
        if (!entry && ReadZipFile(archive, "build.bin", bytes) && !ReadBuild(bytes.data(), bytes.size(), error))
            entry = "build.bin";
    }
    if (entry)
    {
        LogMessage(LOG_ERROR, LOG_GENERAL, "AnimationFile::LoadFile %s: %s is malformed: %s", mName.c_str(), entry,
                   error.c_str());
    }
    else if (mBuild)
    {
        // Resources are made only once both entries have read whole, so a bad
        // package leaves nothing behind in the renderer.
        CreateVertexBuffers(renderer);
        LoadTextures(renderer, archive);
    }
    if (archive)
        unzClose(archive);
    // Closed after the archive, which was opened over this file's data.
    FileClose(file);
    return entry == nullptr;
}

// Turns each atlas region into a symbol with a single frame and a square of side scale centred on
// the origin. If the atlas is not found, the current build is kept, but the name has already
// changed.
void AnimationFile::CreateFromAtlas(Renderer& renderer, const AtlasLookup* atlases, const char* atlasName, float scale)
{
    // The manager keeps such a file under the atlas's name.
    mName = atlasName ? atlasName : "";
    ResourceHandle texture = INVALID_RESOURCE_HANDLE;
    std::vector<AtlasBuildRegion> regions;
    const AtlasLookup::Result found =
        atlases ? atlases->FindLoadedAtlas(atlasName, texture, regions) : AtlasLookup::ATLAS_NOT_LOADED;
    if (found == AtlasLookup::ATLAS_NOT_LOADED)
    {
        LogMessage(LOG_INFO, LOG_GENERAL, "Error converting build to atlas. No atlas handle.");
        return;
    }
    if (found == AtlasLookup::ATLAS_NO_RESOURCE)
    {
        LogMessage(LOG_INFO, LOG_GENERAL, "Error converting build to atlas. No atlas handle resource.");
        return;
    }
    const uint32_t n = static_cast<uint32_t>(regions.size());
    AnimBuild* build = new AnimBuild();
    build->mFile = this;
    build->mName = atlasName;
    // The build takes a reference of its own, so unloading it later does not take away the
    // atlas's. If none can be had, the build is still made, without a texture.
    const ResourceHandle held = AddTextureReference(renderer, texture);
    if (held != INVALID_RESOURCE_HANDLE)
        build->mTextures.push_back(held);
    build->mSymbols.resize(n);
    build->mFrames.resize(n);
    build->mVertices.resize(size_t(n) * 6);
    build->mNumSymbols = n;
    build->mNumFrames = n;
    build->mNumVertices = n * 6;
    // A scale of 2 puts the corners at -1 and 1.
    const float h = scale / 2;
    for (uint32_t i = 0; i < n; ++i)
    {
        const AtlasBuildRegion& region = regions[i];
        BuildSymbol& symbol = build->mSymbols[i];
        symbol.mName = region.mName;
        symbol.mFrames = &build->mFrames[i];
        symbol.mNumFrames = 1;
        BuildFrame& frame = build->mFrames[i];
        // Number 0 with a duration of 1 means that FindSymbolFrame finds this frame for frame 0
        // and no other.
        frame.mFrameNumber = 0;
        frame.mDuration = 1;
        frame.mFirstVertex = 6 * i;
        frame.mNumVertices = 6;
        frame.mBounds = AABB(Vector3(-h, -h, 0.0f), Vector3(h, h, 0.0f));
        frame.mDiagonal = Vector3::Length(frame.mBounds.max - frame.mBounds.min);
        const float u1 = region.mU1, v1 = region.mV1, u2 = region.mU2, v2 = region.mV2;
        // Two triangles that share the diagonal from (-h, -h) to (h, h). The upper edge takes v1
        // and the lower v2, so v runs against y.
        const AnimVertex quad[6] = {{-h, -h, 0, u1, v2, 0}, {-h, h, 0, u1, v1, 0}, {h, h, 0, u2, v1, 0},
                                    {-h, -h, 0, u1, v2, 0}, {h, h, 0, u2, v1, 0},  {h, -h, 0, u2, v2, 0}};
        memcpy(&build->mVertices[size_t(i) * 6], quad, sizeof(quad));
    }
    delete mBuild;
    mBuild = build;
    CreateVertexBuffers(renderer);
}

// Picks the frame for a time, or for a fraction in percent mode. Null comes back for an animation
// without frames or an unknown mode; any other index is limited to the last frame.
const AnimFrame* Anim::GetFrame(uint32_t mode, float time) const
{
    const uint32_t n = mNumFrames;
    if (n == 0)
        return nullptr;
    // The index is the value truncated toward zero to 64 bits, of which the
    // low 32 bits count, unsigned. A value outside the 64-bit range (NaN
    // included) gives the integer indefinite, whose low bits are 0; spelled
    // out because the plain conversion would be undefined.
    const auto index = [](float value) -> uint32_t {
        // Written as a negated range test so that NaN, which fails both comparisons, also ends up
        // here.
        if (!(value > -9.2233720368547758e18f && value < 9.2233720368547758e18f))
            return 0;
        return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(value)));
    };
    uint32_t i;
    switch (mode)
    {
    case ANIM_PLAY_ONCE:
        i = index(mFrameRate * time);
        break;
    case ANIM_PLAY_LOOP:
        // With 10 frames at a rate of 10, time 2.35 wraps to 0.35 and gives frame 3. Should
        // rounding yield 10, the limit at the end brings it back to 9.
        i = index(std::fmod(time, static_cast<float>(n) / mFrameRate) * mFrameRate);
        break;
    case ANIM_PLAY_PERCENT:
    {
        float p;
        if (time > 0.0f && time < 1.0f)
            p = time;
        else if (time <= 0.0f)
            p = 0.0f;
        else
            p = 1.0f; // at or past the end, or not a number
        // Scaled by n - 1, so 1 lands exactly on the last frame: with 11 frames, 0.5 gives frame
        // 5.
        i = index(static_cast<float>(n - 1) * p);
        break;
    }
    default:
        return nullptr;
    }
    // The index is unsigned, so a value of -1 becomes 0xFFFFFFFF and gives the last frame, not the
    // first.
    return &mFrames[i < n - 1 ? i : n - 1];
}

// A binary search, so the symbols must be in ascending order of hash. ReadBuild keeps the order of
// the file and does not sort.
bool AnimBuild::HasSymbol(uint32_t hash) const
{
    auto it = std::lower_bound(mSymbols.begin(), mSymbols.end(), hash,
                               [](const BuildSymbol& s, uint32_t h) { return s.mName.GetHash() < h; });
    return it != mSymbols.end() && it->mName.GetHash() == hash;
}

// Relies on the same order by hash, then walks the symbol's frames in turn; the first that covers
// n wins. Null means an unknown symbol or a number that falls in a gap.
const BuildFrame* AnimBuild::FindSymbolFrame(const HashedString& symbol, uint32_t n) const
{
    const uint32_t hash = symbol.GetHash();
    auto it = std::lower_bound(mSymbols.begin(), mSymbols.end(), hash,
                               [](const BuildSymbol& s, uint32_t h) { return s.mName.GetHash() < h; });
    if (it == mSymbols.end() || it->mName.GetHash() != hash)
        return nullptr;
    for (uint32_t f = 0; f < it->mNumFrames; ++f)
    {
        const BuildFrame& frame = it->mFrames[f];
        // A frame numbered 4 with a duration of 3 covers 4, 5 and 6. Subtracting after the first
        // test avoids the overflow that adding number and duration could cause.
        if (frame.mFrameNumber <= n && n - frame.mFrameNumber < frame.mDuration)
            return &frame;
    }
    return nullptr;
}

// Sampler i gets texture i of the list, up to kMaxBoundTextures; samplers past the count are left
// as they were.
void AnimBuild::BindTextures(Renderer& renderer, uint32_t filter, uint32_t mipFilter) const
{
    const uint32_t count = static_cast<uint32_t>(std::min<size_t>(mTextures.size(), kMaxBoundTextures));
    for (uint32_t i = 0; i < count; ++i)
    {
        renderer.SetTexture(i, mTextures[i]);
        renderer.SetTextureFilter(i, filter, filter, mipFilter);
    }
}
