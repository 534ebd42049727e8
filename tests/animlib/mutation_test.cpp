// Damaged packages, as a downloaded mod may bring them: the entries of two
// generated packages cut short at many offsets and with their header totals,
// per-record counts and vertex ranges overwritten. Each either loads, and
// then every frame, element and vertex range it names is walked (the
// sanitizer builds catch any read outside the records), or fails whole with
// its log line and leaves nothing in the renderer.
#include "animtest.h"

#include "util/ziputil.h"

namespace
{
struct Mutation
{
    std::string mEntry; // "anim.bin" or "build.bin"
    std::vector<uint8_t> mBytes;
    std::string mWhat;
    std::vector<uint8_t> mOther; // the other entry, intact
};

void PutU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    memcpy(&bytes[at], &value, 4);
}
uint32_t GetU32(const std::vector<uint8_t>& bytes, size_t at)
{
    uint32_t value;
    memcpy(&value, &bytes[at], 4);
    return value;
}

std::vector<Mutation> Mutations(const std::string& entry, const std::vector<uint8_t>& original)
{
    std::vector<Mutation> out;
    const size_t size = original.size();
    // Cut short: every length through the header and first records, then a spread.
    for (size_t length = 0; length < size; length += length < 48 ? 1 : 1 + size / 40)
        out.push_back({entry,
                       std::vector<uint8_t>(original.begin(), original.begin() + length),
                       "cut at " + std::to_string(length),
                       {}});
    // Every word of the header and the first records, made huge or one larger.
    for (size_t at = 4; at + 4 <= std::min<size_t>(size, 160); at += 4)
    {
        for (uint32_t value : {0xFFFFFFFFu, 0x10000000u, GetU32(original, at) + 1})
        {
            Mutation m{entry, original, "word at " + std::to_string(at) + " = " + std::to_string(value), {}};
            PutU32(m.mBytes, at, value);
            out.push_back(std::move(m));
        }
    }
    return out;
}

class AnimMutationTest : public AnimTest
{
protected:
    // Touches everything a loaded file names, as the node and picking will.
    static float Walk(const AnimationFile& file)
    {
        float sum = 0;
        const AnimBuild* build = file.GetBuild();
        for (const Anim& anim : file.GetAnims())
        {
            for (uint32_t mode = 0; mode < 3; ++mode)
            {
                for (float time : {0.0f, 0.3f, 0.99f, 7.0f, -1.0f})
                {
                    const AnimFrame* frame = anim.GetFrame(mode, time);
                    if (!frame)
                        continue;
                    sum += frame->mBounds.max.x;
                    for (uint32_t e = 0; e < frame->mNumEvents; ++e)
                        sum += float(frame->mEvents[e].GetHash() & 1);
                    for (uint32_t e = 0; e < frame->mNumElements; ++e)
                    {
                        const AnimElement& element = frame->mElements[e];
                        sum += element.tx;
                        const BuildFrame* bf =
                            build ? build->FindSymbolFrame(element.mSymbol, element.mSymbolFrame) : nullptr;
                        if (!bf)
                            continue;
                        for (uint32_t v = 0; v < bf->mNumVertices; ++v)
                            sum += build->mVertices[bf->mFirstVertex + v].x;
                        for (uint32_t v = 0; v < bf->mNumVertices2; ++v)
                            sum += build->mVertices2[bf->mFirstVertex2 + v].y;
                    }
                }
            }
        }
        if (build)
            for (const BuildSymbol& symbol : build->mSymbols)
                for (uint32_t f = 0; f < symbol.mNumFrames; ++f)
                    sum += float(symbol.mFrames[f].mDuration & 1);
        return sum;
    }
};

TEST_F(AnimMutationTest, DamagedPackagesLoadOrFailCleanly)
{
    Generate("for stem, av, bv in (('a', 3, 4), ('b', 1, 6)):\n"
             "    open(DATA + stem + '_anim.bin', 'wb').write(animpkg.anim_bin(animpkg.character_animations(), av))\n"
             "    build = animpkg.character_build('hero', second_array=bv <= 4)\n"
             "    open(DATA + stem + '_build.bin', 'wb').write(animpkg.build_bin(build, bv))\n"
             "open(DATA + 'atlas.tex', 'wb').write(vtex.solid('rgba', 2, 2, (255, 255, 255, 255)))\n");
    const std::vector<uint8_t> atlas = ReadData("atlas.tex");
    std::vector<Mutation> all;
    for (const char* stem : {"a", "b"})
    {
        const std::vector<uint8_t> anim = ReadData(std::string(stem) + "_anim.bin");
        const std::vector<uint8_t> build = ReadData(std::string(stem) + "_build.bin");
        for (const char* entry : {"anim.bin", "build.bin"})
        {
            const bool isAnim = entry[0] == 'a';
            for (Mutation& m : Mutations(entry, isAnim ? anim : build))
            {
                m.mWhat = std::string(stem) + " " + entry + " " + m.mWhat;
                m.mOther = isAnim ? build : anim;
                all.push_back(std::move(m));
            }
        }
    }
    ASSERT_GT(all.size(), 300u);

    uint32_t loaded = 0, refused = 0;
    for (const Mutation& m : all)
    {
        const std::string& what = m.mWhat;
        const std::vector<uint8_t>& other = m.mOther;
        {
            ZipWriter zip(DataPath("m.zip"));
            ASSERT_TRUE(zip.IsOpen());
            ASSERT_EQ(zip.AddBuffer(m.mBytes.data(), m.mEntry, m.mBytes.size(), true), 0);
            ASSERT_EQ(
                zip.AddBuffer(other.data(), m.mEntry == "anim.bin" ? "build.bin" : "anim.bin", other.size(), true), 0);
            ASSERT_EQ(zip.AddBuffer(atlas.data(), "atlas-0.tex", atlas.size(), false), 0);
        }
        const ResourceHandle handle = mAnims->Load("m.zip");
        if (handle == INVALID_RESOURCE_HANDLE)
        {
            ++refused;
            EXPECT_TRUE(Logged("AnimationFile::LoadFile m.zip: " + m.mEntry + " is malformed: ")) << what;
            EXPECT_EQ(Textures().Find("m.zip:hero--atlas-0.tex"), INVALID_RESOURCE_HANDLE) << what;
        }
        else
        {
            ++loaded;
            volatile float sink = Walk(*mAnims->GetResource(handle));
            (void)sink;
            mAnims->Unload(handle);
        }
        Textures().FlushPendingReleases();
        mRenderer->GetVertexBufferManager()->FlushPendingReleases();
    }
    EXPECT_GT(refused, 0u);
    EXPECT_GT(loaded, 0u) << "a cut inside an unused tail or a changed value still loads";
    // Each refusal is its one plain line: damage is not a failed assertion.
    const std::string log = Log();
    size_t lines = 0;
    for (size_t at = log.find(" is malformed: "); at != std::string::npos; at = log.find(" is malformed: ", at + 1))
        ++lines;
    EXPECT_EQ(lines, refused);
    EXPECT_EQ(log.find("Assert failure"), std::string::npos);
}

TEST_F(AnimMutationTest, TotalsThatCannotFitAreRefusedBeforeAnythingIsAllocated)
{
    Generate("open(DATA + 'anim.bin', 'wb').write(animpkg.anim_bin(animpkg.character_animations(), 3))\n"
             "open(DATA + 'build.bin', 'wb').write(animpkg.build_bin(animpkg.character_build('hero'), 6))\n");
    const std::vector<uint8_t> anim = ReadData("anim.bin");
    const std::vector<uint8_t> build = ReadData("build.bin");
    // Header words: anim.bin element, frame and event totals and the animation
    // count; build.bin symbol count and frame total.
    const struct
    {
        const std::vector<uint8_t>* bytes;
        size_t at;
        bool isAnim;
    } table[] = {{&anim, 8, true},  {&anim, 12, true},  {&anim, 16, true},
                 {&anim, 20, true}, {&build, 8, false}, {&build, 12, false}};
    for (const auto& row : table)
    {
        for (uint32_t value : {0xFFFFFFFFu, 0x40000000u, 0x01000000u})
        {
            std::vector<uint8_t> bytes = *row.bytes;
            PutU32(bytes, row.at, value);
            AnimationFile file;
            std::string error;
            const bool ok = row.isAnim ? file.ReadAnimations(bytes.data(), bytes.size(), error)
                                       : file.ReadBuild(bytes.data(), bytes.size(), error);
            EXPECT_FALSE(ok) << row.at << " = " << value;
            EXPECT_NE(error.find("larger than the entry"), std::string::npos) << error;
        }
    }
}
} // namespace
