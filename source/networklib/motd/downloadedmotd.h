#pragma once

// The message-of-the-day manager of a connected game: the picture is
// fetched through the HTTP client, kept only when it is a texture file that
// arrived with status 200, written whole over the cached one, and recorded
// under the id its own request asked for.

#include "networklib/connection.h"
#include "networklib/httpclient.h"
#include "networklib/motdmanager.h"

#include <cstdint>
#include <map>
#include <string>

class Settings;

class DownloadedMOTDManager : public MOTDManager
{
public:
    // imagesFolder: where "motd.tex" is written, seen from the working
    // folder; the default is the data folder's "images/", which the "DEV"
    // file system reads as "images/motd.tex". The id of the stored picture
    // is kept in the settings ("MISC", "MOTD_IMG"; not owned, null keeps none).
    DownloadedMOTDManager(HttpClient& http, Settings* settings, const std::string& imagesFolder = "../data/images/");
    // Drops every pending download.
    ~DownloadedMOTDManager() override;
    DownloadedMOTDManager(const DownloadedMOTDManager&) = delete;
    DownloadedMOTDManager& operator=(const DownloadedMOTDManager&) = delete;

    void GetMOTDImage(MOTDClient* client, const std::string& url, bool useCache, const std::string& imageId) override;
    void ClearCallback() override;

    // The picture "images/motd.tex" opens on "DEV".
    static bool PictureExists();

private:
    // The download's completion; the receiver comes from the delegate and
    // the handle names the request's own image id.
    void OnImageDownloaded(const std::string& response, bool ok, uint32_t status, uint32_t handle);
    // Writes the picture over the cached one; false (logged) when the answer
    // is no texture with status 200 or the write failed.
    bool StorePicture(const std::string& bytes, uint32_t status);
    // Tells the client (when one waits) whether a picture is there; with
    // release the client is forgotten first.
    void Complete(bool ok, bool release);

    ConnectionList mDownloads;
    HttpClient& mHttp;
    Settings* mSettings;
    std::string mImagesFolder;
    MOTDClient* mClient = nullptr;
    // The image id of each download under way, by handle.
    std::map<uint32_t, std::string> mPendingIds;
    uint32_t mNextHandle = 1;
    // The handle of the newest download whose picture was stored: an
    // older request answered later never replaces it.
    uint32_t mNewestStored = 0;
};
