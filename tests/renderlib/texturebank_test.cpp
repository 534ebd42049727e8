// Texture packages: every entry of a zip package becomes a texture named by
// its entry, or the package fails whole.
#include "rendertest.h"

#include "renderlib/texturebank.h"

namespace
{
// Loads zip packages through a TextureBank and checks the texture manager for what they leave
// there. A bank puts each entry into the shared manager under its entry name and keeps the handles
// in mTextures, so unloading the bank releases the textures. A package with one bad entry must
// release the good ones loaded before it.
class TextureBankTest : public RendererTest
{
protected:
    TextureManager& Textures() { return *mRenderer->GetTextureManager(); }
};

// Packs the same two files with two zip writers and expects equal results from both. Handles come
// in entry order, so red.tex is at index 0 and glyphs.tex at index 1.
TEST_F(TextureBankTest, PackagesFromInfoZipAndFromPythonLoadTheSameTexturesByEntryName)
{
    MakeFiles({{"loose/red.tex", "vtex.solid('rgba', 4, 4, (255, 0, 0, 255), 'full')"},
               {"loose/glyphs.tex", "vtex.solid('alpha', 8, 8, (200,))"}});
    // Zip runs inside the loose folder, so the entries are called red.tex and not loose/red.tex.
    ASSERT_EQ(zipfixtures::Zip(DataPath("loose"), "-D", DataPath("zipped.zip"), "red.tex glyphs.tex"), 0);
    ASSERT_EQ(rendertest::Python("vtex.package('" + DataPath("python.zip") + "', [('red.tex', open('" +
                                 DataPath("loose/red.tex") + "', 'rb').read()), ('glyphs.tex', open('" +
                                 DataPath("loose/glyphs.tex") + "', 'rb').read())])\n"),
              0);
    for (const char* package : {"zipped.zip", "python.zip"})
    {
        TextureBank banks(*mRenderer);
        const ResourceHandle bank = banks.Load(package);
        ASSERT_NE(bank, INVALID_RESOURCE_HANDLE) << package;
        const std::vector<ResourceHandle>& textures = banks.GetResource(bank)->mTextures;
        ASSERT_EQ(textures.size(), 2u);
        EXPECT_EQ(Textures().Find("red.tex"), textures[0]) << package;
        EXPECT_EQ(Textures().Find("glyphs.tex"), textures[1]) << package;
        // A full chain from 4x4 is 4, 2, 1: three mips.
        EXPECT_EQ(Textures().GetResource(textures[0])->NumMips(), 3u);
        EXPECT_EQ(Textures().GetResource(textures[1])->GetPixelFormat(), uint32_t(PixelFormat::A8));
        // Both packages use the same entry names, so the first bank has to let go before the
        // second is loaded; otherwise the second would share textures already held. The textures
        // reference is not used after this.
        banks.Unload(bank);
        EXPECT_EQ(Textures().Find("red.tex"), INVALID_RESOURCE_HANDLE) << "the bank's textures go with it";
    }
}

TEST_F(TextureBankTest, APackageThatIsEmptyHasANonTextureEntryOrLiesAboutASizeFailsWhole)
{
    MakeFile("loose/red.tex", "vtex.solid('rgba', 2, 2, (255, 0, 0, 255))");
    // A Python expression, not the bytes: the script below evaluates it to read the file.
    const std::string red = "open('" + DataPath("loose/red.tex") + "', 'rb').read()";
    // In mixed.zip the valid entry comes first, so it has been loaded by the time notes.txt fails
    // and there is something to undo.
    ASSERT_EQ(rendertest::Python("vtex.package('" + DataPath("empty.zip") +
                                 "', [])\n"
                                 "vtex.package('" +
                                 DataPath("mixed.zip") + "', [('red.tex', " + red +
                                 "), ('notes.txt', b'not a texture')])\n"),
              0);
    // One entry that claims 16 MiB from a few stored bytes.
    ASSERT_EQ(zipfixtures::WriteLyingZip(DataPath("lying.zip"), "big.tex", "VTEX", 16u << 20, 0), 0);
    // Starts with the texture magic but is no zip, so a bank must refuse it as a package.
    WriteData("notazip.zip", "VTEX and nothing else");
    TextureBank banks(*mRenderer);
    for (const char* package : {"empty.zip", "mixed.zip", "lying.zip", "notazip.zip", "absent.zip"})
    {
        EXPECT_EQ(banks.Load(package), INVALID_RESOURCE_HANDLE) << package;
        EXPECT_TRUE(Logged(std::string("Error loading ") + package + "\n")) << package;
    }
    EXPECT_EQ(Textures().Find("red.tex"), INVALID_RESOURCE_HANDLE) << "the entry before the bad one is released";
    EXPECT_TRUE(Logged("notes.txt - file is not a valid Vorn texture."));
    EXPECT_TRUE(Logged("Error reading file big.tex"));
}
} // namespace
