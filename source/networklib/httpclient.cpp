/*
 * Judges an address by its first 7 or 8 characters alone.
 */
#include "networklib/httpclient.h"

#include "systemlib/textutil.h"

bool IsFetchableUrl(const std::string& url)
{
    return CompareNoCase(url.c_str(), "http://", 7) == 0 || CompareNoCase(url.c_str(), "https://", 8) == 0;
}
