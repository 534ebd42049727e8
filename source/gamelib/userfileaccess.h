#pragma once

// Where script-given paths may point. Scripts (mods downloaded from the
// workshop among them) can read files only inside the user data folder and
// inside folders the user picked through the folder picker in this session,
// and diagnostic dumps always go to fixed files of the user data folder.

#include <string>

namespace UserFileAccess
{
// Remembers a folder the user chose, for later reads below it.
void AddPickedFolder(const std::string& folder);

// The file a script path names, when it lies inside an allowed area: a
// relative path is taken under the user data folder, an "APP:" path is
// expanded, an absolute path must already lie inside an area. A path with a
// ".." component is refused, and the file's real location (symbolic links
// followed) must lie inside the area too. False (logged) otherwise.
bool ResolveReadablePath(const std::string& scriptPath, std::string& out);

// Reads the whole file as text, with "\r\n" line ends turned into "\n" as a
// text-mode read does. False when it cannot be opened or read to the end.
bool ReadTextFile(const std::string& path, std::string& out);

// The one file texture lists are dumped to: "texture_info.txt" in the user data folder.
std::string GetTextureDumpPath();
} // namespace UserFileAccess
