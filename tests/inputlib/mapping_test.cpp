// Control mappings: conflict masks, copies, and the stored form with its
// conversions from older versions.

#include "inputlib/inputmapping.h"
#include "util/datastream.h"

#include "support/tempfolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace
{
// Gives the bytes as Write makes them, so that tests can compare mappings by their stored form or
// cut and alter it.
std::vector<uint8_t> Stored(const InputMapping& mapping)
{
    std::vector<uint8_t> bytes;
    VectorWriter writer(bytes);
    mapping.Write(writer);
    return bytes;
}

// Goes through slots, pair members and masks. A place empty in a has to be empty in b as well. The
// checks do not stop the test, so one run names each place that differs.
void ExpectSame(const InputMapping& a, const InputMapping& b)
{
    for (uint32_t i = 0; i < InputMapping::NumSlots; ++i)
    {
        const MappedInput* x = a.GetInput(i);
        EXPECT_TRUE(x ? x->Equals(b.GetInput(i)) : !b.GetInput(i)) << "slot " << i;
    }
    for (uint32_t k = 0; k < InputMapping::NumPairs; ++k)
        for (uint32_t m = 0; m < 2; ++m)
        {
            const MappedInput* x = a.GetPairMember(k, m);
            EXPECT_TRUE(x ? x->Equals(b.GetPairMember(k, m)) : !b.GetPairMember(k, m)) << "pair " << k << "." << m;
        }
    for (uint32_t p = 0; p < InputMapping::NumMasks; ++p)
        EXPECT_EQ(a.GetMask(p), b.GetMask(p)) << "mask " << p;
}

// A mixed mapping: keys with and without modifiers, pad axes and a hat.
InputMapping Sample()
{
    InputMapping mapping;
    // Ctrl + L here and plain L in slot 50 make the sample's one mask that is not zero: slot 39
    // hides position 50, bit 50 & 31 = 18.
    mapping.SetInput(39, new DigitalInput(76, 4));
    mapping.SetInput(50, new DigitalInput(76));
    mapping.SetInput(2, new DigitalInput(13));
    mapping.SetInput(41, new DigitalInput(1004));
    mapping.SetInput(10, new PovInput(0, 1));
    mapping.SetPairMember(0, 0, new AxisInput(0, 0));
    mapping.SetPairMember(0, 1, new DigitalInput(68));
    // Leaves member 0 of the pair empty, so a half-bound pair is stored and read too. The second
    // value of the axis is left to its default, which is stored as 1.
    mapping.SetPairMember(3, 1, new AxisInput(3));
    return mapping;
}

// An old form: version, `slots` records, 8 member records, 70 masks.
std::vector<uint8_t> OldForm(uint32_t version, uint32_t slots, uint32_t boundSlot, uint32_t code)
{
    std::vector<uint8_t> bytes;
    VectorWriter writer(bytes);
    writer.WriteU32(version);
    for (uint32_t i = 0; i < slots; ++i)
    {
        // A bound key takes three words, type 1, code and modifiers; an empty record is a single
        // zero word. Records therefore differ in length and can only be found by reading from the
        // start.
        if (i == boundSlot)
            writer.WriteU32(1).WriteU32(code).WriteU32(0);
        else
            writer.WriteU32(0);
    }
    for (int i = 0; i < 8; ++i)
        writer.WriteU32(0);
    for (int i = 0; i < 70; ++i)
        writer.WriteU32(0);
    return bytes;
}

TEST(InputMapping, AKeyWithModifiersHidesTheSameKeyWithoutInWhicheverOrderTheyAreStored)
{
    // The masks have to come out the same whether the plain key is bound before or after the one
    // with modifiers, so setting either one must update both.
    for (bool plainFirst : {false, true})
    {
        InputMapping mapping;
        if (plainFirst)
            mapping.SetInput(50, new DigitalInput(76));
        mapping.SetInput(39, new DigitalInput(76, 4)); // Ctrl + L
        if (!plainFirst)
            mapping.SetInput(50, new DigitalInput(76));
        // The bit is the position modulo 32: 50 gives bit 18. The hiding goes one way, so the
        // plain key's own mask stays 0.
        EXPECT_EQ(mapping.GetMask(39), 1u << (50 & 31)) << plainFirst;
        EXPECT_EQ(mapping.GetMask(50), 0u) << plainFirst;
        // A pair member counts at its pair's position.
        mapping.SetPairMember(1, 0, new DigitalInput(76));
        // Pairs are numbered after the 66 slots, so pair 1 is position 67, bit 3, and joins bit 18
        // of slot 50.
        EXPECT_EQ(mapping.GetMask(39), (1u << (50 & 31)) | (1u << (67 & 31))) << plainFirst;
        mapping.SetInput(39, nullptr);
        EXPECT_EQ(mapping.GetMask(39), 0u);
    }
}

TEST(InputMapping, TheMasksFollowTheBindingsAsTheyAreAfterARebind)
{
    // Slot 29 holds plain L beside Ctrl + L in 39, then is rebound to Ctrl + L
    // itself: no plain L is left for either to hide.
    InputMapping mapping;
    mapping.SetInput(39, new DigitalInput(76, 4));
    mapping.SetInput(29, new DigitalInput(76));
    EXPECT_EQ(mapping.GetMask(39), 1u << 29);
    // Two inputs with the same key and the same modifiers do not hide each other, and the bit set
    // for the old binding has to go.
    mapping.SetInput(29, new DigitalInput(76, 4));
    EXPECT_EQ(mapping.GetMask(39), 0u);
    EXPECT_EQ(mapping.GetMask(29), 0u);
    // Plain L comes back in a pair member, then goes to another key.
    mapping.SetPairMember(2, 1, new DigitalInput(76));
    EXPECT_EQ(mapping.GetMask(39), 1u << (68 & 31));
    // Pair 2 is position 66 + 2 = 68, bit 4. Both Ctrl + L slots pick it up, not just the one that
    // was bound first.
    EXPECT_EQ(mapping.GetMask(29), 1u << (68 & 31));
    mapping.SetPairMember(2, 1, new DigitalInput(78));
    EXPECT_EQ(mapping.GetMask(39), 0u);
    // A pair member with modifiers hides the plain key at the pair's position.
    mapping.SetInput(10, new DigitalInput(77));
    mapping.SetPairMember(2, 0, new DigitalInput(77, 1));
    // Here the pair is the one that hides, so the mask is kept at its own position 68 and names
    // slot 10.
    EXPECT_EQ(mapping.GetMask(68), 1u << 10);
    mapping.SetInput(10, nullptr);
    EXPECT_EQ(mapping.GetMask(68), 0u);
}

TEST(InputMapping, CopiesAreDeepAndASharedPairMemberIsHeldOnce)
{
    InputMapping mapping = Sample();
    // The mapping takes ownership of what it is given. With one object in both members, freeing
    // each member on its own would free it twice.
    DigitalInput* shared = new DigitalInput(87);
    mapping.SetPairMember(2, 0, shared);
    mapping.SetPairMember(2, 1, shared);
    InputMapping copy(mapping);
    // The copy makes a separate object for each member, so the sharing is not carried over; the
    // two are equal but distinct.
    EXPECT_NE(copy.GetPairMember(2, 0), copy.GetPairMember(2, 1));
    EXPECT_TRUE(copy.GetPairMember(2, 0)->Equals(copy.GetPairMember(2, 1)));
    // Reading over the shared pair replaces both members and frees the object once.
    const std::vector<uint8_t> bytes = Stored(Sample());
    MemoryReader reader(static_cast<uint32_t>(bytes.size()), bytes.data());
    ASSERT_TRUE(mapping.Load(reader));
    ExpectSame(mapping, Sample());
    // Comparing the copy with itself reads all its inputs after the original's were freed, so a
    // copy that shared pointers would be reading freed memory here.
    ExpectSame(copy, copy);
}

TEST(InputMapping, AnEmptyMappingIsStoredIn580Bytes)
{
    const std::vector<uint8_t> bytes = Stored(InputMapping());
    // 4 bytes of version, 66 empty slots and 8 empty pair members of 4 bytes each, and 70 masks of
    // 4: 4 + 264 + 32 + 280 = 580.
    ASSERT_EQ(bytes.size(), 580u);
    // The version is stored low byte first, so its other three bytes are among the zeros checked
    // below.
    EXPECT_EQ(bytes[0], 5);
    for (size_t i = 1; i < bytes.size(); ++i)
        ASSERT_EQ(bytes[i], 0) << i;
}

TEST(InputMapping, WrittenAndReadBackEveryInputAndMaskIsTheSame)
{
    const InputMapping sample = Sample();
    const std::vector<uint8_t> bytes = Stored(sample);
    InputMapping read;
    MemoryReader reader(static_cast<uint32_t>(bytes.size()), bytes.data());
    ASSERT_TRUE(read.Load(reader));
    // Load has to stop exactly where Write did; bytes left over would mean that the two disagree
    // on the length of some record.
    EXPECT_EQ(reader.GetRemaining(), 0u);
    ExpectSame(read, sample);
}

TEST(InputMapping, AnOutsideReaderAgreesWithTheStoredForm)
{
    TempFolder folder;
    const std::string path = folder.Path() + "/mapping.bin";
    const std::vector<uint8_t> bytes = Stored(Sample());
    FILE* file = fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), file);
    // Closing flushes the bytes to disk, which must happen before the other process opens the
    // file.
    fclose(file);
    // The round trip above would also pass if Write and Load shared a mistake; a separate script
    // pins the layout itself. WL_MAPPING_READER has to be defined as a string literal, since it is
    // joined to its neighbours at compile time.
    FILE* pipe = popen(("python3 " WL_MAPPING_READER " " + path).c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[512];
    while (fgets(buffer, sizeof(buffer), pipe))
        out += buffer;
    // Zero means the script ended normally with status 0; otherwise its output is shown as the
    // reason.
    ASSERT_EQ(pclose(pipe), 0) << out;
    // Each line gives the record's type and its two values: 1 is a key with code and modifiers, 2
    // an axis, 3 a hat. The mask 0x40000 is bit 18, for slot 50.
    EXPECT_EQ(out, "slot 2: 1 13 0\n"
                   "slot 10: 3 0 1\n"
                   "slot 39: 1 76 4\n"
                   "slot 41: 1 1004 0\n"
                   "slot 50: 1 76 0\n"
                   "pair 0.0: 2 0 0\n"
                   "pair 0.1: 1 68 0\n"
                   "pair 3.1: 2 3 1\n"
                   "masks 39=0x40000\n");
}

TEST(InputMapping, OlderFormsClimbToTheCurrentOne)
{
    using Slots = std::vector<std::pair<int, uint32_t>>;
    const struct
    {
        const char* name;
        std::vector<uint8_t> form;
        Slots before; // what the device's mapping binds before the upgrade
        Slots after;
        uint8_t version; // of the converted form: one step up
        size_t size;     // of the converted form, where the case pins it
    } cases[] = {
        // Version 4 gains the wheel in its last two slots, unless it binds them.
        {"version 4", OldForm(4, 66, 2, 13), {}, {{64, 1003}, {65, 1004}, {2, 13}}, 5, 0},
        {"version 4 binding slot 65", OldForm(4, 66, 65, 72), {}, {{65, 72}, {64, 1003}}, 5, 0},
        // Version 3 had 64 slots: the device's own last two stay.
        {"version 3",
         OldForm(3, 64, 0, 70),
         {{64, 33}, {65, 34}},
         {{0, 70}, {64, 33}, {65, 34}},
         4,
         4u + 4u * 63 + 12u + 12u + 12u + 8 * 4u + 280u},
    };
    for (const auto& c : cases)
    {
        InputMapping mapping;
        for (const auto& [slot, code] : c.before)
            mapping.SetInput(slot, new DigitalInput(code));
        MemoryReader reader(static_cast<uint32_t>(c.form.size()), c.form.data());
        std::vector<uint8_t> out;
        VectorWriter writer(out);
        // One call does two things: it fills the mapping and writes the form of the next version,
        // so a version 3 form comes out as version 4 and not as 5.
        ASSERT_EQ(mapping.Upgrade(reader, writer), InputMapping::UpgradeResult::Converted) << c.name;
        for (const auto& [slot, code] : c.after)
            EXPECT_EQ(mapping.GetInput(slot)->GetCode(), code) << c.name << ", slot " << slot;
        // Zero means the size is not checked. For version 3 it is 604: the version, 63 empty
        // slots, three bound ones of 12 bytes (slot 0 and the kept 64 and 65), 8 empty members and
        // the masks.
        if (c.size)
        {
            EXPECT_EQ(out.size(), c.size) << c.name;
        }
        ASSERT_FALSE(out.empty()) << c.name;
        EXPECT_EQ(out[0], c.version) << c.name;
        // The version 3 case ends here, as its output would need one more step to be current.
        if (c.version != InputMapping::Version)
            continue;
        // The output is the current form of what was read.
        MemoryReader again(static_cast<uint32_t>(out.size()), out.data());
        std::vector<uint8_t> final;
        VectorWriter finalWriter(final);
        InputMapping current;
        // For a form that is already current, Upgrade still fills the mapping and writes the form
        // out again, byte for byte as Write would.
        ASSERT_EQ(current.Upgrade(again, finalWriter), InputMapping::UpgradeResult::Current) << c.name;
        ExpectSame(current, mapping);
        EXPECT_EQ(final, Stored(mapping)) << c.name;
    }
}

TEST(InputMapping, AFormThatCannotBeReadLeavesTheMappingAsItWas)
{
    const std::vector<uint8_t> good = Stored(Sample());
    std::vector<uint8_t> unknown = good;
    // Changes the low byte of the version only; the rest stays a well-formed mapping, so the
    // number alone has to cause the refusal.
    unknown[0] = 7;
    // Complete for its version but refused, so the climb starts at version 3.
    const std::vector<uint8_t> ancient = OldForm(2, 64, 0, 70);
    const std::vector<uint8_t> four = OldForm(4, 66, 2, 13);
    const struct
    {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"version only", std::vector<uint8_t>(good.begin(), good.begin() + 4)},
        {"inside a record", std::vector<uint8_t>(good.begin(), good.begin() + 13)},
        {"inside the masks", std::vector<uint8_t>(good.end() - 280, good.end() - 3)},
        {"one byte short", std::vector<uint8_t>(good.begin(), good.end() - 1)},
        {"version 7", unknown},
        {"version 2", ancient},
        {"version 4, short", std::vector<uint8_t>(four.begin(), four.begin() + 100)},
    };
    for (const auto& c : cases)
    {
        InputMapping mapping;
        // The sample leaves slot 7 empty, so a form that was partly applied before the failure
        // would show as a lost binding.
        mapping.SetInput(7, new DigitalInput(69));
        const InputMapping before(mapping);
        MemoryReader loadReader(static_cast<uint32_t>(c.bytes.size()), c.bytes.data());
        EXPECT_FALSE(mapping.Load(loadReader)) << c.name;
        // Reading moves a reader forward, so Upgrade gets a fresh one over the same bytes. The
        // mapping is the same for both calls, and the one comparison below covers them together.
        MemoryReader upgradeReader(static_cast<uint32_t>(c.bytes.size()), c.bytes.data());
        std::vector<uint8_t> out;
        VectorWriter writer(out);
        EXPECT_EQ(mapping.Upgrade(upgradeReader, writer), InputMapping::UpgradeResult::Failed) << c.name;
        ExpectSame(mapping, before);
    }
}
} // namespace
