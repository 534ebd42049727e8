// The GL state cache, clears, blending, targets and draws on Mesa, checked by
// read-back and by the calls the recorder saw.
#include "rendertest.h"

#include "glrecorder.h"

#include "mathlib/matrix4.h"
#include "systemlib/hashedstring.h"

namespace
{
using rendertest::Rgba;

// Shared ground for the tests below: two effects, one vertex layout and one full-screen quad, made
// anew for each test. A test brackets its drawing with Begin and EndFrame and reads pixels back
// with Pixel. Where it creates its GLRecorder matters: before Begin the calls of the frame's start
// are recorded too, after Begin just those the test itself causes.
class GLRendererTest : public RendererTest
{
protected:
    void SetUp() override
    {
        RendererTest::SetUp();
        // The effect files have to exist before the two Load calls. Load only queues the effects;
        // the first BeginFrame builds them, so an effect has no attribute mask to look at until
        // Begin has run.
        MakeProjectEffects();
        mColour = mRenderer->GetEffectManager()->Load("shaders/colour.vsh");
        mTextured = mRenderer->GetEffectManager()->Load("shaders/textured.vsh");
        mLayout = MakeLayout();
        mFull = MakeQuad(-1, -1, 1, 1);
    }
    // Starts a frame with the identity for matrixpvw.
    void Begin()
    {
        ASSERT_TRUE(mRenderer->BeginFrame());
        // With the identity, vertex positions are clip coordinates as they stand, so a quad from
        // -1 to 1 covers the whole viewport whatever its size.
        mRenderer->PushShaderConstantMatrix(StringHash("matrixpvw"), Matrix4::sIdentity);
    }
    // A full-screen quad of one colour with the flat-colour effect.
    void DrawColour(uint32_t rgba)
    {
        // The colour travels in the vertices, hence a new buffer for each call, given back once
        // the draw is issued. No blend mode is set here: the draw uses whichever the caller or the
        // frame's start left in force.
        const ResourceHandle quad = MakeQuad(-1, -1, 1, 1, rgba);
        Use(mColour, mLayout, quad);
        mRenderer->Draw(0, PRIMITIVE_TRIANGLES);
        mRenderer->GetVertexBufferManager()->Unload(quad);
    }
    ResourceHandle mColour = INVALID_RESOURCE_HANDLE, mTextured = INVALID_RESOURCE_HANDLE;
    ResourceHandle mLayout = INVALID_RESOURCE_HANDLE, mFull = INVALID_RESOURCE_HANDLE;
};

TEST_F(GLRendererTest, StartUpLogsTheGLStringsExtensionsAndLimitsWithoutAnError)
{
    const std::string log = Log();
    EXPECT_NE(log.find("GLInfo\n~~~~~~\nGL_VENDOR: "), std::string::npos);
    // llvmpipe is Mesa's software rasterizer. Requiring it ties the exact pixel values expected
    // below to one known implementation rather than to the machine's graphics card.
    EXPECT_NE(log.find("GL_RENDERER: llvmpipe"), std::string::npos);
    EXPECT_NE(log.find("GL_VERSION: OpenGL ES"), std::string::npos);
    EXPECT_NE(log.find("OpenGL extensions ("), std::string::npos);
    // The newlines on both sides make this match a whole line, so a longer extension name that
    // merely contains this one does not pass.
    EXPECT_NE(log.find("\nGL_EXT_texture_compression_dxt1\n"), std::string::npos);
    EXPECT_NE(log.find("GL_MAX_VIEWPORT_DIMS = "), std::string::npos);
    EXPECT_NE(log.find(" compressed texture formats"), std::string::npos);
    EXPECT_EQ(log.find("GLError"), std::string::npos);
    EXPECT_EQ(log.find("not supported"), std::string::npos);
    EXPECT_GE(mRenderer->GetMaxTextureSize(), 2048);
}

TEST_F(GLRendererTest, EveryEntryPointOfTheTableIsAGLES2Function)
{
    const std::set<std::string>& core = GLRecorder::CoreFunctions();
    // Stops the test when the set is too small; otherwise a header that could not be read would
    // show up as one misleading failure per table entry.
    ASSERT_GT(core.size(), 100u) << "the GL ES 2.0 header was read";
    for (size_t i = 0; i < kGLFunctionCount; ++i)
        EXPECT_TRUE(core.count(kGLFunctions[i].mName)) << kGLFunctions[i].mName << " is not GL ES 2.0";
}

TEST_F(GLRendererTest, TheRecorderRefusesEnumsThatOnlyGLES3Defines)
{
    GLRecorder recorder;
    // The target is a valid ES 2.0 enum and the parameter name is not: one bad argument is enough
    // to refuse the call.
    gl.TexParameteri(GL_TEXTURE_2D, 0x813D /* GL_TEXTURE_MAX_LEVEL */, 0);
    GLint version = 0;
    gl.GetIntegerv(0x821B /* GL_MAJOR_VERSION */, &version);
    gl.TexImage2D(GL_TEXTURE_2D, 0, 0x8229 /* GL_R8 */, 1, 1, 0, 0x1903 /* GL_RED */, GL_UNSIGNED_BYTE, nullptr);
    // One entry per refused call is expected, so the three calls above give 3.
    EXPECT_EQ(recorder.Refused().size(), 3u);
    EXPECT_TRUE(recorder.Calls().empty()) << "refused calls never reach GL";
    // The variable keeps its initial 0 because the query was never forwarded, so nothing wrote to
    // it.
    EXPECT_EQ(version, 0);
}

TEST_F(GLRendererTest, AClearFillsTheBackBufferWithTheClearColour)
{
    // Created before Begin, so errors raised while the frame starts are caught as well.
    GLRecorder recorder;
    Begin();
    mRenderer->SetClearColour(PackedColour(10, 20, 30, 255));
    mRenderer->Clear();
    // Two opposite corners are read, to show that the clear reaches the whole back buffer.
    EXPECT_EQ(Pixel(0, 0), Rgba(10, 20, 30, 255));
    EXPECT_EQ(Pixel(63, 63), Rgba(10, 20, 30, 255));
    mRenderer->EndFrame();
    EXPECT_TRUE(recorder.Errors().empty());
    EXPECT_TRUE(recorder.Refused().empty());
}

TEST_F(GLRendererTest, EachBlendModeCombinesTheQuadWithTheBackBuffer)
{
    // One draw of a source colour over green (0, 255, 0, 255). For mode 4 with opaque red the
    // factors are 1 - 1 = 0 for the quad and 1 for the back buffer, so green stays. For mode 5 the
    // quad is taken from the back buffer: red 0 - 255 clamps to 0, green 255 - 0 stays 255, alpha
    // 255 - 255 gives 0.
    struct Case
    {
        uint32_t mode;
        uint32_t source;
        uint32_t expected;
    };
    // Over opaque green; channel values of 0 and 255 keep every result exact.
    const Case cases[] = {
        {0, Rgba(255, 0, 0, 0), Rgba(255, 0, 0, 0)},       // off: the quad as it is
        {1, Rgba(255, 0, 0, 255), Rgba(255, 0, 0, 255)},   // alpha
        {1, Rgba(255, 0, 0, 0), Rgba(0, 255, 0, 255)},     // transparent alpha leaves green
        {2, Rgba(255, 0, 0, 255), Rgba(255, 255, 0, 255)}, // additive
        {3, Rgba(255, 0, 0, 0), Rgba(255, 255, 0, 255)},   // premultiplied, alpha 0: added
        {3, Rgba(255, 0, 0, 255), Rgba(255, 0, 0, 255)},   // premultiplied, opaque
        {4, Rgba(255, 0, 0, 255), Rgba(0, 255, 0, 255)},   // (1 - src alpha, src alpha)
        {5, Rgba(255, 0, 0, 255), Rgba(0, 255, 0, 0)},     // reverse subtract: back buffer minus quad
        {6, Rgba(255, 255, 0, 255), Rgba(0, 255, 0, 255)}, // multiply
        {7, Rgba(255, 255, 0, 255), Rgba(0, 255, 0, 0)},   // multiply, alpha (1 - dst alpha)
    };
    // Lives outside the loops, so the error checks at the end cover every mode and the changes
    // between them.
    GLRecorder recorder;
    for (const Case& c : cases)
    {
        Begin();
        mRenderer->SetClearColour(PackedColour(0, 255, 0, 255));
        // Blending reads what is already in the buffer, so green is laid down again for each case;
        // otherwise one mode's result would be the next one's background.
        mRenderer->Clear();
        mRenderer->SetBlendMode(c.mode);
        DrawColour(c.source);
        EXPECT_EQ(rendertest::Hex(Pixel(32, 32)), rendertest::Hex(c.expected)) << "blend mode " << c.mode;
        mRenderer->EndFrame();
    }
    // After a frame that ended subtracting, the next one adds in its default mode 3.
    for (uint32_t mode : {5u, 3u})
    {
        Begin();
        mRenderer->SetClearColour(PackedColour(0, 255, 0, 255));
        mRenderer->Clear();
        // The second frame sets no mode on purpose: what it draws with must come from the frame's
        // start.
        if (mode == 5)
            mRenderer->SetBlendMode(5);
        // Red with alpha 0 tells the two modes apart. Mode 3 gives (255, 255, 0, 255); a subtract
        // equation left over from the frame before would clamp red to 0 and leave plain green.
        DrawColour(Rgba(255, 0, 0, 0));
        mRenderer->EndFrame();
    }
    EXPECT_EQ(rendertest::Hex(Pixel(32, 32)), rendertest::Hex(Rgba(255, 255, 0, 255)));
    EXPECT_TRUE(recorder.Errors().empty());
    EXPECT_TRUE(recorder.Refused().empty());
}

TEST_F(GLRendererTest, BlendModeChangesSendOnlyWhatChanged)
{
    Begin();
    // Created after Begin, so the state calls of the frame's start do not count.
    GLRecorder recorder;
    mRenderer->SetBlendMode(3);
    EXPECT_TRUE(recorder.Calls().empty()) << "the frame starts in mode 3";
    mRenderer->SetBlendMode(2);
    mRenderer->SetBlendMode(2);
    // The whole list is compared, which checks the order and also that the repeated
    // SetBlendMode(2) sent nothing. 0x8006 is GL_FUNC_ADD and both factors are GL_ONE. Blend
    // changes go out from SetBlendMode itself, with no ApplyState or draw needed.
    EXPECT_EQ(recorder.Calls(), (std::vector<std::string>{"glBlendEquation(0x8006)", "glBlendFunc(0x1, 0x1)"}));
    recorder.Clear();
    mRenderer->SetBlendMode(0);
    EXPECT_EQ(recorder.Calls(), (std::vector<std::string>{"glDisable(0xbe2)"}));
    recorder.Clear();
    // Mode 2 was in force before blending went off, yet equation and factors are expected again
    // along with the enable: leaving mode 0 sends the full set.
    mRenderer->SetBlendMode(2);
    EXPECT_EQ(recorder.Calls(),
              (std::vector<std::string>{"glEnable(0xbe2)", "glBlendEquation(0x8006)", "glBlendFunc(0x1, 0x1)"}));
    mRenderer->EndFrame();
}

TEST_F(GLRendererTest, DepthAndStencilSpecialValuesAndTheStateAClearForces)
{
    Begin();
    GLRecorder recorder;
    mRenderer->SetDepthTest(8);
    // ApplyState sends the depth and stencil state. The stencil calls expected below come although
    // this test has set no stencil function yet.
    mRenderer->ApplyState();
    EXPECT_TRUE(recorder.Made("glDisable(0xb71)")) << "function 8 turns the depth test off";
    EXPECT_TRUE(recorder.Made("glDepthFunc(0x207)")) << "and still sends ALWAYS";
    EXPECT_TRUE(recorder.Made("glDisable(0xb90)")) << "stencil function 8 turns the stencil test off";
    recorder.Clear();
    mRenderer->ApplyState();
    EXPECT_TRUE(recorder.Calls().empty()) << "nothing changed, nothing sent";
    mRenderer->SetDepthWriteEnabled(false);
    // glClear obeys the depth mask, so a clear has to turn depth writes on to reach the depth
    // buffer. That leaves GL different from the state asked for just above, and the next
    // ApplyState must put it right.
    mRenderer->Clear();
    // Drops the calls of the clear itself, so that what follows is ApplyState's work alone.
    recorder.Clear();
    mRenderer->ApplyState();
    EXPECT_TRUE(recorder.Made("glDepthMask(0)")) << "the clear turned depth writes on; off is sent again";
    // 0x1e00 is GL_KEEP and 0x1e02 is GL_INCR. Nothing here changed the stencil operation; it is
    // sent again because of the clear.
    EXPECT_TRUE(recorder.Made("glStencilOp(0x1e00, 0x1e00, 0x1e02)"));
    recorder.Clear();
    mRenderer->SetDepthTest(3);
    mRenderer->SetStencilFunc(7, 1, 0xFF);
    mRenderer->ApplyState();
    // Function n becomes 0x200 + n: 3 gives 0x203 (GL_LEQUAL) and 7 gives 0x207 (GL_ALWAYS).
    // Stencil comes first although the depth test was set first, so the order is that of
    // ApplyState and not of the setters.
    EXPECT_EQ(recorder.Calls(), (std::vector<std::string>{"glEnable(0xb90)", "glStencilFunc(0x207, 1, 255)",
                                                          "glEnable(0xb71)", "glDepthFunc(0x203)"}));
    mRenderer->EndFrame();
}

TEST_F(GLRendererTest, ASecondDrawWithTheSameStateSendsOnlyTheDraw)
{
    MakeFile("images/white.tex", "vtex.solid('rgba', 4, 4, (255, 255, 255, 255))");
    const ResourceHandle white = mRenderer->GetTextureManager()->Load("images/white.tex");
    Begin();
    // Run twice with the same values. The first run and draw bring GL to this state; in the
    // second, each setter must find nothing to change.
    auto state = [&] {
        Use(mTextured, mLayout, mFull);
        mRenderer->SetBlendMode(1);
        mRenderer->SetTexture(0, white);
        mRenderer->SetTextureAddressMode(0, 0);
        mRenderer->SetTextureFilter(0, 0, 0, 0);
        mRenderer->SetColourWriteEnabled(true);
        mRenderer->SetDepthWriteEnabled(false);
    };
    state();
    mRenderer->Draw(0, PRIMITIVE_TRIANGLES);
    GLRecorder recorder;
    state();
    mRenderer->Draw(0, PRIMITIVE_TRIANGLES);
    // Mode 0x4 is GL_TRIANGLES, and the 6 vertices are the two triangles of the quad.
    EXPECT_EQ(recorder.Calls(), (std::vector<std::string>{"glDrawArrays(0x4, 0, 6)"}));
    EXPECT_EQ(Pixel(5, 5), Rgba(255, 255, 255, 255));
    mRenderer->EndFrame();
}

TEST_F(GLRendererTest, SamplerStateStaysWithTheTextureWhereverItIsBound)
{
    MakeFile("images/white.tex", "vtex.solid('rgba', 4, 4, (255, 255, 255, 255))");
    const ResourceHandle white = mRenderer->GetTextureManager()->Load("images/white.tex");
    Begin();
    GLRecorder recorder;
    // In ES 2.0 wrap and filter settings belong to the texture object, not to the unit. The
    // texture is bound first because the address mode is applied to whatever the sampler holds.
    mRenderer->SetTexture(0, white);
    mRenderer->SetTextureAddressMode(0, 1);
    EXPECT_EQ(recorder.Count("glTexParameteri"), 0u) << "loaded textures already clamp";
    mRenderer->SetTextureAddressMode(0, 2);
    EXPECT_TRUE(recorder.Made("glTexParameteri(0xde1, 0x2802, 0x8370)")) << "mode 2 is mirrored repeat";
    // Puts clamp back, so the check on sampler 3 starts from a known setting of the texture.
    mRenderer->SetTextureAddressMode(0, 1);
    recorder.Clear();
    mRenderer->SetTexture(3, white);
    // Mode 3 here and mode 1 above both come out as clamp: no call is expected although the mode
    // numbers differ.
    mRenderer->SetTextureAddressMode(3, 3);
    EXPECT_EQ(recorder.Count("glTexParameteri"), 0u) << "clamp set through sampler 0 holds on sampler 3";
    // An unknown mode is logged and sends nothing, so the texture keeps its last setting. The
    // message shows the number twice because one argument stands for both directions.
    mRenderer->SetTextureAddressMode(3, 9);
    EXPECT_EQ(recorder.Count("glTexParameteri"), 0u);
    EXPECT_TRUE(Logged("Texture address modes 9, 9 are not known"));
    mRenderer->EndFrame();
    EXPECT_TRUE(recorder.Errors().empty());
}

TEST_F(GLRendererTest, MipFilteringIsUsedOnlyOnACompleteChain)
{
    // A chain of 8x8 to 2x2, and one that reaches 1x1.
    MakeFiles({{"images/short.tex", "vtex.texture('rgba', vtex.levels_from('rgba', vtex.chain_sizes(8, 8, 3), "
                                    "lambda m, x, y: (255, 255, 255, 255)))"},
               {"images/full.tex", "vtex.solid('rgba', 8, 8, (255, 255, 255, 255), 'full')"}});
    // Three levels, 8x8, 4x4 and 2x2. ES 2.0 cannot cap the chain, so a mipmap filter on a texture
    // whose levels stop before 1x1 makes it incomplete and it samples as black. Asking for mip
    // filtering must therefore fall back to plain LINEAR.
    const ResourceHandle shortChain = mRenderer->GetTextureManager()->Load("images/short.tex");
    const ResourceHandle full = mRenderer->GetTextureManager()->Load("images/full.tex");
    Begin();
    GLRecorder recorder;
    mRenderer->SetTexture(0, shortChain);
    mRenderer->SetTextureFilter(0, 1, 1, 2);
    EXPECT_EQ(recorder.Count("glTexParameteri"), 0u) << "already LINEAR: the chain is short";
    mRenderer->SetTexture(1, full);
    // Sets a filter without mips first, so the next call is a real change and has to be sent,
    // whatever filter the texture was loaded with.
    mRenderer->SetTextureFilter(1, 0, 0, 0);
    mRenderer->SetTextureFilter(1, 1, 1, 2);
    // 0x2801 is GL_TEXTURE_MIN_FILTER and 0x2703 is GL_LINEAR_MIPMAP_LINEAR.
    EXPECT_TRUE(recorder.Made("glTexParameteri(0xde1, 0x2801, 0x2703)"));
    mRenderer->EndFrame();
}

TEST_F(GLRendererTest, AnInvalidTextureHandleUnbindsTheSampler)
{
    MakeFile("images/red.tex", "vtex.solid('rgba', 4, 4, (255, 0, 0, 255))");
    const ResourceHandle red = mRenderer->GetTextureManager()->Load("images/red.tex");
    Begin();
    Use(mTextured, mLayout, mFull);
    // With blending off the pixel is exactly what the shader put out, so the second draw replaces
    // the red instead of mixing with it.
    mRenderer->SetBlendMode(0);
    mRenderer->SetTexture(0, red);
    mRenderer->Draw(0, PRIMITIVE_TRIANGLES);
    EXPECT_EQ(Pixel(8, 8), Rgba(255, 0, 0, 255));
    GLRecorder recorder;
    mRenderer->SetTexture(0, INVALID_RESOURCE_HANDLE);
    mRenderer->SetTextureFilter(0, 0, 0, 0); // nothing to filter: no call, no stop
    // The exact list proves both steps: one unbind from SetTexture and nothing from
    // SetTextureFilter.
    EXPECT_EQ(recorder.Calls(), (std::vector<std::string>{"glBindTexture(0xde1, 0)"}));
    mRenderer->Draw(0, PRIMITIVE_TRIANGLES);
    // An unbound unit samples as an incomplete texture: black, never the old red.
    EXPECT_EQ(Pixel(8, 8), Rgba(0, 0, 0, 255));
    mRenderer->EndFrame();
    EXPECT_TRUE(recorder.Errors().empty());
}

TEST_F(GLRendererTest, ARenderTargetDrawsIntoItsTextureAndAttachesItOnce)
{
    HWTexture* colour = new HWTexture(16, 8, PixelFormat::RGBA8, TextureType::TEXTURE_2D, 0);
    // Null data reserves storage without filling it; the contents come from drawing into the
    // target.
    ASSERT_TRUE(mRenderer->InitializeTexture(colour, 0, nullptr));
    const ResourceHandle texture = mRenderer->GetTextureManager()->Add(colour, "target");
    // One buffer serves both depth and stencil, which is why its id is passed twice to
    // CreateRenderTarget. 0xFFFFFFFF is the value that signals failure.
    const uint32_t depth = mRenderer->CreateRenderBuffer(RENDER_BUFFER_DEPTH | RENDER_BUFFER_STENCIL, 16, 8);
    ASSERT_NE(depth, 0xFFFFFFFFu);
    const ResourceHandle target = mRenderer->CreateRenderTarget(texture, depth, depth);
    GLRecorder recorder;
    // The first pass makes the attachments and the second must reuse them; the counts at the end
    // depend on both.
    for (int pass = 0; pass < 2; ++pass)
    {
        Begin();
        mRenderer->SetClearColour(PackedColour(0, 0, 255, 255));
        mRenderer->SetRenderTarget(target, 1);
        EXPECT_TRUE(recorder.Made("glViewport(0, 0, 16, 8)"));
        DrawColour(pass == 0 ? Rgba(255, 0, 0, 255) : Rgba(0, 255, 0, 255));
        // (15, 7) is the last texel of the 16 x 8 target. Pixel reads the framebuffer bound at the
        // time, so this has to come before ResetRenderTarget.
        EXPECT_EQ(Pixel(15, 7), pass == 0 ? Rgba(255, 0, 0, 255) : Rgba(0, 255, 0, 255));
        mRenderer->ResetRenderTarget();
        EXPECT_EQ(mRenderer->GetActiveFrameBuffer(), 0u);
        mRenderer->EndFrame();
    }
    // A frame that ends inside the target does not leave the next one drawing there.
    Begin();
    // There is deliberately no ResetRenderTarget before EndFrame here.
    mRenderer->SetRenderTarget(target, 0);
    mRenderer->EndFrame();
    Begin();
    mRenderer->SetClearColour(PackedColour(1, 2, 3, 255));
    mRenderer->Clear();
    // (40, 40) lies outside the 16 x 8 target, so this colour can only have been read from the
    // back buffer.
    EXPECT_EQ(Pixel(40, 40), Rgba(1, 2, 3, 255));
    mRenderer->EndFrame();
    // The target was set in three frames, yet its texture is attached just once.
    EXPECT_EQ(recorder.Count("glFramebufferTexture2D"), 1u);
    EXPECT_EQ(recorder.Count("glFramebufferRenderbuffer"), 2u) << "depth and stencil, once each";
    EXPECT_FALSE(Logged("framebuffer not complete"));
    EXPECT_TRUE(recorder.Errors().empty());
    // The target goes first, then the renderbuffer it was made with.
    mRenderer->ReleaseRenderTarget(target);
    mRenderer->DeleteRenderBuffer(depth);
}

TEST_F(GLRendererTest, AttributeArraysFollowTheLayoutAndWhatTheEffectReads)
{
    const VertexDescription* layout = mRenderer->GetVertexDescriptionManager()->GetResource(mLayout);
    // Position takes 12 bytes, TEXCOORD0 takes 8 and the packed colour 4, which gives offsets 0,
    // 12 and 20 and a stride of 24.
    EXPECT_EQ(layout->GetStride(), 24u);
    ASSERT_EQ(layout->GetElements().size(), 3u);
    EXPECT_EQ(layout->GetElements()[1].mOffset, 12u);
    EXPECT_EQ(layout->GetElements()[2].mOffset, 20u);
    Begin(); // builds the effects queued at load
    HWEffect* colour = mRenderer->GetEffectManager()->GetResource(mColour);
    HWEffect* textured = mRenderer->GetEffectManager()->GetResource(mTextured);
    // One bit for each semantic the built effect reads. The mask decides which of the layout's
    // three arrays are set up for a draw.
    EXPECT_EQ(colour->GetAttributeMask(), 1u << SEMANTIC_POSITION | 1u << SEMANTIC_DIFFUSE);
    EXPECT_EQ(textured->GetAttributeMask(),
              1u << SEMANTIC_POSITION | 1u << SEMANTIC_TEXCOORD0 | 1u << SEMANTIC_DIFFUSE);

    GLRecorder recorder;
    Use(mColour, mLayout, mFull);
    mRenderer->Draw(0, PRIMITIVE_TRIANGLES);
    EXPECT_FALSE(recorder.Made("glEnableVertexAttribArray(1)")) << "the colour effect reads no TEXCOORD0";
    // Two pointers, for position and colour; the third element of the layout is skipped.
    EXPECT_EQ(recorder.CallsOf("glVertexAttribPointer").size(), 2u);
    recorder.Clear();
    // The same buffer and layout with an effect that reads more: the array the
    // first effect left off is enabled, so the texture is sampled across the quad.
    MakeFile("images/halves.tex", "vtex.texture('rgba', vtex.levels_from('rgba', [(2, 1)], lambda m, x, y: "
                                  "(255 * (1 - x), 0, 255 * x, 255)))");
    // Two texels side by side: x = 0 gives red and x = 1 gives blue. Were the texture coordinates
    // not fed from the buffer, both pixels read below would sample the same place.
    mRenderer->SetTexture(0, mRenderer->GetTextureManager()->Load("images/halves.tex"));
    mRenderer->SetTextureFilter(0, 0, 0, 0);
    // Buffer and layout are the same handles as before and only the effect differs, so the
    // renderer must not take unchanged buffers to mean unchanged arrays.
    Use(mTextured, mLayout, mFull);
    mRenderer->Draw(0, PRIMITIVE_TRIANGLES);
    EXPECT_TRUE(recorder.Made("glEnableVertexAttribArray(1)"));
    EXPECT_EQ(Pixel(2, 30), Rgba(255, 0, 0, 255));
    EXPECT_EQ(Pixel(60, 30), Rgba(0, 0, 255, 255));
    mRenderer->EndFrame();
    EXPECT_TRUE(recorder.Errors().empty());
}

TEST_F(GLRendererTest, ADrawWithoutABuiltEffectOrABufferDrawsNothing)
{
    Begin();
    GLRecorder recorder;
    // Three draws that must be dropped, counted together below: no effect, no buffer, and a range
    // too long.
    Use(INVALID_RESOURCE_HANDLE, mLayout, mFull);
    mRenderer->Draw(0, PRIMITIVE_TRIANGLES);
    Use(mColour, mLayout, INVALID_RESOURCE_HANDLE);
    mRenderer->Draw(0, PRIMITIVE_TRIANGLES);
    Use(mColour, mLayout, mFull);
    // The quad has 6 vertices, and 4 + 3 = 7 runs one past the end.
    mRenderer->DrawRangeWithWorldMatrix(Matrix4::sIdentity, 4, 3, PRIMITIVE_TRIANGLES);
    EXPECT_EQ(recorder.Count("glDrawArrays"), 0u) << "a range past the buffer's end is refused";
    // 3 + 3 = 6 ends exactly at the last vertex, so the range is accepted and draws the quad's
    // second triangle.
    mRenderer->DrawRangeWithWorldMatrix(Matrix4::sIdentity, 3, 3, PRIMITIVE_TRIANGLES);
    EXPECT_TRUE(recorder.Made("glDrawArrays(0x4, 3, 3)"));
    mRenderer->EndFrame();
}
} // namespace
