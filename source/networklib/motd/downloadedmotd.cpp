#include "networklib/motd/downloadedmotd.h"

#include "systemlib/atomicfile.h"
#include "systemlib/folders.h"
#include "systemlib/logger.h"
#include "systemlib/settings.h"
#include "systemlib/vornfile.h"

#include <cstring>

namespace
{
constexpr const char* kPicturePath = "images/motd.tex";
constexpr const char* kPictureName = "motd.tex";
constexpr uint32_t kTimeoutSeconds = 30;
// Every texture file begins with these four bytes.
constexpr char kTextureMagic[4] = {'V', 'T', 'E', 'X'};

} // namespace

DownloadedMOTDManager::DownloadedMOTDManager(HttpClient& http, Settings* settings, const std::string& imagesFolder)
    : mHttp(http), mSettings(settings), mImagesFolder(imagesFolder)
{
    if (!mImagesFolder.empty() && mImagesFolder.back() != '/')
        mImagesFolder += '/';
}

DownloadedMOTDManager::~DownloadedMOTDManager()
{
    mDownloads.DisconnectAll();
}

bool DownloadedMOTDManager::PictureExists()
{
    static const HashedString dev("DEV");
    FileHandle* handle = FileOpenStream(kPicturePath, FILE_MODE_BINARY, dev);
    const bool exists = FileGetStatus(handle) != FILE_STATUS_NOT_FOUND;
    FileClose(handle);
    return exists;
}

void DownloadedMOTDManager::GetMOTDImage(MOTDClient* client, const std::string& url, bool useCache,
                                         const std::string& imageId)
{
    mClient = client;
    if (useCache)
    {
        Complete(true, false);
        return;
    }
    const char* stored = mSettings ? mSettings->GetValue("MISC", "MOTD_IMG", SETTINGS_FILE_USER) : nullptr;
    if (stored && imageId == stored && PictureExists())
    {
        Complete(true, true);
        return;
    }
    const uint32_t handle = mNextHandle++;
    mPendingIds[handle] = imageId;
    DelegateConnection* connection = new DelegateConnection(
        &mDownloads, HttpDelegate::Bind<DownloadedMOTDManager, &DownloadedMOTDManager::OnImageDownloaded>(this));
    if (!mHttp.Request(connection, handle, url, "GET", std::string(), kTimeoutSeconds))
    {
        // Nothing will answer: the same as a failed download.
        mPendingIds.erase(handle);
        Complete(false, true);
    }
}

void DownloadedMOTDManager::ClearCallback()
{
    mDownloads.DisconnectAll();
    mPendingIds.clear();
    mClient = nullptr;
}

void DownloadedMOTDManager::OnImageDownloaded(const std::string& response, bool ok, uint32_t status, uint32_t handle)
{
    auto found = mPendingIds.find(handle);
    if (found == mPendingIds.end())
        return;
    const std::string imageId = found->second;
    mPendingIds.erase(found);
    bool stored = false;
    if (!ok)
        LogMessage(LOG_INFO, LOG_NETWORK, "MOTD: picture '%s' not downloaded", imageId.c_str());
    else if (handle < mNewestStored)
        LogMessage(LOG_INFO, LOG_NETWORK, "MOTD: picture '%s' not stored: a newer one is", imageId.c_str());
    else if (StorePicture(response, status))
        stored = true;
    if (stored)
    {
        // Only now does the id name the file on disk.
        mNewestStored = handle;
        if (mSettings)
            mSettings->SetValue("MISC", "MOTD_IMG", imageId.c_str(), SETTINGS_FILE_USER);
    }
    Complete(stored, true);
}

bool DownloadedMOTDManager::StorePicture(const std::string& bytes, uint32_t status)
{
    // An error page or any other answer must not replace a good picture:
    // the bytes go to the texture loader on every later run.
    if (status != 200)
    {
        LogMessage(LOG_INFO, LOG_NETWORK, "MOTD: picture not stored: HTTP status %u", status);
        return false;
    }
    if (bytes.size() < sizeof(kTextureMagic) || memcmp(bytes.data(), kTextureMagic, sizeof(kTextureMagic)) != 0)
    {
        LogMessage(LOG_INFO, LOG_NETWORK, "MOTD: picture not stored: the answer is not a texture file");
        return false;
    }
    const std::string folder = mImagesFolder.substr(0, mImagesFolder.size() - 1);
    if (!IsDirectory(folder) && !MakeDirectory(folder))
    {
        LogMessage(LOG_WARNING, LOG_NETWORK, "MOTD: picture not stored: cannot create %s", folder.c_str());
        return false;
    }
    // A temporary file renamed over the old one: a crash or a full disk
    // leaves the old picture whole.
    const std::string path = mImagesFolder + kPictureName;
    if (!WriteFileAtomically(path.c_str(), bytes.data(), bytes.size()))
    {
        LogMessage(LOG_WARNING, LOG_NETWORK, "MOTD: picture not stored: cannot write %s", path.c_str());
        return false;
    }
    return true;
}

void DownloadedMOTDManager::Complete(bool ok, bool release)
{
    const bool exists = PictureExists();
    // The screens reach the picture through the atlas "images/motd.xml",
    // which needs the atlas manager this engine does not have yet.
    if (exists)
        LogMessage(LOG_INFO, LOG_GENERAL, "MOTD: atlas images/motd.xml not loaded: no atlas manager");
    MOTDClient* client = mClient;
    if (!client)
    {
        LogMessage(LOG_INFO, LOG_GENERAL, "GetMOTDImageComplete no callback");
        return;
    }
    // Forgotten before the call: the callback may ask for a new picture.
    if (release)
        mClient = nullptr;
    client->OnMOTDImageComplete(exists, ok, release);
}
