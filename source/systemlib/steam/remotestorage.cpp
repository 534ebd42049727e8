/*
 * Holds the process-wide storage pointer, atomic so that threads may fetch it while another
 * replaces it.
 */
#include "systemlib/steam/remotestorage.h"

#include <atomic>

namespace
{
std::atomic<RemoteStorage*> gRemoteStorage{nullptr};
}

RemoteStorage* SteamRemoteStorage()
{
    return gRemoteStorage.load();
}

void SetSteamRemoteStorage(RemoteStorage* storage)
{
    gRemoteStorage.store(storage);
}
