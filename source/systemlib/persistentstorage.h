#pragma once

#include "systemlib/polymorphicbase.h"

#include <cstdint>
#include <string>
#include <vector>

// The outcome of one storage operation: (success, name or path, data or null,
// size, user value, extra word). The data is valid only during the call.
class StorageCallback
{
public:
    using Function = void (*)(bool success, const char* name, const void* data, uint32_t size, int32_t userValue,
                              uint32_t extra);

    // The empty callback: calling it does nothing.
    StorageCallback() = default;
    // Wraps a free function.
    StorageCallback(Function function) : mObject(reinterpret_cast<void*>(function)), mStub(&CallFunction) {}
    // A delegate of an object and one of its member functions.
    template <class T, void (T::*Method)(bool, const char*, const void*, uint32_t, int32_t, uint32_t)>
    static StorageCallback Bind(T* object)
    {
        StorageCallback callback;
        callback.mObject = object;
        callback.mStub = &CallMethod<T, Method>;
        return callback;
    }

    bool IsEmpty() const { return mStub == nullptr; }
    void operator()(bool success, const char* name, const void* data, uint32_t size, int32_t userValue,
                    uint32_t extra) const
    {
        if (mStub)
            mStub(mObject, success, name, data, size, userValue, extra);
    }

private:
    using Stub = void (*)(void*, bool, const char*, const void*, uint32_t, int32_t, uint32_t);
    static void CallFunction(void* f, bool success, const char* name, const void* data, uint32_t size,
                             int32_t userValue, uint32_t extra)
    {
        reinterpret_cast<Function>(f)(success, name, data, size, userValue, extra);
    }
    template <class T, void (T::*Method)(bool, const char*, const void*, uint32_t, int32_t, uint32_t)>
    static void CallMethod(void* object, bool success, const char* name, const void* data, uint32_t size,
                           int32_t userValue, uint32_t extra)
    {
        (static_cast<T*>(object)->*Method)(success, name, data, size, userValue, extra);
    }

    void* mObject = nullptr;
    Stub mStub = nullptr;
};

// The store of the game's save files: the platform's cloud store, or the
// local save folder "APP:Vorn/Wildlorn/save/" when the setting DISABLECLOUD of
// the platform's section begins with "true". Each build branch keeps its own
// files (the release branch at the root, others in a folder named after the
// branch). Every operation calls its callback exactly once before it returns;
// the user value and extra word are passed through unchanged.
//
// Save names are relative to the branch folder. A name that is null, holds
// "..", a ':' or begins with '/' or '\\' is refused by every operation (the
// callback reports failure), so no name reaches outside the store.
class PersistentStorage : public PolymorphicBase
{
public:
    // Creates the local user folders, removes the temporaries that killed saves
    // left in the local save folder, and logs the storage mode.
    PersistentStorage();
    ~PersistentStorage() override;

    // The local save root, "APP:Vorn/Wildlorn/save/".
    static std::string GetLocalSaveRoot();
    // Whether a caller-given save name stays inside the store.
    static bool IsValidSaveName(const char* name);
    // True unless DISABLECLOUD in the platform's section begins with "true"; read anew at every call.
    static bool IsCloudSaveEnabled();

    // "" for the release branch (or the override ""), else the branch + "/"; the override when set.
    std::string GetBranchFolder() const;
    // A full local path under the save root gets the branch folder after "save/";
    // another path under the user data folder is returned unchanged; anything
    // else (a save or cloud name) is prefixed with the branch folder.
    std::string ResolveSavePath(const std::string& path) const;
    // Null clears the override; "" selects the root of the store.
    void SetBranchOverride(const char* branch);
    // Keeps the storage in the mode in use now, so that its operations no
    // longer read the settings (for a storage used off the main thread).
    void FixCloudMode() { mFixedCloud = IsCloudSaveEnabled() ? 1 : 0; }

    // cloud: (read complete, name, block, size); local: (true, full path, block, size)
    // or (false, name) when the file cannot be read. The block is released after the callback.
    void ReadFile(const char* name, StorageCallback callback, int32_t userValue, uint32_t extra);
    // (exists, name) in the cloud, (exists, full path) locally.
    void FileExists(const char* name, StorageCallback callback, int32_t userValue, uint32_t extra);
    // (deleted, name) in the cloud, (deleted, full path) locally.
    void EraseFile(const char* name, StorageCallback callback, int32_t userValue, uint32_t extra);
    // Replaces the file whole: (written, name) in the cloud, else as WriteLocalFile.
    void WriteFile(const char* name, const void* data, uint32_t size, StorageCallback callback, int32_t userValue,
                   uint32_t extra);
    // Always local; creates the missing folders; the old file is replaced only
    // once the new one is safely written: (written, full path).
    void WriteLocalFile(const char* name, const void* data, uint32_t size, StorageCallback callback, int32_t userValue,
                        uint32_t extra);
    // Appends the files under the prefix: whole cloud names in the cloud, names
    // relative to the listed folder locally. (listed, prefix) / (true, full path).
    void ListFiles(const char* prefix, std::vector<std::string>& out, StorageCallback callback, int32_t userValue,
                   uint32_t extra);
    // Deletes a folder of the store with everything in it.
    void DeleteFolder(const char* folder, StorageCallback callback, int32_t userValue, uint32_t extra);

    // Erases one file named relative to the root of the store; a name with '.' or ':' is ignored.
    void RemoveSingleFile(const char* name);
    // Deletes the folder of a beta branch; the release branch, the running branch
    // and "mod_config_data" are refused.
    void RemoveBetaFiles(const char* branch);
    // Copies another branch's top-level saves and mod configuration files into
    // the running branch's folder. A destination is replaced only by a completely
    // written copy; false when the name is refused or any copy failed to be written.
    bool ImportSaves(const char* from);

private:
    bool RefuseName(const char* name, StorageCallback callback, int32_t userValue, uint32_t extra) const;
    std::string LocalPath(const char* name) const;

    bool UsesCloud() const { return mFixedCloud >= 0 ? mFixedCloud == 1 : IsCloudSaveEnabled(); }

    int mFixedCloud = -1;
    bool mHasOverride = false;
    std::string mOverride;
};
