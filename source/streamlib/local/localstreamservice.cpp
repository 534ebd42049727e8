/*
 * Acts as a streaming service from the game's own folder: it checks the account, issues tokens,
 * records or sends the stream, opens webcams and reads chat from a text file. Initialize comes
 * first, since it loads the settings and the token hashes, and token requests and StartStream
 * refuse to run before it. Requests work out their answer at once, but the callback gets it later
 * from PumpRequests; webcam events wait for PumpWebcam in the same way, and chat lines for
 * PumpChat. StartStream fills a configuration for one encoder, which SubmitFrame feeds until
 * StopStream.
 */
#include "streamlib/local/localstreamservice.h"

#include "streamlib/local/streamencoder.h"
#include "streamlib/local/webcamsource.h"
#include "systemlib/userfolders.h"

#include "systemlib/atomicfile.h"
#include "systemlib/logger.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <sys/stat.h>

namespace
{
constexpr const char* kConfigName = "broadcast.ini";
constexpr const char* kTokensName = "broadcast_tokens.txt";
constexpr const char* kChatName = "broadcast_chat.txt";
constexpr size_t kMaxConfigBytes = 64 * 1024;
constexpr size_t kMaxChatReadBytes = 64 * 1024;
constexpr size_t kMaxSaltBytes = 64;
constexpr size_t kKeyBytes = 32;
constexpr size_t kTokenBytes = 32;
// A verifier that can match no password: a malformed password line locks the
// account rather than opening it.
void Lock(std::string& verifier)
{
    verifier.assign(1, '!');
}

// Strips blanks, tabs and carriage returns from both ends, so a file with CRLF line ends reads
// like one with LF. Text made of nothing else gives an empty string.
std::string Trim(const std::string& text)
{
    const size_t begin = text.find_first_not_of(" \t\r");
    if (begin == std::string::npos)
        return std::string();
    return text.substr(begin, text.find_last_not_of(" \t\r") - begin + 1);
}

// Reads a whole file of at most maxBytes. On failure, missing tells an absent file from one that
// is there but unreadable, too large or not a plain file; ReadConfig opens the account in the
// first case and locks it in the second, so the two must not be mixed up.
bool ReadFile(const std::string& path, std::string& out, size_t maxBytes, bool& missing)
{
    out.clear();
    missing = false;
    // Only a plain file: a pipe or a device in its place would stall the game.
    struct stat status;
    if (stat(path.c_str(), &status) != 0)
    {
        missing = errno == ENOENT;
        return false;
    }
    if (!S_ISREG(status.st_mode))
        return false;
    FILE* file = fopen(path.c_str(), "rb");
    if (!file)
    {
        missing = errno == ENOENT;
        return false;
    }
    char buffer[4096];
    size_t n;
    // Reading stops once the limit is passed, so an enormous file costs at most one buffer more
    // than maxBytes. The size is tested again below, which turns such a file into a failure
    // instead of a cut text.
    while ((n = fread(buffer, 1, sizeof(buffer), file)) > 0 && out.size() <= maxBytes)
        out.append(buffer, n);
    const bool ok = ferror(file) == 0 && out.size() <= maxBytes;
    fclose(file);
    return ok;
}

std::string ToHex(const unsigned char* bytes, size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(size * 2);
    for (size_t i = 0; i < size; ++i)
    {
        hex += digits[bytes[i] >> 4];
        hex += digits[bytes[i] & 15];
    }
    return hex;
}

// Accepts upper and lower case digits. The pair 7f gives 7 * 16 + 15 = 127. Empty text succeeds
// with no bytes, so callers that need some must test for that, and after a failure out may hold
// the bytes read so far.
bool FromHex(const std::string& hex, std::vector<unsigned char>& out)
{
    if (hex.size() % 2 != 0)
        return false;
    out.clear();
    for (size_t i = 0; i < hex.size(); i += 2)
    {
        int value = 0;
        for (size_t j = i; j < i + 2; ++j)
        {
            const char c = hex[j];
            const int digit = (c >= '0' && c <= '9')   ? c - '0'
                              : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                              : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                                       : -1;
            if (digit < 0)
                return false;
            value = value * 16 + digit;
        }
        out.push_back(static_cast<unsigned char>(value));
    }
    return true;
}

// Gives the SHA-256 of a token as 64 lower-case hex digits, the form in which tokens are kept in
// memory and on disk.
std::string HashToken(const std::string& token)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(token.data()), token.size(), digest);
    return ToHex(digest, sizeof(digest));
}

// The parts of a stored password line: the PBKDF2 iteration count, the salt and the expected
// derived key.
struct Verifier
{
    uint32_t mIterations = 0;
    std::vector<unsigned char> mSalt;
    std::vector<unsigned char> mKey;
};

// Splits pbkdf2_sha256$count$salt$key, with salt and key in hex. A further dollar sign would fall
// into the key text, where FromHex refuses it. The contents of out mean something only when this
// returns true.
bool ParseVerifier(const std::string& text, Verifier& out)
{
    const std::string prefix = "pbkdf2_sha256$";
    if (text.compare(0, prefix.size(), prefix) != 0)
        return false;
    const size_t second = text.find('$', prefix.size());
    const size_t third = second == std::string::npos ? second : text.find('$', second + 1);
    if (third == std::string::npos)
        return false;
    const std::string count = text.substr(prefix.size(), second - prefix.size());
    // Eight digits at most keep std::stoul from throwing and the result within 32 bits, as
    // 99999999 is far below 4294967295.
    if (count.empty() || count.size() > 8 || count.find_first_not_of("0123456789") != std::string::npos)
        return false;
    out.mIterations = static_cast<uint32_t>(std::stoul(count));
    // The upper bound on iterations keeps a mistyped count from stalling a login. The key must be
    // exactly kKeyBytes long, because CheckPassword compares that many bytes of it.
    return out.mIterations >= 1 && out.mIterations <= LocalStreamService::kMaxIterations &&
           FromHex(text.substr(second + 1, third - second - 1), out.mSalt) && !out.mSalt.empty() &&
           out.mSalt.size() <= kMaxSaltBytes && FromHex(text.substr(third + 1), out.mKey) &&
           out.mKey.size() == kKeyBytes;
}

bool HasControlByte(const std::string& text)
{
    // The unsigned type matters: as signed char, the bytes of UTF-8 letters from 0x80 up would be
    // negative and count as control bytes.
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F)
            return true;
    return false;
}

// An ingest address: rtmp://host[/path] with no blanks, or a relative folder
// of the user folder that climbs out of it nowhere.
bool IsAcceptableAddress(const std::string& address)
{
    if (address.empty() || HasControlByte(address) || address.find(' ') != std::string::npos)
        return false;
    // Seven characters are the scheme itself, so something must follow it, and a slash there would
    // mean an empty host.
    if (address.compare(0, 7, "rtmp://") == 0)
        return address.size() > 7 && address[7] != '/';
    if (address[0] == '/' || address[0] == '\\' || address.find(':') != std::string::npos)
        return false;
    // Compares whole path components, so a/../b is refused while a..b is an ordinary name.
    for (const auto& part : std::filesystem::path(address))
        if (part == "..")
            return false;
    return true;
}

// The format must take a string and then a size_t, in that order, because it is passed on to the
// logger as it is.
void Warn(const char* format, const std::string& a, size_t line)
{
    LogMessage(LOG_WARNING, LOG_NETWORK, format, a.c_str(), line);
}
} // namespace

// The folder gets a closing slash here because file names are later appended to it directly. An
// empty folder stays empty, which makes those names relative to the working directory instead of
// the root.
LocalStreamService::LocalStreamService(const std::string& folder, const std::string& platformUserName)
    : mFolder(folder), mPlatformUser(platformUserName)
{
    if (!mFolder.empty() && mFolder.back() != '/')
        mFolder += '/';
    mChatPath = mFolder + kChatName;
}

// Stops the encoder and the webcam sources while the other members still exist. The stop events
// queued here are never delivered, as no pump follows.
LocalStreamService::~LocalStreamService()
{
    StopStream();
    for (Webcam& webcam : mWebcams)
        StopWebcam(webcam);
}

// Handles one key of a webcam section and returns false for an unknown key or a bad value, which
// ReadConfig then reports. Clip and device both set mInput, so the later of the two wins.
bool LocalStreamService::ReadWebcamLine(Webcam& webcam, const std::string& key, const std::string& value)
{
    if (key == "name")
    {
        if (value.empty() || value.size() > 255 || HasControlByte(value))
            return false;
        webcam.mDevice.mName = value;
        return true;
    }
    if (key == "clip")
    {
        // A file of this folder, like an ingest's folder of the user folder.
        if (!IsAcceptableAddress(value) || value.compare(0, 7, "rtmp://") == 0)
            return false;
        webcam.mInput = mFolder + value;
        webcam.mCamera = false;
        return true;
    }
    if (key == "device")
    {
        // The prefix is 10 characters long and one to three digits must follow, so /dev/video0
        // passes while /dev/video and /dev/video1234 do not.
        if (value.compare(0, 10, "/dev/video") != 0 || value.size() == 10 || value.size() > 13 ||
            value.find_first_not_of("0123456789", 10) != std::string::npos)
            return false;
        webcam.mInput = value;
        webcam.mCamera = true;
        return true;
    }
    if (key == "capability")
    {
        unsigned width = 0, height = 0, format = 0;
        char end = 0;
        // The last conversion catches trailing text: 640x480 followed by a format number and
        // nothing else yields 3 conversions, while any further character that is not a blank makes
        // it 4 and the line is refused.
        if (sscanf(value.c_str(), "%ux%u %u%c", &width, &height, &format, &end) != 3 || width == 0 || height == 0 ||
            width > 4096 || height > 4096 || width % 2 != 0 || height % 2 != 0 ||
            (format != WEBCAM_FORMAT_BGR24 && format != WEBCAM_FORMAT_BGRX && format != WEBCAM_FORMAT_BGRA))
            return false;
        StreamWebcamCapability capability;
        // The index is the position in the list, which is how StartWebcamDevice looks a capability
        // up. Entries must therefore not be reordered or removed one by one.
        capability.mIndex = static_cast<uint32_t>(webcam.mDevice.mCapabilities.size());
        capability.mWidth = width;
        capability.mHeight = height;
        capability.mFormat = format;
        webcam.mDevice.mCapabilities.push_back(capability);
        return true;
    }
    return false;
}

int32_t LocalStreamService::Initialize(const std::string&)
{
    // The local service needs no client identifier.
    ReadConfig();
    ReadTokens();
    mInitialized = true;
    return STREAM_OK;
}

// Rebuilds the settings from scratch, so that Initialize can be called again. Defaults are set
// first, then each line replaces what it names; a bad line is reported and does not end the
// reading.
void LocalStreamService::ReadConfig()
{
    mUser = CleanStreamText(mPlatformUser, kMaxUserBytes);
    mVerifier.clear();
    mLossless = false;
    // Sources are stopped before the list is cleared, so that their owners still get a stop event,
    // which holds its own copy of the device data.
    for (Webcam& webcam : mWebcams)
        StopWebcam(webcam);
    mWebcams.clear();
    mChannel = StreamChannelInfo();
    mIngests.clear();
    std::string text;
    bool missing = false;
    const std::string path = mFolder + kConfigName;
    if (!ReadFile(path, text, kMaxConfigBytes, missing))
    {
        if (!missing)
        {
            // Unreadable: no account can log in, nothing streams.
            LogMessage(LOG_WARNING, LOG_NETWORK, "LocalStreamService: %s cannot be read", path.c_str());
            Lock(mVerifier);
        }
        else
            mIngests.push_back({"Local", "broadcasts", true});
        mChannel.mName = mChannel.mDisplayName = mUser;
        return;
    }
    std::string section;
    // Held back until the end because the account's user, their fallback, may be named further
    // down in the file.
    std::string channelName, displayName;
    size_t lineNumber = 0;
    size_t start = 0;
    // Start moves one past each line end, so a last line without a newline is still read. A text
    // that ends in a newline gives one more, empty line, which is skipped.
    while (start <= text.size())
    {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = Trim(text.substr(start, end - start));
        start = end + 1;
        ++lineNumber;
        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;
        if (line.find('\0') != std::string::npos)
        {
            Warn("LocalStreamService: %s line %zu holds a NUL byte; skipped", path, lineNumber);
            continue;
        }
        if (line.front() == '[' && line.back() == ']')
        {
            // The brackets are two different characters, so the line has at least two and the
            // length cannot wrap below zero.
            section = Trim(line.substr(1, line.size() - 2));
            if (section == "ingest")
                mIngests.push_back(StreamIngest());
            else if (section == "webcam")
            {
                mWebcams.emplace_back();
                // Numbers start at 1, as the size is taken after the new entry was added. They are
                // identities, not positions: webcams left out further down leave gaps.
                mWebcams.back().mDevice.mIndex = static_cast<uint32_t>(mWebcams.size());
            }
            else if (section != "account" && section != "channel" && section != "encoding" && section != "webcam")
                Warn("LocalStreamService: %s line %zu starts an unknown section", path, lineNumber);
            continue;
        }
        // The first equals sign divides the line, so a value may hold more of them: a = b=c gives
        // the key a and the value b=c.
        const size_t equals = line.find('=');
        if (equals == std::string::npos)
        {
            Warn("LocalStreamService: %s line %zu is not a key = value line; skipped", path, lineNumber);
            continue;
        }
        const std::string key = Trim(line.substr(0, equals));
        const std::string value = Trim(line.substr(equals + 1));
        bool ok = true;
        if (section == "account" && key == "user")
        {
            ok = !value.empty() && value.size() <= kMaxUserBytes && !HasControlByte(value);
            if (ok)
                mUser = value;
        }
        else if (section == "account" && key == "password")
        {
            Verifier verifier;
            // An empty value is accepted and means an account without a password. The text is kept
            // as written and parsed again at each check.
            ok = value.empty() || ParseVerifier(value, verifier);
            if (ok)
                mVerifier = value;
            else
                Lock(mVerifier);
        }
        else if (section == "channel" && (key == "name" || key == "display_name"))
        {
            ok = value.size() <= 63 && !HasControlByte(value);
            if (ok)
                (key == "name" ? channelName : displayName) = value;
        }
        else if (section == "channel" && key == "url")
        {
            ok = value.size() <= 255 && !HasControlByte(value);
            if (ok)
                mChannel.mUrl = value;
        }
        else if (section == "ingest" && !mIngests.empty() && key == "name")
        {
            ok = !value.empty() && value.size() <= 255 && !HasControlByte(value);
            if (ok)
                mIngests.back().mName = value;
        }
        else if (section == "ingest" && !mIngests.empty() && key == "address")
        {
            ok = IsAcceptableAddress(value);
            if (ok)
                mIngests.back().mAddress = value;
        }
        else if (section == "webcam" && !mWebcams.empty())
            ok = ReadWebcamLine(mWebcams.back(), key, value);
        else if (section == "encoding" && key == "lossless")
        {
            ok = value == "true" || value == "false";
            mLossless = value == "true";
        }
        else if (section == "ingest" && !mIngests.empty() && key == "default")
        {
            ok = value == "true" || value == "false";
            mIngests.back().mDefault = value == "true";
        }
        else
            ok = false;
        if (!ok)
            Warn("LocalStreamService: %s line %zu has an unknown key or a bad value; skipped", path, lineNumber);
    }
    // An ingest without an address goes nowhere.
    for (size_t i = mIngests.size(); i-- > 0;)
        if (mIngests[i].mAddress.empty())
        {
            LogMessage(LOG_WARNING, LOG_NETWORK, "LocalStreamService: %s: ingest %zu has no address; left out",
                       path.c_str(), i + 1);
            // Going from the last entry to the first keeps the places still to visit, and the
            // numbers in the warnings, unchanged by the removal. If the first and third of three
            // lack an address, the warnings name 3 and then 1.
            mIngests.erase(mIngests.begin() + static_cast<std::ptrdiff_t>(i));
        }
    for (StreamIngest& ingest : mIngests)
        if (ingest.mName.empty())
            ingest.mName = ingest.mAddress;
    // A webcam with nothing to read or no capability is left out; the
    // others keep their numbers.
    for (size_t i = mWebcams.size(); i-- > 0;)
        if (mWebcams[i].mInput.empty() || mWebcams[i].mDevice.mCapabilities.empty())
        {
            LogMessage(LOG_WARNING, LOG_NETWORK,
                       "LocalStreamService: %s: webcam %zu has no clip, device or "
                       "capability; left out",
                       path.c_str(), i + 1);
            mWebcams.erase(mWebcams.begin() + static_cast<std::ptrdiff_t>(i));
        }
    for (Webcam& webcam : mWebcams)
        if (webcam.mDevice.mName.empty())
            webcam.mDevice.mName = "webcam " + std::to_string(webcam.mDevice.mIndex);
    mChannel.mName = channelName.empty() ? mUser : channelName;
    mChannel.mDisplayName = displayName.empty() ? mUser : displayName;
}

// Loads lines made of 64 hex digits, a space and the user name. A missing file just means no token
// was issued yet. Lines are not trimmed, so a carriage return at the end makes the user name, and
// with it the line, invalid.
void LocalStreamService::ReadTokens()
{
    mTokens.clear();
    std::string text;
    bool missing = false;
    if (!ReadFile(mFolder + kTokensName, text, kMaxConfigBytes, missing))
    {
        if (!missing)
            LogMessage(LOG_WARNING, LOG_NETWORK, "LocalStreamService: %s%s cannot be read; no token is honoured",
                       mFolder.c_str(), kTokensName);
        return;
    }
    size_t start = 0;
    while (start < text.size())
    {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        std::vector<unsigned char> digest;
        const size_t space = line.find(' ');
        // The first space at position 64 fixes the length of the hash, which IsKnownToken relies
        // on when it compares that many bytes. The decoded digest itself is not used; decoding
        // just proves the digits.
        if (space == 64 && FromHex(line.substr(0, 64), digest) && space + 1 < line.size() &&
            !HasControlByte(line.substr(space + 1)))
            mTokens.push_back({line.substr(0, 64), line.substr(space + 1)});
        else if (!line.empty())
            LogMessage(LOG_WARNING, LOG_NETWORK, "LocalStreamService: a bad line of %s skipped", kTokensName);
    }
    // New tokens are added at the end, so cutting from the front keeps the newest ones.
    if (mTokens.size() > kMaxTokens)
        mTokens.erase(mTokens.begin(), mTokens.end() - static_cast<std::ptrdiff_t>(kMaxTokens));
}

// Writes the whole list anew, with hashes in place of tokens, in a file that its owner alone may
// read. A folder that cannot be created needs no check of its own, since the write then fails and
// is reported.
bool LocalStreamService::StoreTokens() const
{
    std::string text;
    for (const TokenRecord& record : mTokens)
        text += record.mHashHex + " " + record.mUser + "\n";
    std::error_code error;
    std::filesystem::create_directories(mFolder, error);
    const std::string path = mFolder + kTokensName;
    if (!WriteFileAtomically(path.c_str(), text.data(), text.size(), 0600))
    {
        LogMessage(LOG_WARNING, LOG_NETWORK, "LocalStreamService: %s could not be written", path.c_str());
        return false;
    }
    return true;
}

// A record counts only for the user now configured, so changing the account's user makes tokens
// issued to the former one useless.
bool LocalStreamService::IsKnownToken(const std::string& token) const
{
    if (token.empty())
        return false;
    const std::string hash = HashToken(token);
    bool known = false;
    // CRYPTO_memcmp takes the same time wherever two hashes differ, and the loop does not end at a
    // match, so timing tells little about the stored values.
    for (const TokenRecord& record : mTokens)
        known |= record.mUser == mUser && CRYPTO_memcmp(record.mHashHex.data(), hash.data(), hash.size()) == 0;
    return known;
}

// An empty verifier accepts whatever password is given. A locked one fails to parse and so refuses
// them all. Otherwise the key is derived again with the stored salt and count and compared in
// constant time.
bool LocalStreamService::CheckPassword(const std::string& password) const
{
    if (mVerifier.empty())
        return true;
    Verifier verifier;
    if (!ParseVerifier(mVerifier, verifier))
        return false;
    unsigned char key[kKeyBytes];
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), verifier.mSalt.data(),
                          static_cast<int>(verifier.mSalt.size()), static_cast<int>(verifier.mIterations), EVP_sha256(),
                          sizeof(key), key) != 1)
        return false;
    return CRYPTO_memcmp(key, verifier.mKey.data(), sizeof(key)) == 0;
}

int32_t LocalStreamService::InitializeChat()
{
    mChatInitialized = true;
    return STREAM_OK;
}

// Announces the configured webcams through the event queue, so onChange is not called from within
// this call. Each event carries a copy of its device, but looks up the callback when it runs.
int32_t LocalStreamService::InitializeWebcam(WebcamChange onChange)
{
    mWebcamChange = std::move(onChange);
    // The devices are reported from the next pump.
    for (const Webcam& webcam : mWebcams)
        mWebcamEvents.push_back([this, device = webcam.mDevice] {
            if (mWebcamChange)
                mWebcamChange(true, device);
        });
    return STREAM_OK;
}

LocalStreamService::Webcam* LocalStreamService::FindWebcam(uint32_t index)
{
    for (Webcam& webcam : mWebcams)
        if (webcam.mDevice.mIndex == index)
            return &webcam;
    return nullptr;
}

// Does nothing for a webcam without a source, so repeated stops queue one event. The callback,
// device and capability are copied into it, as the webcam may be restarted or removed before the
// event runs.
void LocalStreamService::StopWebcam(Webcam& webcam)
{
    if (!webcam.mSource)
        return;
    webcam.mSource->Stop();
    webcam.mSource.reset();
    const StreamWebcamCapability capability = webcam.mDevice.mCapabilities[webcam.mCapability];
    mWebcamEvents.push_back([status = webcam.mStatus, device = webcam.mDevice, capability] {
        if (status)
            status(device, capability, STREAM_OK, WEBCAM_STATUS_STOPPED);
    });
}

int32_t LocalStreamService::StartWebcamDevice(uint32_t index, uint32_t capability, WebcamStatus status)
{
    Webcam* webcam = FindWebcam(index);
    if (!webcam || capability >= webcam->mDevice.mCapabilities.size())
        return STREAM_ERROR_BAD_ARGUMENT;
    // A running source is stopped while mStatus still holds the former callback, so its owner
    // learns of the stop. Storing the new callback first would send that event to the wrong
    // receiver.
    StopWebcam(*webcam);
    webcam->mCapability = capability;
    webcam->mStatus = std::move(status);
    const StreamWebcamCapability& chosen = webcam->mDevice.mCapabilities[capability];
    webcam->mSource = std::make_unique<WebcamSource>(webcam->mInput, webcam->mCamera, chosen);
    webcam->mSource->Start();
    // Queued right after the start, without waiting for a picture. A source that fails later is
    // found by PumpWebcam and reported as stopped.
    mWebcamEvents.push_back([status = webcam->mStatus, device = webcam->mDevice, chosen] {
        if (status)
            status(device, chosen, STREAM_OK, WEBCAM_STATUS_STARTED);
    });
    return STREAM_OK;
}

int32_t LocalStreamService::StopWebcamDevice(uint32_t index, WebcamStatus status)
{
    Webcam* webcam = FindWebcam(index);
    if (!webcam)
        return STREAM_ERROR_BAD_ARGUMENT;
    // An idle webcam counts as success, but the callback is then not called.
    if (!webcam->mSource)
        return STREAM_OK;
    // Replaces the callback given at the start, so the stop is reported to the caller who asked
    // for it.
    webcam->mStatus = std::move(status);
    StopWebcam(*webcam);
    return STREAM_OK;
}

bool LocalStreamService::IsWebcamFrameAvailable(uint32_t index)
{
    Webcam* webcam = FindWebcam(index);
    return webcam && webcam->mSource && webcam->mSource->IsFrameAvailable();
}

int32_t LocalStreamService::GetWebcamFrame(uint32_t index, uint8_t* pixels, uint32_t width, uint32_t height)
{
    Webcam* webcam = FindWebcam(index);
    if (!webcam || !webcam->mSource)
        return STREAM_ERROR_BAD_ARGUMENT;
    return webcam->mSource->Fetch(pixels, width, height) ? STREAM_OK : STREAM_ERROR_BAD_ARGUMENT;
}

// Delivers the queued webcam events and retires failed sources. It has to be called regularly,
// since status callbacks run from here.
void LocalStreamService::PumpWebcam()
{
    // A camera that failed stops alone; the others go on.
    for (Webcam& webcam : mWebcams)
        if (webcam.mSource && webcam.mSource->HasFailed())
        {
            LogMessage(LOG_WARNING, LOG_NETWORK, "LocalStreamService: webcam %u (%s) failed; stopped",
                       webcam.mDevice.mIndex, webcam.mDevice.mName.c_str());
            StopWebcam(webcam);
        }
    if (mWebcamEvents.empty())
        return;
    std::vector<std::function<void()>> due;
    // A callback may start or stop a webcam and so add to mWebcamEvents. Emptying that list first
    // keeps the loop's own list unchanged; new events wait for the next pump.
    due.swap(mWebcamEvents);
    for (std::function<void()>& event : due)
        event();
}

int32_t LocalStreamService::ShutdownChat()
{
    DisconnectChat();
    mChatInitialized = false;
    return STREAM_OK;
}

int32_t LocalStreamService::ShutdownWebcam()
{
    // Stopping queues stop events, which the clear below drops at once, so no webcam callback runs
    // after this returns. The order matters: cleared first, those events would survive.
    for (Webcam& webcam : mWebcams)
        StopWebcam(webcam);
    mWebcamEvents.clear();
    mWebcamChange = nullptr;
    return STREAM_OK;
}

// Requests not yet answered are dropped without a call to their callbacks. Chat and webcams keep
// running, as each has its own shutdown.
int32_t LocalStreamService::Shutdown()
{
    StopStream();
    mCompletions.clear();
    mInitialized = false;
    return STREAM_OK;
}

void LocalStreamService::PumpRequests()
{
    if (mCompletions.empty())
        return;
    // A completion may make a new request: that one waits for the next pump.
    std::vector<std::function<void()>> due;
    due.swap(mCompletions);
    for (std::function<void()>& completion : due)
        completion();
}

// The return value says whether the request was taken, while the verdict goes to done: a wrong
// password returns STREAM_OK here and hands over STREAM_ERROR_AUTH_FAILED later. The key
// derivation runs inside this call, so it lasts as long as the iteration count demands.
int32_t LocalStreamService::RequestAuthToken(const StreamAuthParams& params, TokenDone done)
{
    if (!mInitialized)
        return STREAM_ERROR_NOT_INITIALIZED;
    if (params.mUserName.empty() || params.mUserName.size() > kMaxUserBytes ||
        params.mPassword.size() > kMaxPasswordBytes || HasControlByte(params.mUserName))
        return STREAM_ERROR_BAD_ARGUMENT;
    std::string token;
    int32_t code = STREAM_ERROR_AUTH_FAILED;
    if (params.mUserName == mUser && CheckPassword(params.mPassword))
    {
        unsigned char bytes[kTokenBytes];
        if (RAND_bytes(bytes, sizeof(bytes)) == 1)
        {
            token = ToHex(bytes, sizeof(bytes));
            OPENSSL_cleanse(bytes, sizeof(bytes));
            // The caller gets the token itself, 64 hex digits made from 32 random bytes, and the
            // list keeps its hash. Past the limit the oldest record, at the front, makes room.
            mTokens.push_back({HashToken(token), mUser});
            if (mTokens.size() > kMaxTokens)
                mTokens.erase(mTokens.begin());
            // A token that cannot be kept would fail at the next start.
            code = StoreTokens() ? STREAM_OK : STREAM_ERROR_UNKNOWN;
            if (code != STREAM_OK)
            {
                // The new record is still the last one, because room is made at the front.
                mTokens.pop_back();
                token.clear();
            }
        }
        else
            code = STREAM_ERROR_UNKNOWN;
    }
    Queue([done = std::move(done), code, token]() {
        if (done)
            done(code, token);
    });
    return STREAM_OK;
}

// Checks a token from RequestAuthToken and hands over the channel, or an empty one if the token is
// not known. The answer is fixed now, so later changes to the settings do not alter it.
int32_t LocalStreamService::Login(const std::string& token, LoginDone done)
{
    if (!mInitialized)
        return STREAM_ERROR_NOT_INITIALIZED;
    const int32_t code = IsKnownToken(token) ? STREAM_OK : STREAM_ERROR_INVALID_TOKEN;
    const StreamChannelInfo channel = code == STREAM_OK ? mChannel : StreamChannelInfo();
    Queue([done = std::move(done), code, channel]() {
        if (done)
            done(code, channel);
    });
    return STREAM_OK;
}

int32_t LocalStreamService::RequestIngestList(const std::string& token, IngestDone done)
{
    if (!mInitialized)
        return STREAM_ERROR_NOT_INITIALIZED;
    const int32_t code = IsKnownToken(token) ? STREAM_OK : STREAM_ERROR_INVALID_TOKEN;
    std::vector<StreamIngest> ingests = code == STREAM_OK ? mIngests : std::vector<StreamIngest>();
    Queue([done = std::move(done), code, ingests = std::move(ingests)]() {
        if (done)
            done(code, ingests);
    });
    return STREAM_OK;
}

int32_t LocalStreamService::RequestUserInfo(const std::string& token, Done done)
{
    if (!mInitialized)
        return STREAM_ERROR_NOT_INITIALIZED;
    const int32_t code = IsKnownToken(token) ? STREAM_OK : STREAM_ERROR_INVALID_TOKEN;
    Queue([done = std::move(done), code]() {
        if (done)
            done(code);
    });
    return STREAM_OK;
}

// There is one account and no separate stream data, so this merely checks the token and ignores
// the channel name.
int32_t LocalStreamService::RequestStreamInfo(const std::string& token, const std::string&, Done done)
{
    return RequestUserInfo(token, std::move(done));
}

int32_t LocalStreamService::SetStreamGame(const std::string& token, const std::string&, const std::string& game)
{
    if (!mInitialized)
        return STREAM_ERROR_NOT_INITIALIZED;
    if (!IsKnownToken(token))
        return STREAM_ERROR_INVALID_TOKEN;
    // The name is copied into the encoder's settings by StartStream, so a change made during a
    // stream takes effect with the next one.
    mGame = CleanStreamText(game, 255);
    return STREAM_OK;
}

// Finds the largest picture of the given aspect that the bandwidth can carry, within 1920 x 1080.
// With 3500 kbps, 30 frames, 0.1 bits per pixel and 16:9 there are about 1166667 pixels a frame,
// hence some 1440.2 x 810.1, rounded down to 1440 x 800. Unusable input leaves both sizes zero.
void LocalStreamService::ComputeMaxResolution(uint32_t kbps, uint32_t frameRate, float bitsPerPixel, float aspect,
                                              uint32_t& width, uint32_t& height)
{
    width = height = 0;
    // Written as a negated comparison so that NaN, which fails each comparison, is turned away as
    // well.
    if (!(bitsPerPixel > 0.0f) || !std::isfinite(bitsPerPixel) || !(aspect > 0.0f) || !std::isfinite(aspect))
        return;
    double w = 1920.0, h = 1080.0;
    if (frameRate > 0)
    {
        // w x h x rate x bpp <= bandwidth, with w = h x aspect.
        const double pixels = static_cast<double>(kbps) * 1000.0 / (frameRate * static_cast<double>(bitsPerPixel));
        h = std::sqrt(pixels / aspect);
        w = h * aspect;
    }
    // One factor for both sides keeps the aspect, and the 1.0 in the list prevents enlarging. A
    // zero bandwidth gives infinite quotients and so a factor of 1, and the zero size is caught
    // after rounding.
    const double fit = std::min({1.0, 1920.0 / w, 1080.0 / h});
    if (!(fit > 0.0))
        return;
    w *= fit;
    h *= fit;
    // Width goes down to a multiple of 32 and height to one of 16, so the budget is not exceeded.
    // With a frame rate of zero the full 1920 x 1080 therefore becomes 1920 x 1072.
    const uint32_t roundedW = static_cast<uint32_t>(std::min(w, 1920.0) / 32.0) * 32;
    const uint32_t roundedH = static_cast<uint32_t>(std::min(h, 1080.0) / 16.0) * 16;
    if (roundedW == 0 || roundedH == 0)
        return;
    width = roundedW;
    height = roundedH;
}

int32_t LocalStreamService::QueryMaxResolution(uint32_t kbps, uint32_t frameRate, float bitsPerPixel, float aspect,
                                               uint32_t& width, uint32_t& height)
{
    width = height = 0;
    if (!mInitialized)
        return STREAM_ERROR_NOT_INITIALIZED;
    ComputeMaxResolution(kbps, frameRate, bitsPerPixel, aspect, width, height);
    // The two sizes are set together or not at all, so testing the width is enough.
    return width ? STREAM_OK : STREAM_ERROR_INVALID_RESOLUTION;
}

int32_t LocalStreamService::StartStream(const StreamVideoParams& video, const StreamAudioParams& audio,
                                        const StreamIngest& ingest)
{
    if (!mInitialized)
        return STREAM_ERROR_NOT_INITIALIZED;
    // The encoder's presence marks a stream as running. One that has failed still counts, so
    // StopStream must be called before a new start.
    if (mEncoder)
        return STREAM_ERROR_ALREADY_STREAMING;
    if (video.mWidth == 0 || video.mHeight == 0 || video.mWidth > 1920 || video.mHeight > 1080 ||
        video.mWidth % 2 != 0 || video.mHeight % 2 != 0)
        return STREAM_ERROR_INVALID_RESOLUTION;
    if (video.mPixelFormat != STREAM_PIXELS_BGRA && video.mPixelFormat != STREAM_PIXELS_RGBA)
        return STREAM_ERROR_BAD_ARGUMENT;
    // The ingest comes from the caller and need not be one from the list, so its address is
    // checked again before it becomes part of a path.
    if (!IsAcceptableAddress(ingest.mAddress))
        return STREAM_ERROR_NO_INGEST;
    StreamEncoderConfig config;
    config.mRtmp = ingest.mAddress.compare(0, 7, "rtmp://") == 0;
    if (config.mRtmp)
        config.mUrl = ingest.mAddress;
    else
    {
        std::error_code error;
        const std::string folder = ExpandPath(GetUserDataPath()) + ingest.mAddress + "/";
        std::filesystem::create_directories(folder, error);
        char stamp[32];
        const time_t now = time(nullptr);
        struct tm local;
        localtime_r(&now, &local);
        strftime(stamp, sizeof(stamp), "%Y%m%d_%H%M%S", &local);
        config.mUrl = folder + "broadcast_" + stamp + ".mkv";
        // Two recordings begun in the same second would share a name, so the later ones get _2, _3
        // and so on. If the test itself fails, exists returns false and the loop ends.
        for (int n = 2; std::filesystem::exists(config.mUrl, error); ++n)
            config.mUrl = folder + "broadcast_" + stamp + "_" + std::to_string(n) + ".mkv";
    }
    config.mWidth = video.mWidth;
    config.mHeight = video.mHeight;
    config.mFrameRate = video.mFrameRate;
    config.mKbps = video.mMaxKbps;
    config.mAudio = audio.mAudio;
    config.mMicrophone = audio.mMicrophone;
    config.mLossless = mLossless;
    config.mBlueFirst = video.mPixelFormat == STREAM_PIXELS_BGRA;
    config.mGame = mGame;
    // Taken before the next line, which moves the configuration and its address away.
    mStreamTarget = config.mUrl;
    mEncoder = std::make_unique<StreamEncoder>(std::move(config));
    mEncoder->Start();
    return STREAM_OK;
}

int32_t LocalStreamService::StopStream()
{
    if (!mEncoder)
        return STREAM_ERROR_NOT_STREAMING;
    mEncoder->Stop();
    mEncoder.reset();
    return STREAM_OK;
}

int32_t LocalStreamService::SubmitFrame(uint8_t* buffer, uint64_t captureTime, FrameReleased released)
{
    if (!mEncoder)
        return STREAM_ERROR_NOT_STREAMING;
    if (mEncoder->Submit(buffer, captureTime, released))
        return STREAM_OK;
    // Separates a broken stream, which calls for a stop, from a single frame that was not taken
    // while the encoder still works.
    return mEncoder->HasFailed() ? STREAM_ERROR_INGEST_FAILED : STREAM_ERROR_UNKNOWN;
}

int32_t LocalStreamService::PauseVideo()
{
    if (!mEncoder)
        return STREAM_ERROR_NOT_STREAMING;
    mEncoder->Pause();
    return STREAM_OK;
}

int32_t LocalStreamService::ConnectChat(const std::string&, const std::string& token,
                                        const StreamChatCallbacks& callbacks)
{
    if (!mInitialized || !mChatInitialized)
        return STREAM_ERROR_NOT_INITIALIZED;
    if (!IsKnownToken(token))
        return STREAM_ERROR_INVALID_TOKEN;
    mChat = callbacks;
    mChatConnected = true;
    // Only what is appended from now on is this connection's chat.
    struct stat status;
    const std::string path = mFolder + kChatName;
    // A file that does not exist yet gives offset 0, so its first lines are delivered once it
    // appears.
    mChatOffset = stat(path.c_str(), &status) == 0 ? static_cast<uint64_t>(status.st_size) : 0;
    return STREAM_OK;
}

int32_t LocalStreamService::DisconnectChat()
{
    if (!mChatConnected)
        return STREAM_ERROR_CHAT_NOT_CONNECTED;
    mChatConnected = false;
    mChat = StreamChatCallbacks();
    return STREAM_OK;
}

void LocalStreamService::PumpChat()
{
    if (!mChatConnected)
        return;
    const std::string& path = mChatPath;
    struct stat status;
    if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
    {
        // While the file is gone the offset returns to the start, so a new file is read in full.
        mChatOffset = 0;
        return;
    }
    const uint64_t size = static_cast<uint64_t>(status.st_size);
    if (size < mChatOffset)
        mChatOffset = 0; // the file was replaced or cut: read it from the start
    if (size == mChatOffset)
        return;
    FILE* file = fopen(path.c_str(), "rb");
    if (!file)
        return;
    // Long backlogs are taken in pieces of at most kMaxChatReadBytes, and the rest waits for the
    // next pump.
    std::string chunk(static_cast<size_t>(std::min<uint64_t>(size - mChatOffset, kMaxChatReadBytes)), '\0');
    const bool positioned = fseeko(file, static_cast<off_t>(mChatOffset), SEEK_SET) == 0;
    const size_t got = positioned ? fread(chunk.data(), 1, chunk.size(), file) : 0;
    fclose(file);
    // The file may have shrunk since its size was taken, or the seek may have failed. Cutting to
    // the bytes really read keeps the filler zeros from being taken for chat.
    chunk.resize(got);
    size_t last = chunk.rfind('\n');
    if (last == std::string::npos)
    {
        // A line longer than a whole read is no chat line: dropped.
        if (chunk.size() == kMaxChatReadBytes)
        {
            LogMessage(LOG_WARNING, LOG_NETWORK, "LocalStreamService: an over-long chat line skipped");
            mChatOffset += chunk.size();
        }
        return;
    }
    // Moves past complete lines alone; a half-written tail is read again next time. From offset
    // 100, an x, a tab, a y, a newline and a z put the newline at position 3, so the offset
    // becomes 104 and the z waits.
    mChatOffset += last + 1;
    mChatBatch.clear();
    size_t start = 0;
    // Start never passes the last newline inside the loop, so the search below is sure to find
    // one.
    while (start <= last)
    {
        const size_t end = chunk.find('\n', start);
        const std::string line = chunk.substr(start, end - start);
        start = end + 1;
        const size_t tab = line.find('\t');
        StreamChatMessage message;
        if (tab != std::string::npos)
        {
            // The first tab separates sender and text. A line without one leaves the sender empty
            // and is dropped below, as is a sender of which cleaning leaves nothing.
            message.mSender = CleanStreamText(line.substr(0, tab), 63);
            message.mText = CleanStreamText(line.substr(tab + 1), 511);
        }
        if (message.mSender.empty())
        {
            // Blank lines, also those with a CRLF end, are passed over without a warning.
            if (!line.empty() && line != "\r")
                LogMessage(LOG_WARNING, LOG_NETWORK, "LocalStreamService: a chat line without a sender skipped");
            continue;
        }
        mChatBatch.push_back(std::move(message));
    }
    // The handler may disconnect the chat it is called from.
    const std::function<void(const std::vector<StreamChatMessage>&)> onMessages = mChat.mOnMessages;
    if (!mChatBatch.empty() && onMessages)
        onMessages(mChatBatch);
}
