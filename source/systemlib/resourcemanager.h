#pragma once

#include "systemlib/assert.h"
#include "systemlib/hashedstring.h"
#include "systemlib/logger.h"
#include "systemlib/polymorphicbase.h"
#include "systemlib/timer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// An index into one manager's records; INVALID_RESOURCE_HANDLE means none.
using ResourceHandle = uint32_t;
constexpr ResourceHandle INVALID_RESOURCE_HANDLE = 0xFFFFFFFFu;

// True when two names are the same name to the name hash: equal bytes with
// only 'A' to 'Z' folded, as StringHash folds them.
inline bool ResourceNamesMatch(const char* a, const char* b)
{
    for (;; ++a, ++b)
    {
        char ca = *a, cb = *b;
        if (ca >= 'A' && ca <= 'Z')
            ca = static_cast<char>(ca - 'A' + 'a');
        if (cb >= 'A' && cb <= 'Z')
            cb = static_cast<char>(cb - 'A' + 'a');
        if (ca != cb)
            return false;
        if (!ca)
            return true;
    }
}

// A store of shared resources of type T by handle: loads a resource the first
// time its name is asked for, counts references, reuses freed handles last
// freed first, and reports the resources never released when destroyed.
// Not locked: the owner serialises its use.
template <typename T>
class ResourceManager : public PolymorphicBase
{
public:
    struct ResourceRecord
    {
        uint32_t mRefCount = 0;
        T* mResource = nullptr; // owned; null when the slot is free
        std::string mName;      // empty for resources added without a name
    };

    ResourceManager() = default;
    // Logs and frees every resource still held (the orphan report).
    ~ResourceManager() override;
    ResourceManager(const ResourceManager&) = delete;
    ResourceManager& operator=(const ResourceManager&) = delete;

    // A short text naming the resource type, for the log.
    virtual const char* GetTypeName() const { return "UNKNOWN"; }

    // The handle of the named resource with one reference more, creating it on
    // first use; INVALID_RESOURCE_HANDLE (and an error line) when that fails.
    ResourceHandle Load(const char* name);
    ResourceHandle Load(const std::string& name) { return Load(name.c_str()); }

    // Takes ownership of a resource that cannot be found by name; count 1.
    // A null resource gives INVALID_RESOURCE_HANDLE.
    ResourceHandle Add(T* resource);
    // Takes ownership of a resource under a name. When the name is already
    // held, its count goes up, the given resource is destroyed and the existing
    // handle returned; added (when given) tells whether the resource was kept.
    ResourceHandle Add(T* resource, const char* name, bool* added = nullptr);

    // Drops one reference; the last one releases the resource and frees the
    // handle. INVALID_RESOURCE_HANDLE is ignored.
    void Unload(ResourceHandle handle);

    // One reference more on a live handle, for a holder given the handle
    // rather than the name; false (nothing taken) for a handle of nothing.
    bool AddRef(ResourceHandle handle)
    {
        if (!IsValid(handle))
            return false;
        ++mResources[handle].mRefCount;
        return true;
    }

    // The handle of a loaded name, without taking a reference; none when absent.
    ResourceHandle Find(const char* name) const;
    ResourceHandle Find(const std::string& name) const { return Find(name.c_str()); }
    // The handle of the first loaded name with this hash, without taking a
    // reference; for callers that hold only a hash.
    ResourceHandle FindByHash(uint32_t hash) const;

    // True for a handle of a live resource (check handles that scripts or
    // files hand over before GetResource).
    bool IsValid(ResourceHandle handle) const
    {
        return handle < mResources.size() && mResources[handle].mRefCount > 0 && mResources[handle].mResource;
    }
    // The resource of a live handle.
    T* GetResource(ResourceHandle handle) const
    {
        VASSERT(handle < mResources.size());
        const ResourceRecord& rec = mResources[handle];
        VASSERT(rec.mRefCount > 0);
        return rec.mResource;
    }

protected:
    // Makes the named resource, or null when it cannot be had.
    virtual T* Create(const char* name) { return nullptr; }
    // The final release of a record whose count is 1: frees the handle and
    // destroys the resource. Managers that hold more per resource override it
    // and end with this one.
    virtual void Release(ResourceHandle handle);
    virtual void OnAdd(T* resource) {}
    virtual void OnLoad(T* resource) {}
    virtual void OnUnload(T* resource) {}
    // Destroys every resource still held, for a manager whose resources need
    // something of it (a device, shared meshes) and so must go in its own
    // destructor rather than be reported as orphans by this one.
    void DestroyAll()
    {
        for (ResourceRecord& rec : mResources)
        {
            delete rec.mResource;
            rec.mResource = nullptr;
            rec.mRefCount = 0;
        }
    }

    std::vector<ResourceRecord> mResources;
    // Name hash to handle. Distinct names can share a 32-bit hash, so a hit is
    // confirmed against the record's name before it is shared.
    std::multimap<uint32_t, ResourceHandle> mNameMap;
    std::vector<ResourceHandle> mFreeList;
    std::string mName;

private:
    ResourceHandle FindEntry(uint32_t hash, const char* name) const;
    ResourceHandle Place(T* resource, const char* name);
};

template <typename T>
ResourceManager<T>::~ResourceManager()
{
    // Runs as the template's own destructor, so the type name is the default.
    if (!mNameMap.empty())
    {
        LogMessage(LOG_WARNING, LOG_GENERAL, "%s Manager - ORPHANED %s RESOURCES:", mName.c_str(), "UNKNOWN");
        for (const auto& entry : mNameMap)
        {
            ResourceRecord& rec = mResources[entry.second];
            LogMessage(LOG_WARNING, LOG_GENERAL, "%s - %d", rec.mName.c_str(), static_cast<int>(rec.mRefCount));
            delete rec.mResource;
            rec.mResource = nullptr;
        }
    }
    for (ResourceRecord& rec : mResources)
    {
        if (!rec.mResource)
            continue;
        LogMessage(LOG_ERROR, LOG_GENERAL,
                   "Orphaned unnamed resource. This resource must have used Add( resource ) to insert itself "
                   "into the "
                   "manager. %s",
                   rec.mName.c_str());
        delete rec.mResource;
        rec.mResource = nullptr;
    }
}

template <typename T>
ResourceHandle ResourceManager<T>::FindEntry(uint32_t hash, const char* name) const
{
    auto range = mNameMap.equal_range(hash);
    for (auto it = range.first; it != range.second; ++it)
        if (ResourceNamesMatch(mResources[it->second].mName.c_str(), name))
            return it->second;
    return INVALID_RESOURCE_HANDLE;
}

template <typename T>
ResourceHandle ResourceManager<T>::Place(T* resource, const char* name)
{
    ResourceRecord rec;
    rec.mRefCount = 1;
    rec.mResource = resource;
    rec.mName = name;
    ResourceHandle handle;
    if (!mFreeList.empty())
    {
        handle = mFreeList.back();
        mFreeList.pop_back();
        mResources[handle] = std::move(rec);
    }
    else
    {
        handle = static_cast<ResourceHandle>(mResources.size());
        mResources.push_back(std::move(rec));
    }
    return handle;
}

template <typename T>
ResourceHandle ResourceManager<T>::Load(const char* name)
{
    if (!name)
        name = "";
    const uint32_t hash = StringHash(name);
    const ResourceHandle existing = FindEntry(hash, name);
    if (existing != INVALID_RESOURCE_HANDLE)
    {
        ++mResources[existing].mRefCount;
        return existing;
    }

    Timer timer;
    T* resource = Create(name);
    if (!resource)
    {
        LogMessage(LOG_ERROR, LOG_RESOURCE, "Error loading %s resource %s. Is the filename case correct?",
                   GetTypeName(), name);
        return INVALID_RESOURCE_HANDLE;
    }
    LogMessage(LOG_INFO, LOG_RESOURCE, "%s Resource %s loaded in %2.2fms", GetTypeName(), name,
               timer.GetElapsedSeconds() * 1000.0);
    const ResourceHandle handle = Place(resource, name);
    mNameMap.emplace(hash, handle);
    OnLoad(resource);
    return handle;
}

template <typename T>
ResourceHandle ResourceManager<T>::Add(T* resource)
{
    if (!resource)
        return INVALID_RESOURCE_HANDLE;
    const ResourceHandle handle = Place(resource, "");
    OnAdd(resource);
    return handle;
}

template <typename T>
ResourceHandle ResourceManager<T>::Add(T* resource, const char* name, bool* added)
{
    if (added)
        *added = false;
    if (!resource)
        return INVALID_RESOURCE_HANDLE;
    if (!name || !*name)
    {
        if (added)
            *added = true;
        return Add(resource);
    }
    const uint32_t hash = StringHash(name);
    const ResourceHandle existing = FindEntry(hash, name);
    if (existing != INVALID_RESOURCE_HANDLE)
    {
        ResourceRecord& rec = mResources[existing];
        ++rec.mRefCount;
        LogMessage(LOG_INFO, LOG_RESOURCE, "Incremented %s resource refcount : %s is now %d", GetTypeName(), name,
                   static_cast<int>(rec.mRefCount));
        // Adding the very object already held must not destroy it.
        if (resource != rec.mResource)
            delete resource;
        return existing;
    }
    const ResourceHandle handle = Place(resource, name);
    mNameMap.emplace(hash, handle);
    if (added)
        *added = true;
    OnAdd(resource);
    return handle;
}

template <typename T>
void ResourceManager<T>::Unload(ResourceHandle handle)
{
    if (handle == INVALID_RESOURCE_HANDLE)
        return;
    VASSERT(handle < mResources.size());
    ResourceRecord& rec = mResources[handle];
    // A count of 0 means the handle was already released: an unbalanced caller.
    VASSERT(rec.mRefCount > 0);
    if (rec.mRefCount != 1)
    {
        --rec.mRefCount;
        return;
    }
    OnUnload(rec.mResource);
    auto range = mNameMap.equal_range(StringHash(rec.mName));
    for (auto it = range.first; it != range.second; ++it)
    {
        if (it->second == handle)
        {
            mNameMap.erase(it);
            break;
        }
    }
    Release(handle);
}

template <typename T>
void ResourceManager<T>::Release(ResourceHandle handle)
{
    // The assertion text is the one the log reports, spaces included.
    // clang-format off
    VASSERT(std::find( mFreeList.begin(), mFreeList.end(), handle ) == mFreeList.end());
    // clang-format on
    mFreeList.push_back(handle);
    ResourceRecord& rec = mResources[handle];
    VASSERT(rec.mRefCount == 1);
    VASSERT(rec.mResource != NULL);
    rec.mRefCount = 0;
    delete rec.mResource;
    rec.mResource = nullptr;
}

template <typename T>
ResourceHandle ResourceManager<T>::Find(const char* name) const
{
    if (!name)
        name = "";
    return FindEntry(StringHash(name), name);
}

template <typename T>
ResourceHandle ResourceManager<T>::FindByHash(uint32_t hash) const
{
    auto it = mNameMap.lower_bound(hash);
    if (it != mNameMap.end() && it->first != hash)
        it = mNameMap.end();
    return it == mNameMap.end() ? INVALID_RESOURCE_HANDLE : it->second;
}
