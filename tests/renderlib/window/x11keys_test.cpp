// X11 keysyms as the game's key messages: virtual keys, scan codes and
// extended flags (which make the sided modifiers), and the system kinds.

#include "renderlib/x11/x11keys.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

namespace
{
// Two tests run fixed keysyms through TranslateKeysym, which reports whether it knows the keysym
// and fills a WindowsKey, and then hand such keys to MakeKeyMessage to check the message kind and
// its packed fields. They work on keysym constants alone, so they open no window or display.
TEST(X11Keys, KeysymsBecomeVirtualKeysWithTheirScanCodes)
{
    // Several rows differ in one field only. The two Control keys share 17 and 0x1D and are told
    // apart by the extended flag, while the two Shift keys differ by scan code, 0x2A against 0x36.
    const struct
    {
        unsigned long keysym;
        uint32_t virtualKey, scanCode;
        bool extended;
    } cases[] = {
        {XK_w, 'W', 0x11, false},
        {XK_W, 'W', 0x11, false},
        {XK_0, '0', 0x0B, false},
        {XK_1, '1', 0x02, false},
        {XK_F1, 112, 0x3B, false},
        {XK_F12, 123, 0x58, false},
        {XK_Shift_L, 16, 0x2A, false},
        {XK_Shift_R, 16, 0x36, false},
        {XK_Control_L, 17, 0x1D, false},
        {XK_Control_R, 17, 0x1D, true},
        {XK_Alt_L, 18, 0x38, false},
        {XK_Alt_R, 18, 0x38, true},
        {XK_ISO_Level3_Shift, 18, 0x38, true},
        {XK_Return, 13, 0x1C, false},
        {XK_KP_Enter, 13, 0x1C, true},
        {XK_Home, 36, 0x47, true},
        {XK_KP_Home, 36, 0x47, false},
        {XK_KP_7, 103, 0x47, false},
        {XK_KP_Begin, 12, 0x4C, false},
        {XK_KP_Divide, 111, 0x35, true},
        {XK_grave, 192, 0x29, false},
        {XK_bracketright, 221, 0x1B, false},
        {XK_Num_Lock, 144, 0x45, true},
        {XK_space, 32, 0x39, false},
    };
    for (const auto& c : cases)
    {
        WindowsKey key;
        ASSERT_TRUE(TranslateKeysym(c.keysym, key)) << c.keysym;
        EXPECT_EQ(key.mVirtualKey, c.virtualKey) << c.keysym;
        EXPECT_EQ(key.mScanCode, c.scanCode) << c.keysym;
        EXPECT_EQ(key.mExtended, c.extended) << c.keysym;
    }
    // A keysym without a translation must give false, so a caller has to test the result before
    // using the key.
    for (unsigned long keysym : {0ul, static_cast<unsigned long>(XK_eacute), static_cast<unsigned long>(XK_VoidSymbol)})
    {
        WindowsKey key;
        EXPECT_FALSE(TranslateKeysym(keysym, key)) << keysym;
    }
}

TEST(X11Keys, KeyMessagesCarryTheScanCodeAndTheExtendedFlag)
{
    WindowsKey rightCtrl;
    ASSERT_TRUE(TranslateKeysym(XK_Control_R, rightCtrl));
    const Message down = MakeKeyMessage(rightCtrl, true, false);
    EXPECT_EQ(down.mMessage, WM_KEYDOWN);
    EXPECT_EQ(down.mWParam, 17u);
    // The scan code sits in bits 16 to 23 and the extended flag in bit 24, so right Control gives
    // 0x1D and 1.
    EXPECT_EQ((down.mLParam >> 16) & 0xFF, 0x1D);
    EXPECT_EQ((down.mLParam >> 24) & 1, 1);
    EXPECT_EQ(MakeKeyMessage(rightCtrl, false, false).mMessage, WM_KEYUP);
    // Alt, and any key while Alt is held, are system keys.
    WindowsKey alt, f;
    ASSERT_TRUE(TranslateKeysym(XK_Alt_L, alt));
    ASSERT_TRUE(TranslateKeysym(XK_f, f));
    // Alt is a system key even with the last argument false; the plain f becomes one only because
    // that argument is true.
    EXPECT_EQ(MakeKeyMessage(alt, true, false).mMessage, WM_SYSKEYDOWN);
    EXPECT_EQ(MakeKeyMessage(f, false, true).mMessage, WM_SYSKEYUP);
}
} // namespace
