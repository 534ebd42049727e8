/*
 * Two stateless helpers for the service's users: one maps codes to fixed texts, the other filters
 * and shortens text.
 */
#include "streamlib/streamservice.h"

#include <algorithm>

const char* GetStreamErrorText(int32_t code)
{
    switch (code)
    {
    case STREAM_OK:
        return "SVC_EC_SUCCESS";
    case STREAM_ERROR_NOT_INITIALIZED:
        return "SVC_EC_NOT_INITIALIZED";
    case STREAM_ERROR_NO_SERVICE:
        return "SVC_EC_NO_STREAM_SERVICE";
    case STREAM_ERROR_BAD_ARGUMENT:
        return "SVC_EC_INVALID_ARGUMENT";
    case STREAM_ERROR_AUTH_FAILED:
        return "SVC_EC_AUTHENTICATION_FAILED";
    case STREAM_ERROR_INVALID_TOKEN:
        return "SVC_EC_INVALID_AUTHTOKEN";
    case STREAM_ERROR_NO_INGEST:
        return "SVC_EC_NO_INGEST_SERVER";
    case STREAM_ERROR_NOT_STREAMING:
        return "SVC_EC_STREAM_NOT_STARTED";
    case STREAM_ERROR_CHAT_NOT_CONNECTED:
        return "SVC_EC_CHAT_NOT_CONNECTED";
    case STREAM_ERROR_NOT_SUPPORTED:
        return "SVC_EC_STREAMING_NOT_SUPPORTED";
    case STREAM_ERROR_INGEST_FAILED:
        return "SVC_EC_INGEST_CONNECTION_FAILED";
    case STREAM_ERROR_ALREADY_STREAMING:
        return "SVC_EC_STREAM_ALREADY_STARTED";
    case STREAM_ERROR_INVALID_RESOLUTION:
        return "SVC_EC_INVALID_RESOLUTION";
    case STREAM_ERROR_STREAM_INFO_PENDING:
        return "SVC_EC_STREAM_INFO_PENDING";
    default:
        return "SVC_EC_UNKNOWN";
    }
}

std::string CleanStreamText(const std::string& text, size_t maxBytes)
{
    std::string out;
    out.reserve(std::min(text.size(), maxBytes));
    // Read as unsigned, because UTF-8 bytes from 0x80 up would be negative in a signed char and be
    // dropped as control bytes. Filtering comes before the cut, so dropped bytes do not count
    // against maxBytes.
    for (unsigned char c : text)
        if (c >= 0x20 && c != 0x7F)
            out += static_cast<char>(c);
    if (out.size() > maxBytes)
    {
        // out[end] is the first byte cut off. With maxBytes 2 and the bytes 61 C3 A9, out[2] is a
        // continuation byte, so end moves to 1, where C3 starts a character, and 61 alone remains.
        size_t end = maxBytes;
        // Back to the first byte of the character that would be split.
        while (end > 0 && (static_cast<unsigned char>(out[end]) & 0xC0) == 0x80)
            --end;
        out.resize(end);
    }
    return out;
}
