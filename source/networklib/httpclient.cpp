#include "networklib/httpclient.h"

#include <strings.h>

bool IsFetchableUrl(const std::string& url)
{
    return strncasecmp(url.c_str(), "http://", 7) == 0 || strncasecmp(url.c_str(), "https://", 8) == 0;
}
