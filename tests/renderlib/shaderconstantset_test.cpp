/*
 * Checks a store of shader constants in which values are pushed and popped per constant while
 * their floats share one buffer, whose fill level is read through the free index. A new set
 * already holds the automatic constants with default values, so the tests measure growth from that
 * level. Popping gives floats back only from the top of the buffer, and a reset returns it to the
 * starting level and drops names added since.
 */
#include "renderlib/shaderconstantset.h"

#include "systemlib/hashedstring.h"

#include <gtest/gtest.h>

namespace
{
const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

TEST(ShaderConstantSet, AResetRegistersTheAutomaticConstantsAtFixedIndices)
{
    ShaderConstantSet set;
    EXPECT_EQ(set.GetNumConstants(), uint32_t(NUM_AUTO_CONSTANTS));
    EXPECT_EQ(set.GetFreeConstantIdx(), 114u);
    EXPECT_EQ(set.FindIndex(StringHash("matrixw")), 4);
    EXPECT_EQ(set.FindIndex(StringHash("ground_col2")), 13);
    // The name hash folds case: a uniform called MatrixW is fed by matrixw.
    EXPECT_EQ(set.FindIndex(StringHash("MatrixW")), 4);
    ShaderConstantSet::Value value;
    ASSERT_TRUE(set.GetCurrentValue(StringHash("matrixw"), value));
    EXPECT_EQ(value.mStamp, kDefaultConstantStamp);
    EXPECT_EQ(memcmp(value.mData, kIdentity, sizeof(kIdentity)), 0);
    ASSERT_TRUE(set.GetCurrentValue(StringHash("anim_normal"), value));
    EXPECT_EQ(value.mData[1], 1.0f);
}

TEST(ShaderConstantSet, PopsInReverseOrderGiveEveryFloatBack)
{
    ShaderConstantSet set;
    const uint32_t before = set.GetFreeConstantIdx();
    // The default normal has its 1 in y, so a 1 in z can only come from this push.
    const float normal[3] = {0, 0, 1};
    set.PushValue(AUTO_ANIM_NORMAL, 1, 3, normal);
    set.PushByName(StringHash("glow"), 2, 4, kIdentity);
    EXPECT_EQ(set.GetFreeConstantIdx(), before + 7);
    ShaderConstantSet::Value value;
    ASSERT_TRUE(set.GetCurrentValueByIndex(AUTO_ANIM_NORMAL, value));
    EXPECT_EQ(value.mStamp, 1u);
    EXPECT_EQ(value.mData[2], 1.0f);
    // The glow floats were pushed last and must go first: 3 + 4 floats are in use, then 3, then
    // none.
    set.PopValue(static_cast<uint32_t>(set.FindIndex(StringHash("glow"))));
    set.PopValue(AUTO_ANIM_NORMAL);
    EXPECT_EQ(set.GetFreeConstantIdx(), before);
    ASSERT_TRUE(set.GetCurrentValueByIndex(AUTO_ANIM_NORMAL, value));
    EXPECT_EQ(value.mStamp, kDefaultConstantStamp);
}

TEST(ShaderConstantSet, AnOutOfOrderPopKeepsItsFloatsUntilTheReset)
{
    ShaderConstantSet set;
    const uint32_t before = set.GetFreeConstantIdx();
    set.PushValue(AUTO_TINT_ADD, 1, 4, kIdentity);
    set.PushValue(AUTO_TINT_MULT, 2, 4, kIdentity);
    set.PopValue(AUTO_TINT_ADD);
    // The popped floats lie below those of the second push, so all 8 stay taken; the next pop
    // frees just the top 4.
    EXPECT_EQ(set.GetFreeConstantIdx(), before + 8);
    set.PopValue(AUTO_TINT_MULT);
    EXPECT_EQ(set.GetFreeConstantIdx(), before + 4);
    set.Reset();
    EXPECT_EQ(set.GetFreeConstantIdx(), before);
}

TEST(ShaderConstantSet, AValuePushedAgainWithItsStampSharesItsFloats)
{
    ShaderConstantSet set;
    set.PushValue(AUTO_PARAMS, 7, 4, kIdentity);
    const uint32_t used = set.GetFreeConstantIdx();
    // These floats differ from the first push, yet the free index stays put: the stamp alone
    // decides the sharing.
    set.PushValue(AUTO_PARAMS, 7, 4, kIdentity + 4);
    EXPECT_EQ(set.GetFreeConstantIdx(), used);
    set.PopValue(AUTO_PARAMS);
    ShaderConstantSet::Value value;
    ASSERT_TRUE(set.GetCurrentValueByIndex(AUTO_PARAMS, value));
    EXPECT_EQ(value.mStamp, 7u);
    EXPECT_EQ(set.GetFreeConstantIdx(), used);
}

TEST(ShaderConstantSet, ANamePushedInOneFrameIsForgottenAtTheNext)
{
    ShaderConstantSet set;
    set.PushByName(StringHash("glow"), 3, 1, kIdentity);
    // The first new name takes the index right after the automatic constants.
    EXPECT_EQ(set.FindIndex(StringHash("glow")), int32_t(NUM_AUTO_CONSTANTS));
    set.Reset();
    EXPECT_EQ(set.FindIndex(StringHash("glow")), -1);
    ShaderConstantSet::Value value;
    EXPECT_FALSE(set.GetCurrentValue(StringHash("glow"), value));
}

TEST(ShaderConstantSetDeathTest, AValueOfTheWrongSizeStops)
{
    ShaderConstantSet set;
    // The statement runs in a child process, whose error output must contain the failed condition.
    EXPECT_DEATH(set.PushValue(AUTO_MATRIX_W, 1, 4, kIdentity), "num_floats == data_vec_info.mNumFloats");
}
} // namespace
