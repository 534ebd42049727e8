#pragma once

#include <string>

// Shows the platform's folder picker with the title and answers the chosen
// folder's path, or an empty text when the user cancels (or the platform has
// no picker).
std::string BrowseForFolder(const std::string& title);
