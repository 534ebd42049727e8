// Resource creation at once or deferred, and release one frame after the last unload.
#include "rendertest.h"

#include "glrecorder.h"

namespace
{
class ResourcesTest : public RendererTest
{
protected:
    void SetUp() override
    {
        // Must come first: it creates the data folder that MakeFile writes into and the renderer
        // that the tests load through.
        RendererTest::SetUp();
        MakeFile("images/red.tex", "vtex.solid('rgba', 4, 4, (255, 0, 0, 255))");
    }
    TextureManager& Textures() { return *mRenderer->GetTextureManager(); }
};

TEST_F(ResourcesTest, AReleasedTextureLivesUntilTheEndOfTheFrameAfterNext)
{
    GLRecorder recorder;
    const ResourceHandle red = Textures().Load("images/red.tex");
    ASSERT_NE(red, INVALID_RESOURCE_HANDLE);
    ASSERT_TRUE(mRenderer->BeginFrame());
    // Released inside the first frame. The name is gone at once, but the handle outlasts this
    // frame's end and is destroyed at the end of the second.
    Textures().Unload(red);
    EXPECT_EQ(Textures().Find("images/red.tex"), INVALID_RESOURCE_HANDLE) << "the name goes at once";
    mRenderer->EndFrame();
    EXPECT_TRUE(Textures().IsValid(red)) << "still there after the frame it was released in";
    EXPECT_EQ(recorder.Count("glDeleteTextures"), 0u);
    ASSERT_TRUE(mRenderer->BeginFrame());
    // Using the handle one frame after its release must still be valid, which is what the delay
    // provides.
    mRenderer->SetTexture(0, red);
    mRenderer->EndFrame();
    EXPECT_FALSE(Textures().IsValid(red));
    EXPECT_EQ(recorder.Count("glDeleteTextures"), 1u);
    // The streamed message is evaluated only when the check fails, so Errors()[0] is not read from
    // an empty list.
    EXPECT_TRUE(recorder.Errors().empty()) << recorder.Errors()[0];
}

TEST_F(ResourcesTest, AHandleReleasedTwiceIsDestroyedOnce)
{
    const ResourceHandle red = Textures().Load("images/red.tex");
    Textures().Unload(red);
    Textures().Unload(red);
    EXPECT_TRUE(Textures().IsPendingRelease(red));
    mRenderer->EndFrame();
    // Released again in the next frame: still one destruction, no double free.
    Textures().Unload(red);
    mRenderer->EndFrame();
    EXPECT_FALSE(Textures().IsValid(red));
    // One more frame end, to give a wrongly kept second release the chance to free the handle
    // again before it is reused.
    mRenderer->EndFrame();
    const ResourceHandle again = Textures().Load("images/red.tex");
    EXPECT_EQ(again, red) << "the freed handle is reused once";
    EXPECT_TRUE(Textures().IsValid(again));
}

TEST_F(ResourcesTest, ReleaseAllDestroysAtOnceButRenderTargetsWaitForTheFrameEnd)
{
    const ResourceHandle red = Textures().Load("images/red.tex");
    const ResourceHandle target = mRenderer->CreateRenderTarget(red, 0xFFFFFFFFu, 0xFFFFFFFFu);
    mRenderer->ReleaseRenderTarget(target);
    Textures().Unload(red);
    mRenderer->ReleaseAll();
    EXPECT_FALSE(Textures().IsValid(red));
    EXPECT_TRUE(mRenderer->GetRenderTargetManager()->IsValid(target));
    EXPECT_TRUE(Logged("ReleaseAll\n") && Logged("ReleaseAll Finished\n"));
    mRenderer->EndFrame();
    // ReleaseAll left the target pending, so it goes through the ordinary delay of frame ends
    // while its texture is already gone.
    mRenderer->EndFrame();
    EXPECT_FALSE(mRenderer->GetRenderTargetManager()->IsValid(target));
}

TEST_F(ResourcesTest, BuffersMadeOutsideAFrameAreFilledAtTheNextFrameBeginBeforeItsFirstDraw)
{
    MakeProjectEffects();
    GLRecorder recorder;
    // Set-up ended its frame, so this runs outside one and the upload is queued. The effect's link
    // is queued too, which makes the two commands counted below.
    const ResourceHandle quad = MakeQuad(-1, -1, 1, 1, 0xFF0000FFu);
    const ResourceHandle effect = mRenderer->GetEffectManager()->Load("shaders/colour.vsh");
    ASSERT_NE(effect, INVALID_RESOURCE_HANDLE);
    EXPECT_EQ(recorder.Count("glBufferData"), 0u) << "queued, not uploaded";
    EXPECT_EQ(recorder.Count("glLinkProgram"), 0u);
    EXPECT_EQ(mRenderer->GetRenderBuffer().GetNumQueued(), 2u);
    const ResourceHandle layout = MakeLayout();
    // The quad is already in clip space, so the identity leaves its corners covering the whole
    // viewport.
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    ASSERT_TRUE(mRenderer->BeginFrame());
    mRenderer->PushShaderConstantByName(StringHash("matrixpvw"), 16, identity);
    Use(effect, layout, quad);
    mRenderer->Draw(0, PRIMITIVE_TRIANGLES);
    // Made inside the frame: uploaded at once.
    const size_t uploadsBefore = recorder.Count("glBufferData");
    MakeQuad(-1, -1, 0, 0);
    EXPECT_EQ(recorder.Count("glBufferData"), uploadsBefore + 1);
    mRenderer->EndFrame();

    const std::vector<std::string>& calls = recorder.Calls();
    // Index of the first recorded call that starts with the name, or the number of calls if there
    // is none. A missing upload or link therefore fails the comparisons below, since no index is
    // greater than that.
    auto first = [&](const std::string& name) {
        for (size_t i = 0; i < calls.size(); ++i)
            if (calls[i].compare(0, name.size(), name) == 0)
                return i;
        return calls.size();
    };
    EXPECT_LT(first("glBufferData"), first("glDrawArrays"));
    EXPECT_LT(first("glLinkProgram"), first("glDrawArrays"));
    // The quad's colour 0xFF0000FF is red 255, green 0, blue 0, alpha 255. Reading it back shows
    // that the queued data and program were really in place for the draw.
    EXPECT_EQ(Pixel(10, 10), rendertest::Rgba(255, 0, 0, 255));
    EXPECT_TRUE(recorder.Errors().empty());
}

TEST_F(ResourcesTest, AQueuedBufferWhoseBufferWasDestroyedIsNeverFilled)
{
    GLRecorder recorder;
    const ResourceHandle quad = MakeQuad(-1, -1, 1, 1);
    mRenderer->GetVertexBufferManager()->Unload(quad);
    // Destroys the buffer at once instead of at a later frame end, while its fill command is still
    // in the queue.
    mRenderer->ReleaseAll();
    // The handle is free; a new buffer may take it before the queue runs.
    const ResourceHandle reused = mRenderer->GetVertexBufferManager()->Add(new VertexBuffer(BUFFER_STATIC, 600, 24));
    // The test depends on this reuse: a leftover command that looked up its target by handle would
    // now find the new buffer and fill it with the old quad. The new one is added without data, so
    // the expected number of uploads is zero.
    EXPECT_EQ(reused, quad);
    ASSERT_TRUE(mRenderer->BeginFrame());
    mRenderer->EndFrame();
    EXPECT_EQ(recorder.Count("glBufferData"), 0u);
}

TEST_F(ResourcesTest, RemovingAnEndFrameCallbackNeedsItsObjectAndFunction)
{
    static int calls;
    // The counter is static so that the lambda needs no capture; it is reset here because its
    // value would survive a repeated run of the test.
    calls = 0;
    auto count = [](void*) { ++calls; };
    auto other = [](void*) {};
    int object = 0;
    mRenderer->AddEndFrameCallback(&object, count);
    // The object matches but the function does not, so the callback must stay and run once.
    mRenderer->RemoveEndFrameCallback(&object, other);
    mRenderer->EndFrame();
    EXPECT_EQ(calls, 1);
    mRenderer->RemoveEndFrameCallback(&object, count);
    mRenderer->EndFrame();
    EXPECT_EQ(calls, 1);
}

TEST_F(ResourcesTest, LoadingABufferByNameIsRefused)
{
    EXPECT_EQ(mRenderer->GetVertexBufferManager()->Load("quad"), INVALID_RESOURCE_HANDLE);
    EXPECT_EQ(mRenderer->GetIndexBufferManager()->Load("quad"), INVALID_RESOURCE_HANDLE);
    EXPECT_TRUE(Logged("Break at: renderlib/VertexBufferManager(20)"));
}

TEST_F(ResourcesTest, AVertexBufferTakesCountTimesStrideBytesWithItsUsage)
{
    // Inside a frame the buffer is created at once, so its GL name and storage can be queried
    // straight away; outside one it would still be queued.
    ASSERT_TRUE(mRenderer->BeginFrame());
    const uint8_t bytes[144] = {};
    const ResourceHandle stream = mRenderer->CreateVertexBuffer(BUFFER_STREAM, 6, 24, bytes);
    VertexBuffer* vb = mRenderer->GetVertexBufferManager()->GetResource(stream);
    GLint size = 0, usage = 0;
    // The queries below read whichever buffer is bound to the target, so this one has to be bound
    // first. The expected size is 6 vertices times 24 bytes, 144.
    gl.BindBuffer(GL_ARRAY_BUFFER, vb->GetGLId());
    gl.GetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
    gl.GetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_USAGE, &usage);
    EXPECT_EQ(size, 144);
    EXPECT_EQ(usage, GL_STREAM_DRAW);
    mRenderer->EndFrame();
}
} // namespace
