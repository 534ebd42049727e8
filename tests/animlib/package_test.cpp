// Animation packages of every version, written by the project's generator
// (independent of the loader: Python struct and zipfile, and Info-ZIP zip),
// load to exactly what the generator's manifest says; the smallest entry of
// each version is pinned to golden bytes.
#include "animtest.h"

#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <set>

namespace
{
// A missing key or a value that is not an integer reads as 0, because jansson's getters accept
// null. The cast keeps the low 32 bits, so hashes above 0x7FFFFFFF come through unchanged.
uint32_t U32(json_t* object, const char* key)
{
    return static_cast<uint32_t>(json_integer_value(json_object_get(object, key)));
}
// json_number_value takes integers and reals alike. The double is narrowed to float here so that
// the exact EXPECT_EQ comparisons below work: both sides have then been rounded to the same float.
float F32(json_t* value)
{
    return static_cast<float>(json_number_value(value));
}
// Jansson returns null for a missing key or a value that is not a string, and building a
// std::string from null is undefined, so such a value becomes an empty text.
std::string Text(json_t* object, const char* key)
{
    const char* text = json_string_value(json_object_get(object, key));
    return text ? text : "";
}
// The manifest stores a box as four numbers in the order min x, min y, max x, max y. Boxes are
// flat, so both z values have to be exactly 0.
void ExpectBox(const AABB& box, json_t* expected, const std::string& where)
{
    EXPECT_EQ(box.min.x, F32(json_array_get(expected, 0))) << where;
    EXPECT_EQ(box.min.y, F32(json_array_get(expected, 1))) << where;
    EXPECT_EQ(box.max.x, F32(json_array_get(expected, 2))) << where;
    EXPECT_EQ(box.max.y, F32(json_array_get(expected, 3))) << where;
    EXPECT_EQ(box.min.z, 0.0f) << where;
    EXPECT_EQ(box.max.z, 0.0f) << where;
}
// Each vertex is taken as 24 bytes, six floats with no padding, so this must change together with
// the layout of AnimVertex. An empty array gives 0.
uint32_t Crc(const std::vector<AnimVertex>& vertices)
{
    return static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(vertices.data()), static_cast<uInt>(vertices.size() * 24)));
}

// The entry names `unzip -l` lists for an archive.
std::vector<std::string> ListedEntries(const std::string& archive)
{
    // If the pipe cannot be opened the list stays empty, which the caller then sees as a mismatch
    // with the manifest's entries.
    std::vector<std::string> names;
    // The -Z1 option prints bare names, one per line, without the header and totals of a normal
    // listing, so each line can be taken as a name.
    FILE* pipe = popen(("unzip -Z1 " + zipfixtures::Quote(archive)).c_str(), "r");
    if (!pipe)
        return names;
    // fgets stops after 511 characters, so a longer name would arrive as two entries.
    char line[512];
    while (fgets(line, sizeof(line), pipe))
    {
        std::string name(line);
        // fgets keeps the line ending. It is stripped in a loop so that a carriage return before
        // the newline goes too.
        while (!name.empty() && (name.back() == '\n' || name.back() == '\r'))
            name.pop_back();
        names.push_back(name);
    }
    pclose(pipe);
    return names;
}

// The fixture for the package tests. Suite has to run first where the manifest is used, since the
// json_t pointers handed around afterwards are borrowed from mManifest and die with it.
class AnimPackageTest : public AnimTest
{
protected:
    // Writes the generator's suite into data/anim and reads its manifest.
    json_t* Suite()
    {
        Generate("animpkg.suite(DATA + 'anim')\n");
        json_error_t error;
        // json_load_file returns a new reference that the caller must release; mManifest takes it
        // over two lines below.
        json_t* manifest = json_load_file(DataPath("anim/manifest.json").c_str(), 0, &error);
        // This has to be EXPECT, because ASSERT cannot be used in a function that returns a value.
        // After a failed load the method returns null, which counts as an array of size 0.
        EXPECT_NE(manifest, nullptr) << error.text;
        mManifest.reset(manifest);
        // This is a borrowed reference. Callers must not release it, and it stays valid until the
        // next call of Suite or the end of the test.
        return json_object_get(manifest, "packages");
    }
    void ExpectAnimations(const AnimationFile& file, json_t* expected, const std::string& package);
    void ExpectBuild(const AnimationFile& file, json_t* expected, const std::string& package);

    // Jansson values are reference counted, so the smart pointer has to drop its reference with
    // json_decref instead of calling delete.
    struct JsonFree
    {
        void operator()(json_t* json) const { json_decref(json); }
    };
    std::unique_ptr<json_t, JsonFree> mManifest;
};

// Walks animations, frames, events and elements in the manifest's order. Sizes are checked with
// ASSERT before each loop, as the loops index the loaded arrays directly. A failed ASSERT leaves
// only this method, so the calling test carries on.
void AnimPackageTest::ExpectAnimations(const AnimationFile& file, json_t* expected, const std::string& package)
{
    ASSERT_EQ(file.GetNumAnims(), json_array_size(expected)) << package;
    // Running totals over all the animations, compared at the end with the counts the file keeps
    // for itself.
    uint32_t frames = 0, elements = 0, events = 0;
    for (size_t i = 0; i < json_array_size(expected); ++i)
    {
        json_t* want = json_array_get(expected, i);
        const Anim& anim = file.GetAnims()[i];
        const std::string where = package + " animation " + Text(want, "name");
        EXPECT_EQ(anim.mName, Text(want, "name")) << where;
        // The hash is computed afresh from the loaded name, so this checks that StringHash and the
        // generator's own hash function agree.
        EXPECT_EQ(StringHash(anim.mName), U32(want, "hash")) << where;
        EXPECT_EQ(anim.mBank.GetHash(), U32(want, "bank")) << where;
        // The entry stores a bank as a hash without its text, so a loaded bank carries this fixed
        // text instead of its name. Banks have to be compared by hash.
        EXPECT_STREQ(anim.mBank.GetText(), "FROMNUM") << where;
        EXPECT_EQ(anim.mFacings, U32(want, "facings")) << where;
        EXPECT_EQ(anim.mFrameRate, F32(json_object_get(want, "rate"))) << where;
        // Each animation points back to the file that owns it, so the check is on the address of
        // that very object.
        EXPECT_EQ(anim.mFile, &file) << where;
        json_t* wantFrames = json_object_get(want, "frames");
        ASSERT_EQ(anim.mNumFrames, json_array_size(wantFrames)) << where;
        // The length is in seconds. One frame at 30 frames per second gives 1/30. The same float
        // division is done here, so the result can be compared exactly.
        EXPECT_EQ(anim.mLength, float(anim.mNumFrames) / anim.mFrameRate) << where;
        for (uint32_t f = 0; f < anim.mNumFrames; ++f)
        {
            const AnimFrame& frame = anim.mFrames[f];
            json_t* wantFrame = json_array_get(wantFrames, f);
            const std::string at = where + " frame " + std::to_string(f);
            ExpectBox(frame.mBounds, json_object_get(wantFrame, "box"), at);
            json_t* wantEvents = json_object_get(wantFrame, "events");
            ASSERT_EQ(frame.mNumEvents, json_array_size(wantEvents)) << at;
            for (uint32_t e = 0; e < frame.mNumEvents; ++e)
                EXPECT_EQ(frame.mEvents[e].GetHash(), uint32_t(json_integer_value(json_array_get(wantEvents, e))));
            json_t* wantElements = json_object_get(wantFrame, "elements");
            ASSERT_EQ(frame.mNumElements, json_array_size(wantElements)) << at;
            for (uint32_t e = 0; e < frame.mNumElements; ++e)
            {
                const AnimElement& element = frame.mElements[e];
                json_t* w = json_array_get(wantElements, e);
                json_t* m = json_object_get(w, "m");
                EXPECT_EQ(element.mSymbol.GetHash(), U32(w, "symbol")) << at;
                EXPECT_EQ(element.mSymbolFrame, U32(w, "frame")) << at;
                EXPECT_EQ(element.mLayer.GetHash(), U32(w, "layer")) << at;
                // Gathers the six transform members in the order of the manifest's "m" list, so
                // that one loop can compare them by index and name the one that differs.
                const float got[6] = {element.a, element.b, element.c, element.d, element.tx, element.ty};
                for (size_t k = 0; k < 6; ++k)
                    EXPECT_EQ(got[k], F32(json_array_get(m, k))) << at << " m[" << k << "]";
            }
            frames += 1;
            elements += frame.mNumElements;
            events += frame.mNumEvents;
        }
    }
    // A file that miscounts, or that keeps frames belonging to no animation, fails here even
    // though every animation matched by itself.
    EXPECT_EQ(file.GetNumFrames(), frames) << package;
    EXPECT_EQ(file.GetNumElements(), elements) << package;
    EXPECT_EQ(file.GetNumEvents(), events) << package;
}

// Compares a build with the manifest, including the resources made from it: its entry in the
// manager, its textures and its vertex buffers. The package must therefore still be loaded when
// this runs.
void AnimPackageTest::ExpectBuild(const AnimationFile& file, json_t* expected, const std::string& package)
{
    const AnimBuild* build = file.GetBuild();
    // json_is_null is true only for an explicit JSON null. A key that is absent altogether gives a
    // null pointer, which does not count, and the check that a build exists then applies.
    if (json_is_null(expected))
    {
        EXPECT_EQ(build, nullptr) << package;
        return;
    }
    ASSERT_NE(build, nullptr) << package;
    EXPECT_EQ(build->mFile, &file);
    EXPECT_EQ(build->mName, Text(expected, "name")) << package;
    // Looks the build up by the hash in the manifest and expects the same object, not merely an
    // equal one.
    EXPECT_EQ(mAnims->FindBuild(HashedString::FromHash(U32(expected, "hash"))), build) << package;
    json_t* atlases = json_object_get(expected, "atlases");
    ASSERT_EQ(build->mAtlasNames.size(), json_array_size(atlases)) << package;
    for (size_t i = 0; i < build->mAtlasNames.size(); ++i)
        EXPECT_EQ(build->mAtlasNames[i], json_string_value(json_array_get(atlases, i))) << package;
    // Only the entries the archive holds become textures, in list order.
    json_t* textures = json_object_get(expected, "textures");
    ASSERT_EQ(build->mTextures.size(), json_array_size(textures)) << package;
    for (size_t i = 0; i < build->mTextures.size(); ++i)
    {
        // A texture is registered under the file name, a colon, the build name, two dashes and the
        // entry name, as in "hero.zip:b--atlas-0.tex". The file name keeps equal builds from two
        // archives apart.
        const std::string name =
            file.GetName() + ":" + build->mName + "--" + json_string_value(json_array_get(textures, i));
        EXPECT_EQ(Textures().Find(name), build->mTextures[i]) << name;
        // Needed beside the check above: if a texture was never made, Find and the build could
        // both hold the invalid handle and compare equal.
        EXPECT_NE(build->mTextures[i], INVALID_RESOURCE_HANDLE) << name;
    }
    json_t* symbols = json_object_get(expected, "symbols");
    ASSERT_EQ(build->mNumSymbols, json_array_size(symbols)) << package;
    // The loop below indexes the vector up to mNumSymbols, so the two must agree first.
    ASSERT_EQ(build->mSymbols.size(), build->mNumSymbols);
    uint32_t frames = 0;
    for (uint32_t s = 0; s < build->mNumSymbols; ++s)
    {
        const BuildSymbol& symbol = build->mSymbols[s];
        json_t* want = json_array_get(symbols, s);
        EXPECT_EQ(symbol.mName.GetHash(), U32(want, "hash")) << package;
        EXPECT_TRUE(build->HasSymbol(symbol.mName.GetHash()));
        json_t* wantFrames = json_object_get(want, "frames");
        ASSERT_EQ(symbol.mNumFrames, json_array_size(wantFrames)) << package;
        for (uint32_t f = 0; f < symbol.mNumFrames; ++f)
        {
            const BuildFrame& frame = symbol.mFrames[f];
            json_t* w = json_array_get(wantFrames, f);
            const std::string at = package + " symbol " + std::to_string(s) + " frame " + std::to_string(f);
            EXPECT_EQ(frame.mFrameNumber, U32(w, "number")) << at;
            EXPECT_EQ(frame.mDuration, U32(w, "duration")) << at;
            ExpectBox(frame.mBounds, json_object_get(w, "box"), at);
            // The diagonal is derived with a square root, so a few units in the last place are
            // allowed here, unlike the values read straight from the entry.
            EXPECT_FLOAT_EQ(frame.mDiagonal, F32(json_object_get(w, "diagonal"))) << at;
            json_t* range = json_object_get(w, "range");
            json_t* range2 = json_object_get(w, "range2");
            // A range is a pair of first vertex and vertex count, not first and last. The first
            // pair points into mVertices, the second into mVertices2.
            EXPECT_EQ(frame.mFirstVertex, uint32_t(json_integer_value(json_array_get(range, 0)))) << at;
            EXPECT_EQ(frame.mNumVertices, uint32_t(json_integer_value(json_array_get(range, 1)))) << at;
            EXPECT_EQ(frame.mFirstVertex2, uint32_t(json_integer_value(json_array_get(range2, 0)))) << at;
            EXPECT_EQ(frame.mNumVertices2, uint32_t(json_integer_value(json_array_get(range2, 1)))) << at;
            // Looking up the frame's own number must lead back to this very frame, so addresses
            // are compared. Only the first number is tried, not the others a longer duration may
            // cover.
            EXPECT_EQ(build->FindSymbolFrame(symbol.mName, frame.mFrameNumber), &frame) << at;
            ++frames;
        }
    }
    EXPECT_EQ(build->mNumFrames, frames) << package;
    EXPECT_EQ(build->mNumVertices, U32(expected, "vertices")) << package;
    EXPECT_EQ(build->mNumVertices2, U32(expected, "vertices2")) << package;
    // One checksum over the raw bytes covers every vertex, so any difference in the floats shows,
    // down to the sign of a zero.
    EXPECT_EQ(Crc(build->mVertices), U32(expected, "vertices_crc")) << package;
    EXPECT_EQ(Crc(build->mVertices2), U32(expected, "vertices2_crc")) << package;
    VertexBufferManager& buffers = *mRenderer->GetVertexBufferManager();
    // This has to stop the method on failure, because the next line dereferences the resource
    // behind the handle.
    ASSERT_TRUE(buffers.IsValid(build->mVertexBuffer)) << package;
    EXPECT_EQ(buffers.GetResource(build->mVertexBuffer)->NumElements(), build->mNumVertices);
    // The second buffer exists exactly when there are second vertices. Code that draws must check
    // the handle before using it.
    EXPECT_EQ(buffers.IsValid(build->mVertexBuffer2), build->mNumVertices2 > 0) << package;
}

// Loads, checks and unloads the packages one at a time, then makes sure that the suite covered the
// expected versions and that no texture was left behind.
TEST_F(AnimPackageTest, EveryVersionLoadsToExactlyTheGeneratorsManifest)
{
    json_t* packages = Suite();
    // Guards against an empty or shortened manifest, with which the loops below would pass without
    // checking much.
    ASSERT_GE(json_array_size(packages), 8u);
    std::set<uint32_t> animVersions, buildVersions;
    for (size_t i = 0; i < json_array_size(packages); ++i)
    {
        json_t* package = json_array_get(packages, i);
        const std::string path = "anim/" + Text(package, "file");
        const ResourceHandle handle = mAnims->Load(path);
        ASSERT_NE(handle, INVALID_RESOURCE_HANDLE) << path;
        // The reference belongs to the manager and is valid only until the Unload at the end of
        // this round.
        const AnimationFile& file = *mAnims->GetResource(handle);
        EXPECT_EQ(file.GetName(), path);
        ExpectAnimations(file, json_object_get(package, "animations"), path);
        ExpectBuild(file, json_object_get(package, "build"), path);
        // Each animation is found by its bank, name and the facings it serves.
        for (const Anim& anim : file.GetAnims())
            for (uint32_t f = 0; f < 8; ++f)
            {
                // mFacings is a bit mask with bit f set for facing f; a mask of 5, for example,
                // serves facings 0 and 2. Facings without their bit are not looked up here.
                if (anim.mFacings & (1u << f))
                {
                    EXPECT_EQ(mAnims->FindAnim(anim.mBank, HashedString(anim.mName), f), &anim) << path;
                }
            }
        // A version that is null, missing or 0 reads as 0 and is left out, since a 0 in the set
        // would break the exact comparison after the loop.
        if (json_integer_value(json_object_get(package, "anim_version")))
            animVersions.insert(U32(package, "anim_version"));
        if (json_integer_value(json_object_get(package, "build_version")))
            buildVersions.insert(U32(package, "build_version"));
        // Unloading inside the loop lets the lookups by name and hash see one package at a time,
        // so they cannot find a match from an earlier one.
        mAnims->Unload(handle);
    }
    // Exact sets are compared, so the test fails both when the suite loses a version and when it
    // gains one that is not listed here.
    EXPECT_EQ(animVersions, (std::set<uint32_t>{1, 2, 3, 7}));
    EXPECT_EQ(buildVersions, (std::set<uint32_t>{1, 2, 3, 4, 5, 6}));
    // Every texture the packages made went back to the renderer with them.
    Textures().FlushPendingReleases();
    // Builds each texture name again from the manifest, since the files are gone by now. A package
    // without a build gives a null texture list, whose size is 0, so its inner loop does not run.
    for (size_t i = 0; i < json_array_size(packages); ++i)
    {
        json_t* package = json_array_get(packages, i);
        json_t* build = json_object_get(package, "build");
        json_t* textures = json_object_get(build, "textures");
        for (size_t t = 0; t < json_array_size(textures); ++t)
            EXPECT_EQ(Textures().Find("anim/" + Text(package, "file") + ":" + Text(build, "name") + "--" +
                                      json_string_value(json_array_get(textures, t))),
                      INVALID_RESOURCE_HANDLE);
    }
}

// Checks the archives against a second zip implementation in both directions: Info-ZIP reads what
// the generator wrote, and the loader reads what Info-ZIP wrote.
TEST_F(AnimPackageTest, UnzipListsTheEntriesAndAnInfoZipCopyLoadsTheSame)
{
    json_t* packages = Suite();
    for (size_t i = 0; i < json_array_size(packages); ++i)
    {
        json_t* package = json_array_get(packages, i);
        std::vector<std::string> expected;
        json_t* entries = json_object_get(package, "entries");
        for (size_t e = 0; e < json_array_size(entries); ++e)
            expected.push_back(json_string_value(json_array_get(entries, e)));
        // Whole vectors are compared, so the order of the entries counts as well as their names.
        EXPECT_EQ(ListedEntries(DataPath("anim/" + Text(package, "file"))), expected) << Text(package, "file");
    }
    // The version-6 package unpacked and packed again by Info-ZIP.
    ASSERT_EQ(zipfixtures::Shell("unzip -q -o " + zipfixtures::Quote(DataPath("anim/anim7_build6.zip")) + " -d " +
                                 zipfixtures::Quote(DataPath("loose"))),
              0);
    // The entries are named one by one to fix their order, and -D leaves out entries for
    // directories.
    ASSERT_EQ(zipfixtures::Zip(DataPath("loose"), "-D", DataPath("infozip.zip"),
                               "anim.bin build.bin atlas-0.tex atlas-1.tex"),
              0);
    // Both archives are loaded at the same time although they hold the same build, so the
    // comparison goes through the two handles and not through a lookup by build name.
    const ResourceHandle python = mAnims->Load("anim/anim7_build6.zip");
    const ResourceHandle info = mAnims->Load("infozip.zip");
    ASSERT_NE(info, INVALID_RESOURCE_HANDLE);
    const AnimationFile& a = *mAnims->GetResource(python);
    const AnimationFile& b = *mAnims->GetResource(info);
    EXPECT_EQ(a.GetNumAnims(), b.GetNumAnims());
    EXPECT_EQ(a.GetNumElements(), b.GetNumElements());
    ASSERT_NE(b.GetBuild(), nullptr);
    // Equal checksums mean that the vertices survived being unpacked and packed again.
    EXPECT_EQ(Crc(a.GetBuild()->mVertices), Crc(b.GetBuild()->mVertices));
    EXPECT_EQ(b.GetBuild()->mTextures.size(), 2u);
    // The name begins with the copy's own archive name, so the copy made its own textures instead
    // of sharing those of the first package.
    EXPECT_NE(Textures().Find("infozip.zip:build_anim7_build6--atlas-1.tex"), INVALID_RESOURCE_HANDLE);
    mAnims->Unload(python);
    mAnims->Unload(info);
}

// The smallest entries of each version: one animation "idle" of bank "hero"
// at 30 frames per second with one frame (box centred on 0, 100 wide and
// high, no events) showing symbol "body" frame 0 unmoved; one build "hero"
// with the atlas "atlas-0.tex" and the symbol "body" of one frame (number 0,
// duration 1, box as above) of six vertices, a 100 x 100 square.
const char* const kAnimV1 = "414e494d 01000000 01000000 01000000 01000000"
                            "04000000 69646c65 fa07f318 0000f041 01000000"
                            "00000000 00000000 0000c842 0000c842 01000000"
                            "22bba806 00000000 22bba806 0000803f 00000000 00000000 0000803f 00000000 00000000"
                            "00000000";
// Differs from kAnimV1 in the version word and in the single byte ff after the name. The test
// below expects facings of 0xFF from both, so an entry without that byte serves every facing.
const char* const kAnimV2 = "414e494d 02000000 01000000 01000000 01000000"
                            "04000000 69646c65 ff fa07f318 0000f041 01000000"
                            "00000000 00000000 0000c842 0000c842 01000000"
                            "22bba806 00000000 22bba806 0000803f 00000000 00000000 0000803f 00000000 00000000"
                            "00000000";
// Has two zero words more than kAnimV2, one in the first row and one at the end of the box row.
// The spaces and row breaks are only for reading; FromHex has to skip the spaces.
const char* const kAnimV3 = "414e494d 03000000 01000000 01000000 00000000 01000000"
                            "04000000 69646c65 ff fa07f318 0000f041 01000000"
                            "00000000 00000000 0000c842 0000c842 00000000 01000000"
                            "22bba806 00000000 22bba806 0000803f 00000000 00000000 0000803f 00000000 00000000"
                            "00000000";
// The six vertices (x, y, z, u, v, w), top left first.
const char* const kSquare = "000048c2 000048c2 00000000 00000000 0000803f 00000000"
                            "000048c2 00004842 00000000 00000000 00000000 00000000"
                            "00004842 00004842 00000000 0000803f 00000000 00000000"
                            "000048c2 000048c2 00000000 00000000 0000803f 00000000"
                            "00004842 00004842 00000000 0000803f 00000000 00000000"
                            "00004842 000048c2 00000000 0000803f 0000803f 00000000";
// The first part is made a std::string because kSquare is a pointer, which the compiler cannot
// join to a literal. The word after the square belongs to the second vertex array, which is empty
// here.
const std::string kBuildV1 = std::string("4249 4c44 01000000 01000000 01000000 04000000 6865726f"
                                         "01000000 0b000000 61746c61732d302e746578"
                                         "22bba806 01000000 00000000 01000000"
                                         "00000000 06000000 00000000 00000000"
                                         "06000000") +
                             kSquare + "00000000";
// Adds the row with the frame's box to what version 1 holds; the rest has the same layout.
const std::string kBuildV4 = std::string("4249 4c44 04000000 01000000 01000000 04000000 6865726f"
                                         "01000000 0b000000 61746c61732d302e746578"
                                         "22bba806 01000000 00000000 01000000"
                                         "00000000 00000000 0000c842 0000c842"
                                         "00000000 06000000 00000000 00000000"
                                         "06000000") +
                             kSquare + "00000000";
// Keeps the box but drops everything about the second vertex array: the frame's second range and
// the count after the square.
const std::string kBuildV5 = std::string("4249 4c44 05000000 01000000 01000000 04000000 6865726f"
                                         "01000000 0b000000 61746c61732d302e746578"
                                         "22bba806 01000000 00000000 01000000"
                                         "00000000 00000000 0000c842 0000c842"
                                         "00000000 06000000"
                                         "06000000") +
                             kSquare;

// First the generator's output is pinned to the golden bytes, then the loader reads those same
// bytes. A mistake made alike in the generator and the loader would still show, because the
// expected values are written out here.
TEST_F(AnimPackageTest, TheSmallestEntryOfEachVersionIsItsGoldenBytesAndReadsAsItsVersionSays)
{
    Generate("anim = [animpkg.animation('idle', 'hero', [{'box': (0, 0, 100, 100), 'elements': "
             "[animpkg.element('body')]}], 30.0)]\n"
             "build = {'name': 'hero', 'atlases': ['atlas-0.tex'], 'symbols': [{'name': 'body', 'frames': "
             "[{'number': 0, 'duration': 1, 'box': (0, 0, 100, 100), 'range': (0, 6)}]}], "
             "'vertices': animpkg.quad(0, 0, 100, 100, (0, 0, 1, 1))}\n"
             "for v in (1, 2, 3):\n"
             "    open(DATA + 'anim%d.bin' % v, 'wb').write(animpkg.anim_bin(anim, v))\n"
             "for v in (1, 4, 5):\n"
             "    open(DATA + 'build%d.bin' % v, 'wb').write(animpkg.build_bin(build, v))\n");
    // The golden member is a std::string so that the table can hold both the plain literals and
    // the joined build texts.
    const struct
    {
        const char* file;
        std::string golden;
    } goldens[] = {{"anim1.bin", kAnimV1},   {"anim2.bin", kAnimV2},   {"anim3.bin", kAnimV3},
                   {"build1.bin", kBuildV1}, {"build4.bin", kBuildV4}, {"build5.bin", kBuildV5}};
    for (const auto& g : goldens)
        EXPECT_EQ(ReadData(g.file), animtest::FromHex(g.golden)) << g.file;

    for (const char* golden : {kAnimV1, kAnimV2, kAnimV3})
    {
        const std::vector<uint8_t> bytes = animtest::FromHex(golden);
        // Reads the entry straight from memory on a file object of its own, without an archive or
        // the manager.
        AnimationFile file;
        std::string error;
        ASSERT_TRUE(file.ReadAnimations(bytes.data(), bytes.size(), error)) << error;
        ASSERT_EQ(file.GetNumAnims(), 1u);
        const Anim& idle = file.GetAnims()[0];
        EXPECT_EQ(idle.mName, "idle");
        // Words are little-endian: the bytes fa 07 f3 18 give 0x18F307FA.
        EXPECT_EQ(idle.mBank.GetHash(), 0x18F307FAu);
        EXPECT_EQ(idle.mFacings, 0xFF);
        EXPECT_EQ(idle.mFrameRate, 30.0f);
        // The length is a computed quotient, so it is compared with a small tolerance, while the
        // stored rate above has to match exactly.
        EXPECT_FLOAT_EQ(idle.mLength, 1.0f / 30.0f);
        ASSERT_EQ(idle.mNumFrames, 1u);
        // The box is stored as centre and size. Centre 0 and size 100 give -50 to 50 on both axes.
        EXPECT_EQ(idle.mFrames[0].mBounds.min, Vector3(-50, -50, 0));
        EXPECT_EQ(idle.mFrames[0].mBounds.max, Vector3(50, 50, 0));
        EXPECT_EQ(idle.mFrames[0].mNumEvents, 0u);
        ASSERT_EQ(idle.mFrames[0].mNumElements, 1u);
        EXPECT_EQ(idle.mFrames[0].mElements[0].mSymbol.GetHash(), 0x06A8BB22u);
        // The generator was given no layer, so the element's layer is its symbol name and both
        // hashes are equal.
        EXPECT_EQ(idle.mFrames[0].mElements[0].mLayer.GetHash(), 0x06A8BB22u);
        EXPECT_EQ(idle.mFrames[0].mElements[0].d, 1.0f);
    }

    // "box" tells whether the version stores a frame box and "second" whether it has the second
    // vertex array. The three entries cover each change of layout once.
    const struct
    {
        std::string golden;
        bool box, second;
    } builds[] = {{kBuildV1, false, true}, {kBuildV4, true, true}, {kBuildV5, true, false}};
    for (const auto& b : builds)
    {
        const std::vector<uint8_t> bytes = animtest::FromHex(b.golden);
        AnimationFile file;
        std::string error;
        ASSERT_TRUE(file.ReadBuild(bytes.data(), bytes.size(), error)) << error;
        // The build belongs to the file object, so this reference must not outlive the round of
        // the loop.
        const AnimBuild& build = *file.GetBuild();
        EXPECT_EQ(build.mName, "hero");
        EXPECT_EQ(build.mAtlasNames, std::vector<std::string>{"atlas-0.tex"});
        ASSERT_EQ(build.mNumSymbols, 1u);
        const BuildFrame* frame = build.FindSymbolFrame(HashedString("body"), 0);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->mFirstVertex, 0u);
        EXPECT_EQ(frame->mNumVertices, 6u);
        // Before version 4 the box is the default one and the diagonal 0.
        EXPECT_EQ(frame->mBounds.min, Vector3(-50, -50, 0));
        // With a stored box of 100 by 100 the diagonal is the square root of 100 * 100 + 100 *
        // 100, which is 20000, about 141.42.
        EXPECT_FLOAT_EQ(frame->mDiagonal, b.box ? std::sqrt(20000.0f) : 0.0f);
        // From version 5 on there is no second array: its range keeps all ones and 0.
        EXPECT_EQ(frame->mFirstVertex2, b.second ? 0u : 0xFFFFFFFFu);
        EXPECT_EQ(frame->mNumVertices2, 0u);
        ASSERT_EQ(build.mNumVertices, 6u);
        // Vertex 1 is the bottom left corner and vertex 5 the top right one. y grows downwards
        // while v grows upwards, so the bottom has y 50 and the top has v 1.
        EXPECT_EQ(build.mVertices[1].y, 50.0f);
        EXPECT_EQ(build.mVertices[5].v, 1.0f);
        EXPECT_EQ(build.mNumVertices2, 0u);
    }
}

// Uses a box away from the origin with unequal sides, so that mixing up centre and corner, or
// width and height, gives wrong numbers.
TEST_F(AnimPackageTest, AVersionFourFrameBoxAndAMissingAtlasAsTheFormatSays)
{
    // The build lists two atlases but only the second is packed, and None leaves out the animation
    // entry. The package still has to load.
    Generate("build = {'name': 'b', 'atlases': ['gone.tex', 'atlas-0.tex'], 'symbols': [{'name': 's', 'frames': "
             "[{'number': 0, 'duration': 1, 'box': (10, 20, 4, 6), 'range': (0, 0)}]}], 'vertices': []}\n"
             "animpkg.write_package(DATA + 'hero.zip', None, animpkg.build_bin(build, 4), "
             "[('atlas-0.tex', animpkg.atlas_texture())])\n");
    const ResourceHandle handle = mAnims->Load("hero.zip");
    ASSERT_NE(handle, INVALID_RESOURCE_HANDLE);
    const AnimBuild* build = mAnims->GetResource(handle)->GetBuild();
    ASSERT_NE(build, nullptr);
    const BuildFrame& frame = build->mFrames[0];
    // Centre (10, 20) and size (4, 6) give 10 - 2 = 8 and 20 - 3 = 17 for the minimum, and 12 and
    // 23 for the maximum.
    EXPECT_EQ(frame.mBounds.min, Vector3(8, 17, 0));
    EXPECT_EQ(frame.mBounds.max, Vector3(12, 23, 0));
    // The square root of 4 * 4 + 6 * 6, which is 52, about 7.21.
    EXPECT_FLOAT_EQ(frame.mDiagonal, std::sqrt(52.0f));
    // The missing atlas leaves no gap: "atlas-0.tex" is second in the build's name list but first
    // among its textures. An index into mAtlasNames is therefore not an index into mTextures.
    ASSERT_EQ(build->mTextures.size(), 1u);
    EXPECT_EQ(Textures().Find("hero.zip:b--atlas-0.tex"), build->mTextures[0]);
    mAnims->Unload(handle);
}
} // namespace

namespace
{
// Checks the generator's character as a whole: each of its three animations is found for every
// facing asked for, and each element names a frame that exists in the build.
TEST_F(AnimPackageTest, TheSampleCharacterServesEveryFacingAndDrawsEveryElementFromItsOwnBuild)
{
    Generate("animpkg.character(DATA + 'anim/hero.zip')\n");
    const ResourceHandle handle = mAnims->Load("anim/hero.zip");
    ASSERT_NE(handle, INVALID_RESOURCE_HANDLE);
    const AnimBuild* build = mAnims->FindBuild(HashedString("hero"));
    ASSERT_NE(build, nullptr);
    EXPECT_EQ(build->mTextures.size(), 1u);
    EXPECT_TRUE(build->HasSymbol(HashedString("hand").GetHash())) << "a lantern is carried in the hand";
    // The views: towards and away from the camera differ; a facing the node
    // mirrors shares its drawing with its pair.
    auto walk = [&](uint32_t facing) { return mAnims->FindAnim(HashedString("hero"), HashedString("walk"), facing); };
    // FindAnim returns pointers to stored animations, so comparing addresses tells whether two
    // facings share one animation or have their own.
    EXPECT_NE(walk(1), walk(3));
    EXPECT_NE(walk(0), walk(3));
    EXPECT_EQ(walk(0), walk(2));
    EXPECT_EQ(walk(6), walk(7));
    for (const char* name : {"idle", "walk", "lantern"})
    {
        // Runs to 8 inclusive, one past the last bit tested in the facing masks above, so a facing
        // with no bit of its own must still get an animation.
        for (uint32_t facing = 0; facing <= 8; ++facing)
        {
            const Anim* anim = mAnims->FindAnim(HashedString("hero"), HashedString(name), facing);
            ASSERT_NE(anim, nullptr) << name << " facing " << facing;
            for (uint32_t f = 0; f < anim->mNumFrames; ++f)
                for (uint32_t e = 0; e < anim->mFrames[f].mNumElements; ++e)
                {
                    const AnimElement& element = anim->mFrames[f].mElements[e];
                    // The symbol frame is looked up the way an element refers to it, by symbol and
                    // frame number. A null here would mean an element with nothing to show in this
                    // build.
                    EXPECT_NE(build->FindSymbolFrame(element.mSymbol, element.mSymbolFrame), nullptr)
                        << name << " frame " << f << " element " << e;
                }
        }
    }
    mAnims->Unload(handle);
}
} // namespace
