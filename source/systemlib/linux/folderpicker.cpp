#include "systemlib/folderpicker.h"

#include "systemlib/logger.h"

// The desktop stack the engine runs on offers no folder picker of its own, so
// every request reads as a cancel; the log says why nothing was shown.
std::string BrowseForFolder(const std::string& title)
{
    LogMessage(LOG_WARNING, LOG_GENERAL, "BrowseForFolder '%s': no folder picker on this platform", title.c_str());
    return std::string();
}
