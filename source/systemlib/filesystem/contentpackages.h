#pragma once

// Content packages mounted in front of the data folder at start-up: the newest
// patch and every installed downloadable-content package. A package is a zip
// file or a plain folder; each is mounted as "DEV=" + its path at the front of
// the file layer's list, so the package mounted last is searched first.

#include <cstdint>
#include <map>
#include <string>

class FileSystem;

// Mounts one package: nothing for an empty path or one beginning with "#"; a
// path ending in ".zip" (any case) as a zip package, anything else as a
// folder. The mounted file system, or null when the mount failed.
FileSystem* MountPackage(const std::string& path);

// Mounts the patch with the highest number from 99 down to 1: the folder
// root + "PATCH%02d" holding "patchinfo.txt". Inside it "patch.zip", else
// "patch.psarc", else the folder itself is mounted. `root` is the game's own
// data root ("" for the working folder, else ending in "/"); a non-empty
// content root path takes its place. Returns the mounted file system or null.
FileSystem* MountNewestPatch(const std::string& root);

// Mounts each installed package in ascending content id: "dlc.zip", else
// "dlc.psarc", else the folder itself; each mounted one is recorded as a
// MountedPackage. `installed` maps content id to folder, as the distribution
// platform reports it.
void MountInstalledContent(const std::map<uint32_t, std::string>& installed);
