// VTEX textures from files and memory: uploads, the mip chain, bad files.
#include "rendertest.h"

#include "glrecorder.h"

#include "mathlib/matrix4.h"

#include <cstdio>

namespace
{
using rendertest::Hex;
using rendertest::Rgba;

// Loads textures from generated files, from memory and from plain pixel arrays, then judges them
// by the pixels they draw, the GL calls a recorder saw and the lines in the log. The Python
// snippets in the case tables produce the file bytes before a test loads them. An upload asked for
// outside a frame waits in the render queue until BeginFrame, so tests that draw or count uploads
// depend on that order. DrawTexture binds the effect, quad, blend mode and texture itself and is
// called between BeginFrame and EndFrame.
class TextureTest : public RendererTest
{
protected:
    void SetUp() override
    {
        RendererTest::SetUp();
        // The effects have to exist in the data folder before the Load below can find
        // textured.vsh.
        MakeProjectEffects();
        mTextured = mRenderer->GetEffectManager()->Load("shaders/textured.vsh");
        mLayout = MakeLayout();
        // In clip space -1 to 1 is the full width and height, so this quad covers the back buffer
        // whatever its size.
        mFull = MakeQuad(-1, -1, 1, 1);
    }
    TextureManager& Textures() { return *mRenderer->GetTextureManager(); }
    // Draws the texture over the whole back buffer with the given filter.
    void DrawTexture(ResourceHandle texture, ResourceHandle quad, bool nearest = true)
    {
        Use(mTextured, mLayout, quad);
        mRenderer->SetBlendMode(0);
        mRenderer->SetTexture(0, texture);
        // Nearest filtering gives each pixel the colour of one texel, so colours can be compared
        // exactly. With false the filter stays as it was, which the mip test needs to reach the
        // smaller levels.
        if (nearest)
            mRenderer->SetTextureFilter(0, 0, 0, 0);
        mRenderer->Draw(0, PRIMITIVE_TRIANGLES);
    }
    ResourceHandle mTextured = INVALID_RESOURCE_HANDLE, mLayout = INVALID_RESOURCE_HANDLE;
    ResourceHandle mFull = INVALID_RESOURCE_HANDLE;
};

// Stretches each small texture over the back buffer, so a texel of a 2x2 image fills a quarter of
// it, and compares one pixel well inside three of the quarters. The fourth corner is not read.
TEST_F(TextureTest, EachFormatDrawsItsTexelsExactly)
{
    struct Case
    {
        const char* name;
        const char* python;
        // Expected colours after the format has been expanded: rgb gains an alpha of 255, and
        // alpha reads as black with the stored value in its alpha channel.
        uint32_t bottomLeft, bottomRight, topLeft;
    };
    // The tuples are in stored byte order. For bgra the first tuple (255, 0, 0, 255) therefore has
    // blue at 255 and must show as blue, not red. For alpha, texel (1, 0) is 60 * (2 * 0 + 1 + 1)
    // = 120.
    const Case cases[] = {
        // Texel (0, 0) is the first stored row: the bottom of the image.
        {"rgba",
         "vtex.texture('rgba', vtex.levels_from('rgba', vtex.chain_sizes(2, 2), lambda m, x, y: "
         "[(255, 0, 0, 255), (0, 255, 0, 255), (0, 0, 255, 255), (255, 255, 255, 255)][2 * y + x]))",
         Rgba(255, 0, 0, 255), Rgba(0, 255, 0, 255), Rgba(0, 0, 255, 255)},
        {"bgra",
         "vtex.texture('bgra', vtex.levels_from('bgra', [(2, 2)], lambda m, x, y: "
         "[(255, 0, 0, 255), (0, 0, 255, 255), (0, 255, 0, 255), (0, 0, 0, 255)][2 * y + x]))",
         Rgba(0, 0, 255, 255), Rgba(255, 0, 0, 255), Rgba(0, 255, 0, 255)},
        {"rgb",
         "vtex.texture('rgb', vtex.levels_from('rgb', [(2, 2)], lambda m, x, y: (40 * (x + 1), 0, 80 * (y + "
         "1))))",
         Rgba(40, 0, 80, 255), Rgba(80, 0, 80, 255), Rgba(40, 0, 160, 255)},
        {"alpha",
         "vtex.texture('alpha', vtex.levels_from('alpha', [(2, 2)], lambda m, x, y: (60 * (2 * y + x + "
         "1),)))",
         Rgba(0, 0, 0, 60), Rgba(0, 0, 0, 120), Rgba(0, 0, 0, 180)},
        // A solid DXT1 block decodes exactly: 0xF800 is pure red in RGB 565.
        {"dxt1", "vtex.texture('dxt1', [(4, 4, vtex.dxt1_block(0xF800))])", Rgba(255, 0, 0, 255), Rgba(255, 0, 0, 255),
         Rgba(255, 0, 0, 255)},
    };
    std::vector<std::pair<std::string, std::string>> files;
    for (const Case& c : cases)
        files.emplace_back(std::string("images/") + c.name + ".tex", c.python);
    MakeFiles(files);
    GLRecorder recorder;
    for (const Case& c : cases)
    {
        const std::string path = std::string("images/") + c.name + ".tex";
        // Loading before BeginFrame queues the upload; BeginFrame carries it out, so the texture
        // is ready for the draw in the same frame.
        const ResourceHandle texture = Textures().Load(path);
        ASSERT_NE(texture, INVALID_RESOURCE_HANDLE) << c.name;
        ASSERT_TRUE(mRenderer->BeginFrame());
        mRenderer->PushShaderConstantMatrix(StringHash("matrixp"), Matrix4::sIdentity);
        DrawTexture(texture, mFull);
        // The probes stay 8 pixels away from the edges and far from the seams between texels, so a
        // small shift in rasterization would not change the result.
        EXPECT_EQ(Hex(Pixel(8, 8)), Hex(c.bottomLeft)) << c.name;
        EXPECT_EQ(Hex(Pixel(56, 8)), Hex(c.bottomRight)) << c.name;
        EXPECT_EQ(Hex(Pixel(8, 56)), Hex(c.topLeft)) << c.name;
        mRenderer->EndFrame();
    }
    // The text after the check is evaluated only when it fails, so Errors()[0] is not read from an
    // empty list.
    EXPECT_TRUE(recorder.Errors().empty()) << recorder.Errors()[0];
    EXPECT_TRUE(recorder.Refused().empty()) << recorder.Refused()[0];
}

// Shrinks a 4x4 texture onto a single pixel. Four texels per pixel in each direction ask for level
// log2(4) = 2. The full chain has that level and shows its blue. The short chain ends at level 1,
// and the test expects the red of level 0: in GL a mipmap filter on an incomplete chain samples
// black.
TEST_F(TextureTest, AMinifiedTextureSamplesItsSmallerMipsAndAShortChainNeverSamplesBlack)
{
    // Level colours red, green, blue: a 4x4 texture on one pixel reads the 1x1 level.
    MakeFiles({{"images/chain.tex", "vtex.texture('rgba', vtex.levels_from('rgba', vtex.chain_sizes(4, 4), "
                                    "lambda m, x, y: [(255, 0, 0, 255), (0, 255, 0, 255), (0, 0, 255, 255)][m]))"},
               {"images/short.tex", "vtex.texture('rgba', vtex.levels_from('rgba', vtex.chain_sizes(4, 4, 2), "
                                    "lambda m, x, y: [(255, 0, 0, 255), (0, 255, 0, 255)][m]))"}});
    const ResourceHandle chain = Textures().Load("images/chain.tex");
    const ResourceHandle shortChain = Textures().Load("images/short.tex");
    // Clip space is 2 units wide, so one pixel is 2 / kWidth, and the quad made from it covers
    // just the bottom-left pixel.
    const float pixel = 2.0f / HeadlessGL::kWidth;
    const ResourceHandle dot = MakeQuad(-1, -1, -1 + pixel, -1 + pixel);
    ASSERT_TRUE(mRenderer->BeginFrame());
    DrawTexture(chain, dot, false);
    // Filtered colours may be off by rounding, hence a tolerance of 2 instead of an exact match.
    EXPECT_TRUE(rendertest::Near(Pixel(0, 0), Rgba(0, 0, 255, 255), 2)) << Hex(Pixel(0, 0));
    DrawTexture(shortChain, dot, false);
    EXPECT_TRUE(rendertest::Near(Pixel(0, 0), Rgba(255, 0, 0, 255), 2)) << Hex(Pixel(0, 0));
    mRenderer->EndFrame();
}

// With the flag set, a power-of-two texture with more than one mip skips its largest level, and
// the next one becomes GL level 0. A 100x60 texture keeps both of its mips, and a 64x64 one with a
// single mip keeps it, since nothing would be left to draw.
TEST_F(TextureTest, TheSmallTexturesFlagDropsTheLargestMipOfPowerOfTwoChainsOnly)
{
    MakeFiles({{"images/big.tex", "vtex.solid('rgba', 256, 256, (1, 2, 3, 4), 'full')"},
               {"images/odd.tex", "vtex.solid('rgba', 100, 60, (1, 2, 3, 4), 2)"},
               {"images/single.tex", "vtex.solid('rgba', 64, 64, (1, 2, 3, 4), 1)"}});
    struct Case
    {
        const char* path;
        bool small;
        // Number of glTexImage2D calls expected. A full 256x256 chain runs 256, 128 and so on down
        // to 1, which is 9 levels, or 8 without the first.
        size_t levels;
        // The second argument is the GL level and the fourth and fifth are width and height. Level
        // 0 at 128 x 128 shows that the chain was renumbered rather than uploaded with a gap.
        const char* firstUpload;
    };
    const Case cases[] = {
        {"images/big.tex", true, 8, "glTexImage2D(0xde1, 0, 0x1908, 128, 128, 0, 0x1908, 0x1401, ptr)"},
        {"images/big.tex", false, 9, "glTexImage2D(0xde1, 0, 0x1908, 256, 256, 0, 0x1908, 0x1401, ptr)"},
        {"images/odd.tex", true, 2, "glTexImage2D(0xde1, 0, 0x1908, 100, 60, 0, 0x1908, 0x1401, ptr)"},
        {"images/single.tex", true, 1, "glTexImage2D(0xde1, 0, 0x1908, 64, 64, 0, 0x1908, 0x1401, ptr)"},
    };
    for (const Case& c : cases)
    {
        // The flag has to be set before the load, because it decides which mips get uploaded.
        mRenderer->SetUseSmallTextures(c.small);
        GLRecorder recorder;
        // Here the frame is opened first, so the load uploads at once and the recorder can be read
        // right after it.
        ASSERT_TRUE(mRenderer->BeginFrame());
        const ResourceHandle texture = Textures().Load(c.path);
        const std::vector<std::string> uploads = recorder.CallsOf("glTexImage2D");
        ASSERT_EQ(uploads.size(), c.levels) << c.path;
        EXPECT_EQ(uploads[0], c.firstUpload);
        EXPECT_EQ(Textures().GetResource(texture)->GetUploadedLevels(), c.levels);
        // Unloading between cases matters for big.tex, which appears twice: a texture still held
        // would be shared by the second load and not uploaded again.
        Textures().Unload(texture);
        mRenderer->EndFrame();
        mRenderer->EndFrame();
    }
}

// Feeds damaged files to both ways of loading, by path and from memory. Each must return an
// invalid handle, leave its name unregistered, log the reason and queue no upload.
TEST_F(TextureTest, BadTextureFilesFailTheirLoadAndLeaveNothingRegistered)
{
    struct Case
    {
        const char* name;
        const char* python;
        const char* reason;
    };
    // A file is 8 header bytes, 10 bytes per mip in the table, then the pixels. A full 4x4 rgba
    // chain has 3 mips and 64 + 16 + 4 = 84 pixel bytes, so cutting the last byte leaves 83, and
    // cutting at byte 25 leaves 17 of the 30 table bytes. The longchain case has a complete table
    // and no pixels, so it passes the table check and fails on the data. The huge case has
    // consistent sizes, so the size limit is what stops it.
    const Case cases[] = {
        {"magic", "b'XTEX' + vtex.solid('rgba', 2, 2, (0, 0, 0, 0))[4:]", "is not a valid Vorn texture."},
        {"third", "b'VTAX' + vtex.solid('rgba', 2, 2, (0, 0, 0, 0))[4:]", "is not a valid Vorn texture."},
        {"empty", "b''", "is not a valid Vorn texture."},
        {"header", "b'VTEX\\x40\\x22'", "the texture header is cut short"},
        {"nomips", "vtex.texture('rgba', [])", "the texture has no mips"},
        {"table", "vtex.solid('rgba', 4, 4, (0, 0, 0, 0), 'full')[:25]", "the mip table of 3 mips is cut short"},
        {"short", "vtex.solid('rgba', 4, 4, (0, 0, 0, 0), 'full')[:-1]", "but only 83 follow the header"},
        {"longchain",
         "vtex.texture('rgba', vtex.levels_from('rgba', [(4, 4)], lambda m, x, y: (0, 0, 0, 0)))"
         "[:4] + bytes([0x40, 0x62, 0, 0]) + vtex.solid('rgba', 4, 4, (0,0,0,0), 'full')[8:38]",
         "but only 0 follow the header"},
        {"size", "vtex.texture('rgba', [(4, 4, bytes(63))])", "claims 63 bytes where pixel format 4 takes 64"},
        {"zero", "vtex.texture('rgba', [(0, 4, b'')])", "mip 0 (0x4) claims 0 bytes"},
        {"cube", "vtex.texture('rgba', [(2, 2, bytes(16))], texture_type=3)", "cube-map textures are not supported"},
        {"volume", "vtex.texture('rgba', [(2, 2, bytes(16))], texture_type=2)", "doesn't currently support 3D"},
        {"type", "vtex.texture('rgba', [(2, 2, bytes(16))], texture_type=7)", "Could not determine the type"},
        {"platform", "vtex.texture('rgba', [(2, 2, bytes(16))], platform=1)", "is for platform 1, not OpenGL"},
        {"format", "vtex.texture(9, [(4, 4, bytes(8))])", "pixel format 9 cannot be drawn here"},
        {"huge", "vtex.texture('alpha', [(65535, 1, bytes(65535))])", "above the largest texture"},
    };
    std::vector<std::pair<std::string, std::string>> files;
    for (const Case& c : cases)
        files.emplace_back(std::string("images/") + c.name + ".tex", c.python);
    MakeFiles(files);
    GLRecorder recorder;
    for (const Case& c : cases)
    {
        const std::string path = std::string("images/") + c.name + ".tex";
        EXPECT_EQ(Textures().Load(path), INVALID_RESOURCE_HANDLE) << c.name;
        // A failed load must not keep the name, or a later Find would hand out a broken texture.
        EXPECT_EQ(Textures().Find(path), INVALID_RESOURCE_HANDLE) << c.name;
        EXPECT_TRUE(Logged("Could not load texture " + path + "\n")) << c.name;
        EXPECT_TRUE(Logged(c.reason)) << c.name << ": " << c.reason;
        // The same bytes from memory fail the same way.
        const std::string bytes = TempFolder::Read(DataPath(path));
        // The size is passed separately because the bytes contain zeros and cannot be measured as
        // a C string. The empty case passes a size of 0.
        EXPECT_EQ(mRenderer->CreateTextureFromMemory(static_cast<uint32_t>(bytes.size()), bytes.data(), c.name),
                  INVALID_RESOURCE_HANDLE)
            << c.name;
    }
    // The first three cases share their reason text, so this checks once that the file's name
    // stands in front of it.
    EXPECT_TRUE(Logged("images/magic.tex - file is not a valid Vorn texture.\n"));
    // A frame is run so that an upload left behind by a failed load would show up in the counts
    // below.
    ASSERT_TRUE(mRenderer->BeginFrame());
    mRenderer->EndFrame();
    EXPECT_EQ(mRenderer->GetRenderBuffer().GetNumQueued(), 0u);
    EXPECT_EQ(recorder.Count("glTexImage2D") + recorder.Count("glCompressedTexImage2D"), 0u);
    EXPECT_TRUE(recorder.Errors().empty());
    EXPECT_EQ(Textures().Load("images/missing.tex"), INVALID_RESOURCE_HANDLE);
    EXPECT_TRUE(Logged("Could not load texture images/missing.tex\n"));
}

// The name is the key: a second creation under a held name adds a reference and returns the same
// handle without reading the pixels into a new upload. The texture then needs two unloads before
// its name is free.
TEST_F(TextureTest, AMemoryTextureOfANameHeldAlreadySharesItsHandle)
{
    MakeFile("images/a.tex", "vtex.solid('rgba', 2, 2, (9, 9, 9, 9))");
    const std::string bytes = TempFolder::Read(DataPath("images/a.tex"));
    const uint32_t size = static_cast<uint32_t>(bytes.size());
    // Taken as a baseline because SetUp may have left work in the queue; the test compares the
    // growth, not the total.
    const size_t queued = mRenderer->GetRenderBuffer().GetNumQueued();
    const ResourceHandle first = mRenderer->CreateTextureFromMemory(size, bytes.data(), "images/a.tex");
    const ResourceHandle second = mRenderer->CreateTextureFromMemory(size, bytes.data(), "images/a.tex");
    EXPECT_EQ(first, second);
    EXPECT_TRUE(Logged("Incremented TEX resource refcount : images/a.tex is now 2\n"));
    EXPECT_EQ(mRenderer->GetRenderBuffer().GetNumQueued(), queued + 1) << "one upload, for the first";
    Textures().Unload(first);
    EXPECT_EQ(Textures().Find("images/a.tex"), first);
    Textures().Unload(second);
    EXPECT_EQ(Textures().Find("images/a.tex"), INVALID_RESOURCE_HANDLE);
}

// Two loads of one file must give one row with a reference count of 2. The size column is pixel
// bytes over the whole chain: 64 + 16 + 4 = 84 for a 4x4 rgba texture with 3 mips.
TEST_F(TextureTest, TheTextureListNamesEveryTextureWithItsSizeMipsAndReferences)
{
    auto dump = [&] {
        char* text = nullptr;
        size_t length = 0;
        FILE* out = open_memstream(&text, &length);
        Textures().DumpTextureList(out);
        // The stream's buffer and length are valid only after a flush or close, so the string is
        // built after this. The buffer belongs to the caller and has to be freed.
        fclose(out);
        std::string result(text, length);
        free(text);
        return result;
    };
    EXPECT_EQ(dump(), "Filename,Size,Num_Mips,RefCount\n");
    MakeFile("images/a.tex", "vtex.solid('rgba', 4, 4, (0, 0, 0, 0), 'full')");
    Textures().Load("images/a.tex");
    Textures().Load("images/a.tex");
    EXPECT_EQ(dump(), "Filename,Size,Num_Mips,RefCount\nimages/a.tex,84,3,2\n");
}

// The upload runs later than UpdateTexture returns, so the pixels must be copied when it is
// called. Had only the pointer been kept, the memset would turn both halves of the picture black.
TEST_F(TextureTest, AnUpdateUploadsACopySoTheCallerMayReuseItsBufferAtOnce)
{
    HWTexture* frame = new HWTexture(2, 1, PixelFormat::RGBA8, TextureType::TEXTURE_2D, 0);
    const ResourceHandle handle = Textures().Add(frame, "video frame");
    uint8_t pixels[8] = {255, 0, 0, 255, 0, 255, 0, 255};
    GLRecorder recorder;
    EXPECT_TRUE(mRenderer->UpdateTexture(frame, sizeof(pixels), pixels));
    memset(pixels, 0, sizeof(pixels)); // the caller's next frame
    EXPECT_EQ(recorder.Count("glTexImage2D"), 0u) << "queued until the frame begins";
    ASSERT_TRUE(mRenderer->BeginFrame());
    EXPECT_EQ(recorder.Count("glTexImage2D"), 1u);
    DrawTexture(handle, mFull);
    EXPECT_EQ(Pixel(8, 8), Rgba(255, 0, 0, 255));
    EXPECT_EQ(Pixel(56, 8), Rgba(0, 255, 0, 255));
    mRenderer->EndFrame();
    EXPECT_TRUE(recorder.Errors().empty());
}

// Queues an impossible texture ahead of a valid one in the same frame. The refusal must be logged
// and must not stop the commands behind it, nor count as a renderer error.
TEST_F(TextureTest, ATextureTheDriverRefusesIsLoggedAndLeftInvalidAndTheFrameGoesOn)
{
    // Wider than GL takes here: the driver refuses its storage.
    GLint largest = 0;
    gl.GetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    // Twice the driver's own limit is too wide on any driver, whereas a fixed width might be
    // accepted by some.
    const uint32_t wide = static_cast<uint32_t>(largest) * 2;
    HWTexture* refused = new HWTexture(wide, 1, PixelFormat::RGBA8, TextureType::TEXTURE_2D, 0, "too wide");
    const ResourceHandle refusedHandle = Textures().Add(refused, "too wide");
    HWTexture* fine = new HWTexture(2, 1, PixelFormat::RGBA8, TextureType::TEXTURE_2D, 0);
    const ResourceHandle fineHandle = Textures().Add(fine, "fine");
    // Four bytes for each texel of the single row, so the update itself has a matching size and
    // the width is the only thing to refuse.
    const std::vector<uint8_t> white(static_cast<size_t>(wide) * 4, 255);
    const uint8_t pixels[8] = {255, 0, 0, 255, 0, 255, 0, 255};
    // Both wait for the next frame, the refused one first.
    ASSERT_TRUE(mRenderer->UpdateTexture(refused, static_cast<uint32_t>(white.size()), white.data()));
    ASSERT_TRUE(mRenderer->UpdateTexture(fine, sizeof(pixels), pixels));
    ASSERT_TRUE(mRenderer->BeginFrame());
    DrawTexture(fineHandle, mFull);
    EXPECT_EQ(Pixel(8, 8), Rgba(255, 0, 0, 255));
    EXPECT_EQ(Pixel(56, 8), Rgba(0, 255, 0, 255));
    mRenderer->EndFrame();
    EXPECT_TRUE(mRenderer->mErrors.empty()) << mRenderer->mErrors.front();
    EXPECT_TRUE(Logged("The texture too wide (" + std::to_string(wide) + "x1) could not be created"));
    // 0 is GL's name for no texture, so the object holds nothing that could be bound by mistake.
    EXPECT_EQ(refused->GetGLId(), 0u);
    // The next frames run as usual.
    ASSERT_TRUE(mRenderer->BeginFrame());
    // Drawing with the refused texture is allowed: its handle is still registered, and the draw
    // must raise no error.
    DrawTexture(refusedHandle, mFull);
    mRenderer->EndFrame();
    ASSERT_TRUE(mRenderer->BeginFrame());
    mRenderer->EndFrame();
    EXPECT_TRUE(mRenderer->mErrors.empty());
}
} // namespace
