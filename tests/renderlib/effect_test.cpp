// Effect files compiled and linked on Mesa, and the uploads of their parameters.
#include "rendertest.h"

#include "glrecorder.h"

#include "mathlib/matrix4.h"
#include "systemlib/hashedstring.h"

namespace
{
using rendertest::Rgba;

// Three samplers summed: element j of the array samples unit j.
const char* kSumVertex = R"(#version 100
attribute vec3 POSITION;
attribute vec2 TEXCOORD0;
varying vec2 vUV;
void main() { vUV = TEXCOORD0; gl_Position = vec4(POSITION, 1.0); }
)";
const char* kSumPixel = R"(#version 100
precision mediump float;
uniform sampler2D SAMPLER[3];
varying vec2 vUV;
void main() { gl_FragColor = texture2D(SAMPLER[0], vUV) + texture2D(SAMPLER[1], vUV) + texture2D(SAMPLER[2], vUV); }
)";
// Declares more than it reads: SAMPLER[1] and unused are dropped by the compiler;
// glow is a vec4 that a test feeds with too few floats.
const char* kSparsePixel = R"(#version 100
precision mediump float;
uniform sampler2D SAMPLER[2];
uniform vec4 unused;
uniform vec4 glow;
varying vec2 vUV;
void main() { gl_FragColor = texture2D(SAMPLER[0], vUV) + glow; }
)";

// Makes the Python expression that builds an effect file. The sources go into triple single
// quotes, so they must not contain such quotes, and Python would interpret a backslash in them. As
// the result is an expression, the tests can put it in brackets and cut or patch the bytes it
// yields.
std::string EffectPython(const char* name, const char* vertex, const char* pixel)
{
    return std::string("effectfile.effect('") + name + "', '''" + vertex + "''', '''" + pixel + "''')";
}

class EffectTest : public RendererTest
{
protected:
    void SetUp() override
    {
        RendererTest::SetUp();
        MakeProjectEffects();
        mLayout = MakeLayout();
        // Covers the whole of clip space, so with identity matrices each draw reaches every pixel.
        mFull = MakeQuad(-1, -1, 1, 1);
    }
    EffectManager& Effects() { return *mRenderer->GetEffectManager(); }
    TextureManager& Textures() { return *mRenderer->GetTextureManager(); }
    // Counts calls whose name starts with glUniform, so samplers, vectors and matrices all count.
    // Queries such as glGetUniformLocation start differently and do not.
    size_t Uploads(const GLRecorder& recorder) const
    {
        size_t n = 0;
        for (const std::string& call : recorder.Calls())
            if (call.compare(0, 9, "glUniform") == 0)
                ++n;
        return n;
    }
    ResourceHandle mLayout = INVALID_RESOURCE_HANDLE, mFull = INVALID_RESOURCE_HANDLE;
};

TEST_F(EffectTest, EveryEffectTheProjectShipsBuildsOnMesa)
{
    const std::filesystem::path shipped = std::filesystem::path(WL_DATA_DIR) / "shaders";
    ASSERT_TRUE(std::filesystem::exists(shipped)) << "the build writes data/shaders";
    size_t count = 0;
    // Effects loaded inside a frame are built at once, so IsUsable can be checked straight after
    // Load.
    ASSERT_TRUE(mRenderer->BeginFrame());
    for (const auto& entry : std::filesystem::directory_iterator(shipped))
    {
        if (entry.path().extension() != ".vsh")
            continue;
        const std::string name = "shipped/" + entry.path().filename().string();
        // The shipped file is copied into the test's own data folder, because Load takes names
        // relative to that.
        WriteData(name, TempFolder::Read(entry.path().string()));
        const ResourceHandle effect = Effects().Load(name);
        ASSERT_NE(effect, INVALID_RESOURCE_HANDLE) << name;
        EXPECT_TRUE(Effects().GetResource(effect)->IsUsable()) << name;
        ++count;
    }
    mRenderer->EndFrame();
    // Without this, a folder holding no .vsh file would let the loop pass without testing
    // anything.
    EXPECT_GE(count, 2u);
    // This index is what the log shows for a declared uniform that the GL compiler dropped, so its
    // absence means that each listed parameter is in use.
    EXPECT_FALSE(Logged("0xFFFFFFFF")) << "the shipped effects list only the uniforms they read:\n" << Log();
}

TEST_F(EffectTest, AVariantFileKeepsOnlyTheCodeOfItsDefinesAndTheCompilersOwnConditions)
{
    const std::string src = mFolder / "variants", out = mFolder / "variants_out";
    // The script's exit status carries the result: a failed assert or an uncaught exception makes
    // it other than 0. Both effects share a.vert and a.frag. Without defines the #else branch is
    // left and only u_y is listed; with WITH_X but not WITH_Y the nested #ifndef stays and gives
    // u_x and u_z. The precision condition must survive because only the GL compiler can decide
    // it. The bad c.effect is written after the first build, so it cannot disturb the earlier
    // checks.
    ASSERT_EQ(rendertest::Python("import os\n"
                                 "src, out = '" +
                                 src + "', '" + out +
                                 "'\n"
                                 "os.makedirs(src)\n"
                                 "open(src + '/a.vert', 'w').write('#version 100\\nattribute vec3 POSITION;\\n"
                                 "void main() { gl_Position = vec4(POSITION, 1.0); }\\n')\n"
                                 "open(src + '/a.frag', 'w').write('#version 100\\n#ifdef GL_FRAGMENT_PRECISION_HIGH\\n"
                                 "precision highp float;\\n#else\\nprecision mediump float;\\n#endif\\n"
                                 "#ifdef WITH_X\\nuniform float u_x;\\n#ifndef WITH_Y\\nuniform float u_z;\\n"
                                 "#endif\\n#else\\nuniform float u_y;\\n#endif\\n"
                                 "void main() { gl_FragColor = vec4(0.0); }\\n')\n"
                                 "open(src + '/b.effect', 'w').write('# x only\\nvertex a.vert\\npixel a.frag\\n"
                                 "define WITH_X\\n')\n"
                                 "effectfile.build(src, out)\n"
                                 "a = effectfile.read(open(out + '/a.vsh', 'rb').read())\n"
                                 "b = effectfile.read(open(out + '/b.vsh', 'rb').read())\n"
                                 "assert [p[0] for p in a['parameters']] == ['u_y'], a['parameters']\n"
                                 "assert [p[0] for p in b['parameters']] == ['u_x', 'u_z'], b['parameters']\n"
                                 "assert 'GL_FRAGMENT_PRECISION_HIGH' in b['pixel'][1] and '#else' in b['pixel'][1]\n"
                                 "assert 'WITH_' not in b['pixel'][1] and b['pixel'][0] == 'a.frag'\n"
                                 "open(src + '/c.effect', 'w').write('vertex a.vert\\nshade a.frag\\n')\n"
                                 "try:\n    effectfile.build(src, out)\nexcept ValueError:\n    pass\n"
                                 "else:\n    raise SystemExit('a bad directive was taken')\n"),
              0);
}

TEST_F(EffectTest,
       ATwoStageEffectWithTheAutomaticMatricesAndASamplerArrayDrawsWhereTheWorldMatrixSaysAndUploadsOnlyChanges)
{
    MakeFile("images/green.tex", "vtex.solid('rgba', 2, 2, (0, 255, 0, 255))");
    const ResourceHandle green = Textures().Load("images/green.tex");
    // Created before the effect is loaded, so that it also sees the sampler uniform set at link.
    GLRecorder recorder;
    ASSERT_TRUE(mRenderer->BeginFrame());
    const ResourceHandle textured = Effects().Load("shaders/textured.vsh");
    ASSERT_NE(textured, INVALID_RESOURCE_HANDLE);
    HWEffect* effect = Effects().GetResource(textured);
    EXPECT_EQ(effect->GetEffectName(), "textured");
    EXPECT_EQ(recorder.CallsOf("glUniform1i").size(), 1u) << "SAMPLER[0] is fixed to unit 0 at link";
    mRenderer->SetClearColour(PackedColour(0, 0, 0, 255));
    mRenderer->Clear();
    // Clip space -1 to 0 on both axes is the lower left quarter, pixels 0 to 31 each way. Moving
    // it by 1 in x puts it over pixels 32 to 63 of the lower half, so (48, 16) turns green and
    // (16, 16) keeps the clear colour.
    const ResourceHandle quarter = MakeQuad(-1, -1, 0, 0);
    Use(textured, mLayout, quarter);
    mRenderer->SetBlendMode(0);
    mRenderer->SetTexture(0, green);
    // Forgets the upload made at link, so that the counts below are those of the draws alone.
    recorder.Clear();
    // The quarter quad at the bottom left, moved right by half the screen.
    Matrix4 world;
    Matrix4::Translation(&world, 1.0f, 0.0f, 0.0f);
    mRenderer->DrawWithWorldMatrix(world, 0, PRIMITIVE_TRIANGLES);
    EXPECT_EQ(Pixel(48, 16), Rgba(0, 255, 0, 255));
    EXPECT_EQ(Pixel(16, 16), Rgba(0, 0, 0, 255));
    // matrixp, matrixv, matrixw and tint_mult, each uploaded once.
    EXPECT_EQ(Uploads(recorder), 4u);
    recorder.Clear();
    mRenderer->DrawWithWorldMatrix(world, 0, PRIMITIVE_TRIANGLES);
    EXPECT_EQ(Uploads(recorder), 0u) << "matrixw was pushed again with the value the program holds";
    recorder.Clear();
    Matrix4 further;
    Matrix4::Translation(&further, 1.0f, 1.0f, 0.0f);
    // Moved by 1 in y as well, the quad now covers the upper right quarter. The projection, view
    // and tint are unchanged and must not be sent again.
    mRenderer->DrawWithWorldMatrix(further, 0, PRIMITIVE_TRIANGLES);
    EXPECT_EQ(Uploads(recorder), 1u) << "a new matrixw: it alone is sent";
    EXPECT_EQ(Pixel(48, 48), Rgba(0, 255, 0, 255));
    recorder.Clear();
    // Draw without a world matrix uses the default one, which differs from the matrix of the last
    // draw; that is the single upload. The second Draw finds the program up to date.
    mRenderer->Draw(0, PRIMITIVE_TRIANGLES);
    mRenderer->Draw(0, PRIMITIVE_TRIANGLES);
    EXPECT_EQ(Uploads(recorder), 1u) << "back to the default matrixw once; then nothing was pushed";
    mRenderer->EndFrame();
    EXPECT_TRUE(recorder.Errors().empty());
    EXPECT_TRUE(recorder.Refused().empty());
}

TEST_F(EffectTest, TwoEffectsDrawnInTurnUploadAConstantOncePerChange)
{
    ASSERT_TRUE(mRenderer->BeginFrame());
    const ResourceHandle colour = Effects().Load("shaders/colour.vsh");
    const ResourceHandle textured = Effects().Load("shaders/textured.vsh");
    // The colour effect reads one combined matrix, matrixpvw, while the textured one reads
    // separate matrices. Pushing it here gives the colour effect a value to upload.
    mRenderer->PushShaderConstantMatrix(StringHash("matrixpvw"), Matrix4::sIdentity);
    GLRecorder recorder;
    // GL keeps uniform values per program, so switching back to a program does not lose them.
    // Three rounds change the program six times, but each value goes up only in the first round.
    for (int round = 0; round < 3; ++round)
    {
        Use(colour, mLayout, mFull);
        mRenderer->Draw(0, PRIMITIVE_TRIANGLES);
        Use(textured, mLayout, mFull);
        mRenderer->Draw(0, PRIMITIVE_TRIANGLES);
    }
    EXPECT_EQ(recorder.Count("glUseProgram"), 6u);
    EXPECT_EQ(Uploads(recorder), 5u) << "matrixpvw once; matrixp, matrixv, matrixw and tint_mult once";
    recorder.Clear();
    Matrix4 view;
    Matrix4::Translation(&view, 0.0f, 0.0f, -1.0f);
    // The new value goes into the shared constants, and each program fetches it at its next draw.
    // The colour effect does not list matrixv, so its draw sends nothing.
    mRenderer->PushShaderConstantMatrix(StringHash("matrixv"), view);
    Use(colour, mLayout, mFull);
    mRenderer->Draw(0, PRIMITIVE_TRIANGLES);
    Use(textured, mLayout, mFull);
    mRenderer->Draw(0, PRIMITIVE_TRIANGLES);
    EXPECT_EQ(recorder.CallsOf("glUniformMatrix4fv").size(), 1u) << "only the program that reads matrixv";
    mRenderer->EndFrame();
}

TEST_F(EffectTest, ASamplerArrayOfThreeSamplesUnitsZeroToTwo)
{
    // Each texture fills one colour channel and only the red one has alpha. The sum is opaque
    // white just when each unit is sampled once: a unit read twice in place of another would leave
    // a channel black.
    MakeFiles({{"shaders/sum.vsh", EffectPython("sum", kSumVertex, kSumPixel)},
               {"images/r.tex", "vtex.solid('rgba', 2, 2, (255, 0, 0, 255))"},
               {"images/g.tex", "vtex.solid('rgba', 2, 2, (0, 255, 0, 0))"},
               {"images/b.tex", "vtex.solid('rgba', 2, 2, (0, 0, 255, 0))"}});
    GLRecorder recorder;
    ASSERT_TRUE(mRenderer->BeginFrame());
    const ResourceHandle sum = Effects().Load("shaders/sum.vsh");
    ASSERT_NE(sum, INVALID_RESOURCE_HANDLE);
    // Taken before any draw, so these three calls come from linking. The last argument in the
    // recorded text is the unit, and it must equal the array index.
    const std::vector<std::string> fixed = recorder.CallsOf("glUniform1i");
    ASSERT_EQ(fixed.size(), 3u);
    EXPECT_NE(fixed[0].find(", 0)"), std::string::npos);
    EXPECT_NE(fixed[1].find(", 1)"), std::string::npos);
    EXPECT_NE(fixed[2].find(", 2)"), std::string::npos);
    Use(sum, mLayout, mFull);
    mRenderer->SetBlendMode(0);
    mRenderer->SetTexture(0, Textures().Load("images/r.tex"));
    mRenderer->SetTexture(1, Textures().Load("images/g.tex"));
    mRenderer->SetTexture(2, Textures().Load("images/b.tex"));
    mRenderer->Draw(0, PRIMITIVE_TRIANGLES);
    EXPECT_EQ(Pixel(32, 32), Rgba(255, 255, 255, 255));
    mRenderer->EndFrame();
    EXPECT_TRUE(recorder.Errors().empty());
}

TEST_F(EffectTest, UniformsTheCompilerDroppedAreWarnedAboutAndLeftAlone)
{
    MakeFiles({{"shaders/sparse.vsh", EffectPython("sparse", kSumVertex, kSparsePixel)},
               {"images/r.tex", "vtex.solid('rgba', 2, 2, (255, 0, 0, 255))"}});
    GLRecorder recorder;
    ASSERT_TRUE(mRenderer->BeginFrame());
    const ResourceHandle sparse = Effects().Load("shaders/sparse.vsh");
    ASSERT_NE(sparse, INVALID_RESOURCE_HANDLE);
    // The warning names the array element for SAMPLER, since element 0 is still in use, and the
    // bare name for a parameter that is not an array.
    EXPECT_TRUE(Logged("Shader(sparse.frag), Param(SAMPLER) Idx(1) has GL index of 0xFFFFFFFF"));
    EXPECT_TRUE(Logged("Shader(sparse.frag), Param(unused) has GL index of 0xFFFFFFFF"));
    // glow wants 4 floats; a constant of 1 float is never read past its end.
    const float one = 0.5f;
    mRenderer->PushShaderConstantByName(StringHash("glow"), 1, &one);
    Use(sparse, mLayout, mFull);
    mRenderer->SetBlendMode(0);
    mRenderer->SetTexture(0, Textures().Load("images/r.tex"));
    recorder.Clear();
    // Two draws without an upload: the sampler was set at link, the dropped uniforms have nowhere
    // to go, and glow is held back because its constant is too short.
    mRenderer->Draw(0, PRIMITIVE_TRIANGLES);
    mRenderer->Draw(0, PRIMITIVE_TRIANGLES);
    EXPECT_EQ(Uploads(recorder), 0u);
    // GL starts uniforms at zero after linking, so the glow that was never sent adds nothing and
    // the red texture shows unchanged.
    EXPECT_EQ(Pixel(32, 32), Rgba(255, 0, 0, 255));
    EXPECT_TRUE(Logged("Param(glow) needs 4 floats, its constant holds 1"));
    mRenderer->EndFrame();
    EXPECT_TRUE(recorder.Errors().empty());
}

TEST_F(EffectTest, BadEffectFilesFailTheirLoadAndLeaveNothingRegistered)
{
    const std::string good = EffectPython("sum", kSumVertex, kSumPixel);
    struct Case
    {
        // Serves as the file name below bad/ and as the label in a failure message.
        const char* name;
        std::string python;
        const char* reason;
    };
    // Most cases damage the valid sum effect in one place, so the parser gets that far before it
    // fails. The blob case finds "sum.frag", skips its 8 characters and overwrites the 4 bytes of
    // the length that follows. The lists case cuts off the final index of the pixel list; the
    // index case puts 7 there, though the file has a single parameter. The type and samplers cases
    // patch the type or the element count of SAMPLER.
    const Case cases[] = {
        {"empty", "b''", "the header is cut short"},
        {"name", "b'\\x40\\0\\0\\0abc'", "the header is cut short"},
        {"count", "effectfile._string(b'e') + b'\\xff\\xff\\xff\\x0f'", "the parameter count is larger than the file"},
        {"header", "(" + good + ")[:40]", "is cut short"},
        // The pixel source's length claims far more than the file holds.
        {"blob",
         "(lambda d: d[:d.find(b'sum.frag') + 8] + b'\\xff\\xff\\0\\0' + d[d.find(b'sum.frag') + 12:])(" + good + ")",
         "the pixel shader is cut short"},
        {"lists", "(" + good + ")[:-4]", "the pixel parameter list is cut short"},
        {"index", "(" + good + ")[:-4] + b'\\x07\\0\\0\\0'", "the pixel parameter list names parameter 7 of 1"},
        {"type", "(lambda d: d.replace(b'\\x2a\\0\\0\\0\\x03', b'\\x63\\0\\0\\0\\x03'))(" + good + ")",
         "parameter SAMPLER has the unknown type 99"},
        {"samplers", "(lambda d: d.replace(b'\\x2a\\0\\0\\0\\x03', b'\\x2a\\0\\0\\0\\x09'))(" + good + ")",
         "parameter SAMPLER has 9 array elements"},
        {"nosource", "effectfile.effect('x', '', 'void main() {}')", "the vertex shader has no source"},
    };
    std::vector<std::pair<std::string, std::string>> files;
    for (const Case& c : cases)
        files.emplace_back(std::string("bad/") + c.name + ".vsh", c.python);
    MakeFiles(files);
    GLRecorder recorder;
    ASSERT_TRUE(mRenderer->BeginFrame());
    for (const Case& c : cases)
    {
        const std::string path = std::string("bad/") + c.name + ".vsh";
        EXPECT_EQ(Effects().Load(path), INVALID_RESOURCE_HANDLE) << c.name;
        // A failed load must not leave the path registered, or a later Load could hand out an
        // effect that was never built.
        EXPECT_EQ(Effects().Find(path), INVALID_RESOURCE_HANDLE) << c.name;
        EXPECT_TRUE(Logged("ERROR: Effect '" + path + "' is not a valid effect file: ")) << c.name;
        EXPECT_TRUE(Logged(c.reason)) << c.name << ": " << c.reason;
    }
    EXPECT_EQ(Effects().Load("shaders/absent.vsh"), INVALID_RESOURCE_HANDLE);
    EXPECT_TRUE(Logged("ERROR: Missing Shader 'shaders/absent.vsh'.\n"));
    mRenderer->EndFrame();
    // The files are refused while they are parsed, before GL is asked for a program.
    EXPECT_EQ(recorder.Count("glCreateProgram"), 0u);
}

TEST_F(EffectTest, AProgramThatDoesNotCompileIsLoggedAndDrawsNothing)
{
    // Valid as an effect file, since the parser does not read GLSL; the undeclared name only fails
    // in the GL compiler.
    const char* broken = "#version 100\nvoid main() { gl_FragColor = undefined_thing; }\n";
    MakeFile("shaders/broken.vsh", EffectPython("broken", kSumVertex, broken));
    // Built at once inside a frame: the load fails and nothing is registered.
    ASSERT_TRUE(mRenderer->BeginFrame());
    EXPECT_EQ(Effects().Load("shaders/broken.vsh"), INVALID_RESOURCE_HANDLE);
    EXPECT_TRUE(Logged("--- Error compiling shader broken.frag:"));
    EXPECT_TRUE(Logged("--- Source Code:"));
    mRenderer->EndFrame();
    // Loaded outside a frame it is built at the next one, which goes on.
    const ResourceHandle later = Effects().Load("shaders/broken.vsh");
    ASSERT_NE(later, INVALID_RESOURCE_HANDLE);
    GLRecorder recorder;
    // The put-off build fails inside BeginFrame, which must still return true. The handle stays
    // valid but its effect is not usable, and a draw with it is skipped before it reaches GL.
    ASSERT_TRUE(mRenderer->BeginFrame());
    EXPECT_FALSE(Effects().GetResource(later)->IsUsable());
    Use(later, mLayout, mFull);
    mRenderer->Draw(0, PRIMITIVE_TRIANGLES);
    EXPECT_EQ(recorder.Count("glDrawArrays"), 0u);
    mRenderer->EndFrame();
    EXPECT_TRUE(mRenderer->mErrors.empty()) << "a bad effect is no fatal error";
}
} // namespace
