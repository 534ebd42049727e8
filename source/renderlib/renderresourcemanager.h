#pragma once

// A resource manager of GL resources. The last unload of a handle does not
// destroy the resource: it waits in a pending list until the end of the next
// frame, after the commands and draws of that frame that may still name it.

#include "renderlib/renderer.h"

#include "systemlib/criticalsection.h"
#include "systemlib/resourcemanager.h"

#include <algorithm>
#include <vector>

template <typename T>
class RenderResourceManager : public ResourceManager<T>
{
public:
    explicit RenderResourceManager(Renderer& renderer) : mRenderer(renderer)
    {
        mRenderer.AddEndFrameCallback(this, &ProcessPendingReleasesThunk);
    }
    ~RenderResourceManager() override
    {
        {
            ScopedCriticalSection lock(&mLock);
            Flush(0);
            Flush(1);
        }
        mRenderer.RemoveEndFrameCallback(this, &ProcessPendingReleasesThunk);
    }

    // Destroys what the previous frame released and starts collecting anew.
    void ProcessPendingReleases()
    {
        ScopedCriticalSection lock(&mLock);
        mCurrent = (mCurrent - 1) & 1;
        Flush(mCurrent);
    }
    // Destroys every resource waiting for release, list 0 first.
    void FlushPendingReleases()
    {
        ScopedCriticalSection lock(&mLock);
        Flush(0);
        Flush(1);
    }
    bool IsPendingRelease(ResourceHandle handle) const
    {
        return Contains(mPending[0], handle) || Contains(mPending[1], handle);
    }
    Renderer& GetRenderer() const { return mRenderer; }

protected:
    void Release(ResourceHandle handle) override
    {
        ScopedCriticalSection lock(&mLock);
        // A handle waits once, whichever list holds it: destroying it twice
        // would free a handle that may already belong to another resource.
        if (IsPendingRelease(handle))
            return;
        mPending[mCurrent].push_back(handle);
    }

private:
    static void ProcessPendingReleasesThunk(void* self)
    {
        static_cast<RenderResourceManager*>(self)->ProcessPendingReleases();
    }
    static bool Contains(const std::vector<ResourceHandle>& list, ResourceHandle handle)
    {
        return std::find(list.begin(), list.end(), handle) != list.end();
    }
    void Flush(uint32_t index)
    {
        for (ResourceHandle handle : mPending[index])
        {
            mRenderer.OnResourceDestroyed(this->mResources[handle].mResource);
            ResourceManager<T>::Release(handle);
        }
        mPending[index].clear();
    }

    Renderer& mRenderer;
    CriticalSection mLock;
    uint32_t mCurrent = 0;
    std::vector<ResourceHandle> mPending[2];
};
