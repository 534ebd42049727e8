// The message-of-the-day picture on screen: downloaded from a loopback
// server, registered through the atlas "images/motd.xml", shown by an image
// widget and read back from the frame; a download the renderer could not draw
// is refused and the picture shown stays.

#include "support/glgametest.h"
#include "support/loopbackrig.h"

#include "networklib/curl/curlhttpclient.h"
#include "networklib/motd/downloadedmotd.h"
#include "renderlib/basetexture.h"
#include "systemlib/settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace
{
class MOTDPictureTest : public GLGameTest
{
protected:
    void SetUp() override
    {
        GLGameTest::SetUp();
        ASSERT_TRUE(mRig.IsReady()) << "the loopback servers did not start";
        mData.Write("scripts/main.lua", "function Update(dt) end");
        CopyBuildData("images/motd.xml");
        CurlHttpClientOptions options;
        options.mCaBundle = mRig.CaPath();
        mHttp = std::make_unique<CurlHttpClient>(options);
        mMotd = std::make_unique<DownloadedMOTDManager>(*mHttp, &mSettings, mData.Folder() / "images/");
        mMotd->SetPictureCheck(
            [](const std::string& bytes) { return IsDrawableTextureFile(bytes.data(), bytes.size(), 0); });
        mServices.Slots().http = mHttp.get();
        mServices.Slots().motd = mMotd.get();
        ASSERT_NO_FATAL_FAILURE(StartOnGL());
        ASSERT_EQ(Run("panel = TheSim:CreateEntity()\n"
                      "panel:AddUITransform():SetPosition(400, 300, 0)\n"
                      "image = panel:AddImageWidget()\n"
                      "function Show(ok) answer = ok image:SetTexture('images/motd.xml', 'motd') end"),
                  "");
    }
    void TearDown() override
    {
        mGame.reset();
        mRender.reset();
        mMotd.reset();
        mHttp.reset();
        GLGameTest::TearDown();
    }
    void Frame() override
    {
        mGame->Update(1.0f / 30.0f);
        mHttp->Update();
    }
    // Serves a picture of one colour (or the bytes given) and asks for it under the id.
    void Serve(const std::string& name, const std::string& python)
    {
        ASSERT_EQ(RunTools("vtex", "open('" + mRig.Folder() + "/files/" + name + "', 'wb').write(" + python + ")"), 0);
    }
    bool Ask(const std::string& name, const std::string& id)
    {
        EXPECT_EQ(Run("answer = nil TheSim:GetMOTDImage('" + mRig.Url("https", "/file/" + name) + "', false, '" + id +
                      "', Show)"),
                  "");
        return LoopbackRig::WaitFor([&] {
            Frame();
            return Run("assert(answer ~= nil)").empty();
        });
    }
    uint32_t PixelAtTheImage()
    {
        uint32_t seen = 0;
        RenderReading([&] { seen = HeadlessGL::ReadPixel(420, 300); });
        return seen;
    }

    LoopbackRig mRig;
    std::unique_ptr<CurlHttpClient> mHttp;
    std::unique_ptr<DownloadedMOTDManager> mMotd;
};
} // namespace

TEST_F(MOTDPictureTest, ADownloadedPictureIsShownAndOneTheRendererRefusesChangesNothing)
{
    ASSERT_NO_FATAL_FAILURE(Serve("green.tex", "vtex.solid('rgba', 64, 32, (0, 255, 0, 255))"));
    ASSERT_TRUE(Ask("green.tex", "news-1"));
    EXPECT_EQ(Run("assert(answer == true)"), "");
    EXPECT_EQ(PixelAtTheImage(), 0x00FF00FFu) << std::hex << PixelAtTheImage();

    // A texture file whose mip table promises more than it holds: refused,
    // the callback hears false and the green picture stays on screen and on disk.
    ASSERT_NO_FATAL_FAILURE(Serve("cut.tex", "vtex.solid('rgba', 64, 32, (255, 0, 0, 255))[:-100]"));
    ASSERT_TRUE(Ask("cut.tex", "news-2"));
    EXPECT_EQ(Run("assert(answer == false)"), "");
    EXPECT_STREQ(mSettings.GetValue("MISC", "MOTD_IMG", SETTINGS_FILE_USER), "news-1");
    EXPECT_EQ(PixelAtTheImage(), 0x00FF00FFu) << std::hex << PixelAtTheImage();
    EXPECT_EQ(LogCount("MOTD: picture not stored: the answer is not a texture file"), 1u);
}

TEST_F(MOTDPictureTest, ANewPictureReplacesTheOldOneUnderEveryWidgetShowingIt)
{
    ASSERT_NO_FATAL_FAILURE(Serve("green.tex", "vtex.solid('rgba', 64, 32, (0, 255, 0, 255))"));
    ASSERT_TRUE(Ask("green.tex", "news-1"));
    // A second widget set once, which the callback never touches again.
    ASSERT_EQ(Run("other = TheSim:CreateEntity() other:AddUITransform():SetPosition(200, 300, 0)"
                  "other:AddImageWidget():SetTexture('images/motd.xml', 'motd')"),
              "");
    uint32_t kept = 0;
    RenderReading([&] { kept = HeadlessGL::ReadPixel(200, 300); });
    EXPECT_EQ(kept, 0x00FF00FFu) << std::hex << kept;

    // Of another size and colour: both widgets show it from the next frame on.
    ASSERT_NO_FATAL_FAILURE(Serve("blue.tex", "vtex.solid('rgba', 64, 64, (0, 0, 255, 255))"));
    ASSERT_TRUE(Ask("blue.tex", "news-2"));
    EXPECT_EQ(Run("assert(answer == true)"), "");
    EXPECT_EQ(PixelAtTheImage(), 0x0000FFFFu) << std::hex << PixelAtTheImage();
    RenderReading([&] { kept = HeadlessGL::ReadPixel(200, 300); });
    EXPECT_EQ(kept, 0x0000FFFFu) << "the widget set before the download " << std::hex << kept;
}
