/*
 * Checks the Base64 coder, the compressed text envelope and the JSON dump, using fixed strings and
 * Python as a second implementation. An envelope is Base64 over a 16-byte header of four 32-bit
 * numbers (version, header size, plain length, packed length) and a zlib stream. Python is used in
 * both directions: it unpacks an envelope made here, and it makes good and damaged ones for
 * decoding here. A damaged envelope has to give false and an empty text, never part of the
 * content.
 */
#include "systemlib/base64.h"
#include "systemlib/envelope.h"
#include "systemlib/textutil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>

namespace
{
// Runs a Python program (given on its standard input) and answers what it
// printed; the test fails when Python does not finish cleanly.
std::string RunPython(const std::string& program, const std::string& argument = "")
{
    // mkstemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char path[] = "/tmp/wl_envelope_XXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    // fdopen takes over the descriptor, so the one fclose both flushes the program for Python to
    // read and closes the file.
    FILE* file = fdopen(fd, "w");
    fputs(program.c_str(), file);
    fclose(file);
    // The argument stands between plain single quotes, so it must not contain one itself; Base64
    // text never does.
    const std::string command = std::string("python3 ") + path + " '" + argument + "'";
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    // The pipe is tested in the loop condition, so a failed popen reads nothing and ends up with
    // status -1, which fails the check below.
    for (size_t n; pipe && (n = fread(buffer, 1, sizeof(buffer), pipe)) > 0;)
        out.append(buffer, n);
    // pclose waits for Python to end, so the script can be removed only after it.
    const int status = pipe ? pclose(pipe) : -1;
    remove(path);
    EXPECT_EQ(status, 0) << out;
    return out;
}

// The numbers are copied in the machine's own byte order, which must be little-endian to agree
// with the '<4I' of the Python scripts.
std::string Header(uint32_t version, uint32_t headerSize, uint32_t plain, uint32_t compressed)
{
    std::string bytes(16, '\0');
    const uint32_t fields[] = {version, headerSize, plain, compressed};
    memcpy(bytes.data(), fields, sizeof(fields));
    return bytes;
}

std::string Decoded(const std::string& envelope)
{
    return Base64Decode(envelope);
}
} // namespace

TEST(Base64Test, RoundTripsAndStopsAtPaddingOrForeignCharacters)
{
    EXPECT_EQ(Base64Encode("abc", 3), "YWJj");
    EXPECT_EQ(Base64Encode("ab", 2), "YWI=");
    EXPECT_EQ(Base64Encode("a", 1), "YQ==");
    EXPECT_EQ(Base64Encode("", 0), "");
    EXPECT_EQ(Base64Decode("YWI="), "ab");
    EXPECT_EQ(Base64Decode("YWJj"), "abc");
    // Missing padding is accepted: two characters carry 12 bits, of which the first 8 make one
    // byte.
    EXPECT_EQ(Base64Decode("YQ"), "a");
    EXPECT_EQ(Base64Decode("YWI=YWJj"), "ab");   // nothing after the first "="
    EXPECT_EQ(Base64Decode("YWJj YWJj"), "abc"); // stops at a blank
    EXPECT_EQ(Base64Decode("YWJjY"), "abc");     // a lone final character gives nothing
    // The cast picks the overload that takes a pointer, since a bare nullptr does not say which
    // one is meant.
    EXPECT_EQ(Base64Decode(static_cast<const char*>(nullptr)), "");

    std::string all;
    for (int i = 0; i < 256; ++i)
        all.push_back(static_cast<char>(i));
    // The lengths are 0, 37, 74 and so on up to 222. As 37 leaves 1 when divided by 3, they run
    // through all three padding cases.
    for (size_t n = 0; n <= all.size(); n += 37)
        EXPECT_EQ(Base64Decode(Base64Encode(all.data(), n)), all.substr(0, n)) << n;
    // Python's encoder agrees byte for byte.
    EXPECT_EQ(Base64Encode(all.data(), all.size()) + "\n",
              RunPython("import base64\nprint(base64.b64encode(bytes(range(256))).decode())\n"));
}

TEST(EnvelopeTest, EmptyTextAndTheReservedRoom)
{
    // The header {1, 16, 0, 8} and zlib's level-9 empty stream.
    EXPECT_EQ(ZipAndEncodeString(""), "AQAAABAAAAAAAAAACAAAAHjaAwAAAAAB");
    EXPECT_EQ(ZipAndEncodeString(nullptr), "AQAAABAAAAAAAAAACAAAAHjaAwAAAAAB");
    // Starts filled, so the check below shows that a successful decode replaces the old content
    // even with an empty text.
    std::string plain = "not empty";
    EXPECT_TRUE(DecodeAndUnzipString("AQAAABAAAAAAAAAACAAAAHjaAwAAAAAB", plain));
    EXPECT_EQ(plain, "");

    // The results fit the length plus a tenth of it plus 12: 1000 + 100 + 12 = 1112, and 10 + 1 +
    // 12 = 23.
    EXPECT_EQ(EnvelopeCompressRoom(1000), 1112u);
    EXPECT_EQ(EnvelopeCompressRoom(0), 12u);
    EXPECT_EQ(EnvelopeCompressRoom(10), 23u);
}

TEST(EnvelopeTest, RoundTripsIncompressibleAndLongTexts)
{
    std::string noise;
    // A fixed start value gives the same noise on every run. The bytes lie between 1 and 255
    // because the text is passed as a C string, which a zero byte would cut short.
    uint32_t state = 12345;
    for (int i = 0; i < 5000; ++i)
    {
        state = state * 1103515245u + 12345u;
        noise.push_back(static_cast<char>(1 + (state >> 16) % 255)); // no zero bytes
    }
    const std::string texts[] = {"a", "return { x = 1, y = \"two\" }", std::string(200000, 'w'), noise};
    for (const std::string& text : texts)
    {
        std::string envelope;
        ASSERT_TRUE(ZipAndEncodeString(text.c_str(), envelope));
        const std::string bytes = Decoded(envelope);
        ASSERT_GE(bytes.size(), 16u);
        // Only the first 12 bytes are compared, because the packed length after them depends on
        // the compressor; Header gets 0 for it and both sides are cut before it.
        EXPECT_EQ(bytes.substr(0, 12), Header(1, 16, static_cast<uint32_t>(text.size()), 0).substr(0, 12));
        EXPECT_EQ(DecodeAndUnzipString(envelope), text);
    }
}

TEST(EnvelopeTest, EngineEnvelopeDecodesInPython)
{
    // The umlaut and the sharp s take two bytes each in UTF-8, so the plain length in the header
    // must count bytes and not characters for the script's length check to hold.
    const std::string text = "Grüße, world: " + std::string(3000, 'x') + " end";
    const std::string envelope = ZipAndEncodeString(text.c_str());
    // validate=True makes Python reject characters outside the Base64 alphabet, which it would
    // otherwise skip. A failed assert ends the script with a non-zero status, which RunPython
    // turns into a test failure.
    const std::string printed = RunPython(R"(
import base64, struct, sys, zlib
raw = base64.b64decode(sys.argv[1], validate=True)
version, header, plain, packed = struct.unpack('<4I', raw[:16])
assert (version, header) == (1, 16), (version, header)
assert len(raw) == 16 + packed
data = zlib.decompress(raw[16:])
assert len(data) == plain
sys.stdout.buffer.write(data)
)",
                                          envelope);
    EXPECT_EQ(printed, text);
}

TEST(EnvelopeTest, PythonEnvelopesDecodeAndMalformedOnesAreRefused)
{
    // Each line: a name, a blank and an envelope made by Python.
    const std::string printed = RunPython(R"(
import base64, struct, zlib
def env(plain_len, packed, version=1, header=16, packed_len=None):
    if packed_len is None: packed_len = len(packed)
    return base64.b64encode(struct.pack('<4I', version, header, plain_len, packed_len) + packed).decode()
text = 'local t = {' + ','.join(str(i) for i in range(500)) + '}'
z = zlib.compress(text.encode(), 6)
cases = {
    'good': env(len(text), z),
    'zero_inside': env(5, zlib.compress(b'ab\0cd')),
    'other_header_fields': env(len(text), z, version=7, header=99),
    'short': base64.b64encode(struct.pack('<3I', 1, 16, 3)).decode(),
    'empty': '',
    'packed_beyond_data': env(len(text), z, packed_len=len(z) + 1),
    'packed_huge': env(len(text), z, packed_len=0xFFFFFFFF),
    'plain_too_long': env(len(text) + 1, z),
    'plain_too_short': env(len(text) - 1, z),
    'plain_all_ones': env(0xFFFFFFFF, z),
    'plain_beyond_ratio': env(200 * 1024 * 1024, zlib.compress(b'x')),
    'corrupt_deflate': env(len(text), z[:10] + bytes(b ^ 0x5A for b in z[10:20]) + z[20:]),
    'truncated_deflate': env(len(text), z[:len(z) // 2]),
    'not_zlib': env(3, b'abcdefgh'),
}
for name, value in cases.items():
    print(name, value)
)");
    std::map<std::string, std::string> cases;
    std::istringstream lines(printed);
    for (std::string name, value; lines >> name;)
    {
        // What is left of the line is the blank and the envelope, so the first character is
        // dropped. The case named empty prints just the blank and becomes an empty string.
        std::getline(lines, value);
        cases[name] = value.empty() ? value : value.substr(1);
    }
    // Guards the loops below: looking up a name that was not read would create an empty string,
    // which is refused too and would pass as a success.
    ASSERT_EQ(cases.size(), 14u);

    // Rebuilds the text of the script, the numbers 0 to 499 joined by commas, so that the good
    // envelopes are compared with something made independently.
    std::string expected = "local t = {0";
    for (int i = 1; i < 500; ++i)
        expected += "," + std::to_string(i);
    expected += "}";
    std::string plain;
    ASSERT_TRUE(DecodeAndUnzipString(cases["good"], plain));
    EXPECT_EQ(plain, expected);
    // The header claims all 5 bytes of the content, zero byte included, so the length agrees and
    // the envelope is accepted before the text is cut to two characters.
    ASSERT_TRUE(DecodeAndUnzipString(cases["zero_inside"], plain));
    EXPECT_EQ(plain, "ab"); // the text ends at its first zero byte
    // Version 7 and header size 99 are not held against the envelope, and the stream is still
    // taken from byte 16.
    ASSERT_TRUE(DecodeAndUnzipString(cases["other_header_fields"], plain));
    EXPECT_EQ(plain, expected);

    // The case short has 12 bytes, less than a header. plain_beyond_ratio claims 200 MiB from a
    // stream of a few bytes, far more than the roughly 1000 to 1 that deflate can reach. The plain
    // lengths one too high and one too low show that the claim must match exactly.
    for (const char* name :
         {"short", "empty", "packed_beyond_data", "packed_huge", "plain_too_long", "plain_too_short", "plain_all_ones",
          "plain_beyond_ratio", "corrupt_deflate", "truncated_deflate", "not_zlib"})
    {
        // Old content must not survive a refusal, or a caller ignoring the result would take it
        // for the decoded text.
        plain = "stale";
        EXPECT_FALSE(DecodeAndUnzipString(cases[name], plain)) << name;
        EXPECT_EQ(plain, "") << name;
        EXPECT_EQ(DecodeAndUnzipString(cases[name]), "") << name;
    }
}

TEST(EnvelopeTest, TruncatedEngineEnvelopesFail)
{
    const std::string envelope = ZipAndEncodeString(std::string(4000, 'q').append("tail").c_str());
    // Ten characters give 7 bytes and 21 give 15, one short of the header. The longer cuts keep
    // the header but lose part of the stream, the last one only its final group of four
    // characters.
    for (size_t keep : {size_t(0), size_t(10), size_t(21), envelope.size() / 2, envelope.size() - 4})
        EXPECT_EQ(DecodeAndUnzipString(envelope.substr(0, keep)), "") << keep;
    // Decoding stops at the first "=": a cut made with padding fails the same way.
    EXPECT_EQ(DecodeAndUnzipString(envelope.substr(0, 40) + "=" + envelope.substr(40)), "");
}

TEST(PrettyPrintJsonTest, IndentedDumpOfEveryType)
{
    const std::string json =
        R"({"cpu": {"cores": 4, "name": "x86"}, "gpus": ["a", "b"], "ok": true, "no": false, "none": null, "ratio": 1.5})";
    // Members keep the order of the input, so ok comes before no. Each nested level indents by two
    // more blanks, and array elements go on lines of their own, those after the first without any
    // indent.
    const std::string expected = "\n"
                                 "  cpu                       \n"
                                 "    cores                     4\n"
                                 "    name                      x86\n"
                                 "  gpus                      a\n"
                                 "b\n"
                                 "  ok                        True\n"
                                 "  no                        False\n"
                                 "  none                      Null\n"
                                 "  ratio                     1.5\n";
    EXPECT_EQ(PrettyPrintJson(json), expected);
    // Text that does not parse gives nothing at all, not the part read so far.
    EXPECT_EQ(PrettyPrintJson("{\"a\": "), "");
    EXPECT_EQ(PrettyPrintJson("not json"), "");
    // A name too long for the column is neither cut nor run into its value: one blank follows it.
    const std::string longName(40, 'n');
    EXPECT_EQ(PrettyPrintJson("{\"" + longName + "\": 1}"), "\n  " + longName + " 1\n");
}
