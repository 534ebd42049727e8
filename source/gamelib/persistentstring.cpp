#include "gamelib/persistentstring.h"

#include "systemlib/envelope.h"
#include "systemlib/logger.h"

#include <cstdio>
#include <cstring>

bool BuildPersistentString(const std::string& text, bool encode, std::string& out)
{
    out.clear();
    char header[kPersistentHeaderSize + 1];
    snprintf(header, sizeof(header), "VORN%6d%c", kPersistentFormatVersion, encode ? 'D' : ' ');
    if (!encode)
    {
        // The whole script text, zero bytes included: cutting it would store
        // less than the script saved and still report success.
        out.reserve(kPersistentHeaderSize + text.size());
        out.append(header, kPersistentHeaderSize);
        out.append(text);
        return true;
    }
    if (text.find('\0') != std::string::npos)
    {
        LogMessage(LOG_ERROR, LOG_GENERAL, "Persistent string not saved: a text to encode holds a zero byte");
        return false;
    }
    std::string envelope;
    if (!ZipAndEncodeString(text.c_str(), envelope))
        return false;
    out.reserve(kPersistentHeaderSize + envelope.size());
    out.append(header, kPersistentHeaderSize);
    out.append(envelope);
    return true;
}

bool ReadPersistentString(const void* data, size_t size, bool encodedDefault, std::string& out)
{
    out.clear();
    const char* bytes = static_cast<const char*>(data);
    if (!bytes)
        size = 0;
    bool encoded = encodedDefault;
    size_t start = 0;
    // The six version characters are not read: version 1 is the only one written.
    if (size >= kPersistentHeaderSize && memcmp(bytes, "VORN", 4) == 0)
    {
        encoded = bytes[10] == 'D';
        start = kPersistentHeaderSize;
    }
    const std::string payload(bytes ? bytes + start : "", size - start);
    if (!encoded)
    {
        out = payload;
        return true;
    }
    return DecodeAndUnzipString(payload, out);
}
