// The broadcasting manager's webcams: the devices the service reports, the
// format each is started in, and the newest picture copied into a texture
// once a frame for the scripts to draw. Main thread only.

#include "gamelib/broadcastmanager.h"

#include "renderlib/OpenGL/hwtexture.h"
#include "renderlib/basetexture.h"
#include "renderlib/passes/gamerenderer.h"
#include "renderlib/rendermanagers.h"
#include "systemlib/logger.h"

#include <cstdio>

namespace
{
// Used for log text only. A status that is neither started nor stopped gets the uninitialized
// name, so the result is never null.
const char* StatusName(uint32_t status)
{
    switch (status)
    {
    case WEBCAM_STATUS_STARTED:
        return "WEBCAM_DEVICE_STARTED";
    case WEBCAM_STATUS_STOPPED:
        return "WEBCAM_DEVICE_STOPPED";
    default:
        return "WEBCAM_DEVICE_UNINITIALIZED";
    }
}
} // namespace

// Walks the formats in order of preference on the outside and the device's list on the inside, so
// preference beats list order: with BGR24 at index 0 and BGRA at index 2 the result is 2. The
// result is the capability's own mIndex, not its position in the list, which is why UpdateWebcam
// has to search for it again.
int32_t cBroadcastManager::ChooseWebcamCapability(const StreamWebcamDevice& device)
{
    for (uint32_t format : {WEBCAM_FORMAT_BGRA, WEBCAM_FORMAT_BGR24, WEBCAM_FORMAT_BGRX})
        for (const StreamWebcamCapability& capability : device.mCapabilities)
            if (capability.mFormat == format)
                return static_cast<int32_t>(capability.mIndex);
    return -1;
}

// count is in pixels, three bytes each: 10 20 30 becomes 30 20 10. The two buffers must not be the
// same, since the first write of a pixel would destroy the byte that its third write reads.
void cBroadcastManager::SwapRedAndBlue(size_t count, const uint8_t* source, uint8_t* destination)
{
    for (size_t i = 0; i < count; ++i)
    {
        destination[i * 3] = source[i * 3 + 2];
        destination[i * 3 + 1] = source[i * 3 + 1];
        destination[i * 3 + 2] = source[i * 3];
    }
}

// The pointer leads into mWebcams, so it holds only until a device is added or removed.
cBroadcastManager::WebcamEntry* cBroadcastManager::FindWebcam(uint32_t index)
{
    for (WebcamEntry& entry : mWebcams)
        if (entry.mDevice.mIndex == index)
            return &entry;
    return nullptr;
}

void cBroadcastManager::OnWebcamDeviceChange(bool added, const StreamWebcamDevice& device)
{
    if (added)
    {
        WebcamEntry entry;
        entry.mDevice = device;
        entry.mCapabilityIndex = ChooseWebcamCapability(device);
        mWebcams.push_back(std::move(entry));
        return;
    }
    // A removed device is matched by name, and only the first match goes. The entry holds a plain
    // texture pointer that erasing it would not free, so the texture must be released first.
    for (auto it = mWebcams.begin(); it != mWebcams.end(); ++it)
        if (it->mDevice.mName == device.mName)
        {
            if (it->mStarted)
                HandleDeviceStopped(it->mDevice.mIndex);
            ReleaseWebcamTexture(*it);
            mWebcams.erase(it);
            return;
        }
}

StreamService::WebcamStatus cBroadcastManager::MakeWebcamStatus()
{
    // The service may keep this callback longer than the manager lives. The weak pointer lets it
    // notice that and do nothing, without itself keeping mAlive in existence.
    return [this, alive = std::weak_ptr<int>(mAlive)](const StreamWebcamDevice& device,
                                                      const StreamWebcamCapability& capability, int32_t code,
                                                      uint32_t status) {
        if (alive.lock())
            OnWebcamDeviceStatus(device, capability, code, status);
    };
}

void cBroadcastManager::StartWebcamDevice(uint32_t index)
{
    WebcamEntry* entry = FindWebcam(index);
    if (!entry)
        return;
    if (entry->mCapabilityIndex < 0)
    {
        PostStatus("Failed to start webcam, format not supported");
        return;
    }
    // A successful call does not mark the entry as started. That happens in HandleDeviceStarted,
    // when the service reports the status through the callback.
    const int32_t code =
        mService.StartWebcamDevice(index, static_cast<uint32_t>(entry->mCapabilityIndex), MakeWebcamStatus());
    if (IsStreamFailure(code))
        PostStatus("Error starting device: " + std::string(GetStreamErrorText(code)));
}

// mStarted is left alone here as well and is cleared once the stop is reported. An unknown index
// is ignored silently.
void cBroadcastManager::StopWebcamDevice(uint32_t index)
{
    if (!FindWebcam(index))
        return;
    const int32_t code = mService.StopWebcamDevice(index, MakeWebcamStatus());
    if (IsStreamFailure(code))
        PostStatus("Error stopping device: " + std::string(GetStreamErrorText(code)));
}

void cBroadcastManager::OnWebcamDeviceStatus(const StreamWebcamDevice& device, const StreamWebcamCapability& capability,
                                             int32_t code, uint32_t status)
{
    // A failed report is only logged, so the entry keeps the started flag and texture it had.
    if (IsStreamFailure(code))
    {
        printf("Error with device status: %s %s - %s\n", GetStreamErrorText(code), device.mName.c_str(),
               StatusName(status));
        return;
    }
    if (status == WEBCAM_STATUS_STARTED)
        HandleDeviceStarted(device.mIndex, capability);
    else if (status == WEBCAM_STATUS_STOPPED)
        HandleDeviceStopped(device.mIndex);
    printf("Device status: %s - %s\n", device.mName.c_str(), StatusName(status));
}

void cBroadcastManager::HandleDeviceStarted(uint32_t index, const StreamWebcamCapability& capability)
{
    WebcamEntry* entry = FindWebcam(index);
    if (!entry)
        return;
    if (entry->mStarted)
        LogMessage(LOG_INFO, LOG_GENERAL,
                   "HandleDeviceStarted - Warning - Handling start for webcam device that has already started");
    entry->mTopToBottom = capability.mTopToBottom;
    // The texture of an earlier start goes: a new one is made for this start.
    ReleaseWebcamTexture(*entry);
    entry->mTexture = CreateWebcamTexture(capability.mFormat, capability.mWidth, capability.mHeight);
    // Emptied buffers make UpdateWebcam size them again at the next picture, as this start may use
    // another picture size.
    entry->mRgb = std::vector<uint8_t>();
    entry->mFetch = std::vector<uint8_t>();
    entry->mTextureHandle = -1;
    entry->mStarted = true;
}

// The texture and its handle stay, so the last picture remains usable until the device starts
// again or is removed.
void cBroadcastManager::HandleDeviceStopped(uint32_t index)
{
    if (WebcamEntry* entry = FindWebcam(index))
        entry->mStarted = false;
}

// Returns null without a renderer, for an empty size, for another format or when initialization
// fails. UpdateWebcam then passes over the device even though it counts as started. The caller
// owns the result.
HWTexture* cBroadcastManager::CreateWebcamTexture(uint32_t format, uint32_t width, uint32_t height)
{
    if (!mRenderer || width == 0 || height == 0)
        return nullptr;
    uint32_t pixelFormat;
    if (format == WEBCAM_FORMAT_BGR24)
        pixelFormat = PixelFormat::RGB8;
    else if (format == WEBCAM_FORMAT_BGRX || format == WEBCAM_FORMAT_BGRA)
        pixelFormat = PixelFormat::BGRA8;
    else
        return nullptr;
    HWTexture* texture = new HWTexture(width, height, pixelFormat, TextureType::TEXTURE_2D, 0, "webcam");
    // Black until the first picture.
    const std::vector<uint8_t> black(static_cast<size_t>(width) * height * (format == WEBCAM_FORMAT_BGR24 ? 3 : 4));
    if (!mRenderer->InitializeTexture(texture, static_cast<uint32_t>(black.size()), black.data()))
    {
        delete texture;
        return nullptr;
    }
    return texture;
}

// Ownership follows the handle. Once the texture has one, the texture manager holds it and it must
// be unloaded there; before that the entry is the sole owner and deletes it. Deleting null is
// harmless, so an entry without a texture may be passed.
void cBroadcastManager::ReleaseWebcamTexture(WebcamEntry& entry)
{
    if (entry.mTextureHandle != -1)
    {
        if (TextureManager* textures = mRenderer ? mRenderer->GetTextureManager() : nullptr)
            textures->Unload(static_cast<ResourceHandle>(entry.mTextureHandle));
    }
    else
        delete entry.mTexture;
    entry.mTexture = nullptr;
    entry.mTextureHandle = -1;
}

void cBroadcastManager::UpdateWebcam()
{
    if (!mWebcamEnabled || !mRenderer)
        return;
    WebcamEntry* entry = nullptr;
    // A started device with no new picture does not hold up those after it, and at most one
    // picture is uploaded per call.
    for (WebcamEntry& candidate : mWebcams)
        if (candidate.mStarted && candidate.mTexture && mService.IsWebcamFrameAvailable(candidate.mDevice.mIndex))
        {
            entry = &candidate;
            break;
        }
    if (!entry)
        return;
    const StreamWebcamCapability* capability = nullptr;
    for (const StreamWebcamCapability& c : entry->mDevice.mCapabilities)
        if (static_cast<int32_t>(c.mIndex) == entry->mCapabilityIndex)
            capability = &c;
    if (!capability)
        return;
    // Widened before multiplying, so the product is not limited to 32 bits.
    const size_t pixels = static_cast<size_t>(capability->mWidth) * capability->mHeight;
    if (entry->mFetch.empty())
    {
        // For 640 x 480 this gives 921600 bytes for mRgb and 1228800 for mFetch. The fetch buffer
        // has room for four bytes a pixel in either case, though BGR24 fills three.
        entry->mRgb.resize(pixels * 3);
        entry->mFetch.resize(pixels * 4);
    }
    // On failure the texture keeps its earlier picture, and a device without a handle still gets
    // none.
    if (IsStreamFailure(mService.GetWebcamFrame(entry->mDevice.mIndex, entry->mFetch.data(), capability->mWidth,
                                                capability->mHeight)))
        return;
    // BGR24 goes into an RGB8 texture, so its red and blue must change places; the four-byte
    // formats match BGRA8 and are uploaded as fetched.
    if (capability->mFormat == WEBCAM_FORMAT_BGR24)
    {
        SwapRedAndBlue(pixels, entry->mFetch.data(), entry->mRgb.data());
        mRenderer->UpdateTexture(entry->mTexture, static_cast<uint32_t>(pixels * 3), entry->mRgb.data());
    }
    else
        mRenderer->UpdateTexture(entry->mTexture, static_cast<uint32_t>(pixels * 4), entry->mFetch.data());
    // Registered only after the first upload, so scripts never receive the handle of the black
    // texture. From here on ReleaseWebcamTexture must unload it rather than delete it.
    if (entry->mTextureHandle == -1)
        if (TextureManager* textures = mRenderer->GetTextureManager())
            entry->mTextureHandle = static_cast<int32_t>(textures->Add(entry->mTexture));
}

int32_t cBroadcastManager::GetWebcamTextureHandle() const
{
    if (!mWebcamEnabled)
        return -1;
    // Compares the service's device index, not the position in mWebcams.
    for (const WebcamEntry& entry : mWebcams)
        if (entry.mDevice.mIndex == 1)
            return entry.mTextureHandle;
    return -1;
}
