#pragma once

#include "systemlib/filesystem/filehandle.h"
#include "systemlib/hashedstring.h"
#include "systemlib/polymorphicbase.h"

#include <cstdint>
#include <string>

// A source of files the file layer can mount: a folder of the disk or a zip
// package. Every operation works on the handle it is given; "true" means this
// file system carried the operation out. All calls arrive under the file mutex.
class FileSystem : public PolymorphicBase
{
public:
    static constexpr size_t kNameLength = 256;

    FileSystem();
    ~FileSystem() override = default;

    // Takes the name (and, in subclasses, the root) from the mount string; the
    // base version names the file system after the whole string and activates it.
    virtual bool Mount(const std::string& mountString);
    virtual bool IsReady() { return true; }
    virtual bool Exists(FileHandle& handle) = 0;
    // Opens, reads and closes the handle's file: data, size and status.
    virtual bool ReadWholeFile(FileHandle& handle) = 0;
    // Writes the request's bytes from the data pointer at the position.
    virtual bool Write(FileHandle& handle) = 0;
    // Writes data and size as a whole new file.
    virtual bool WriteWholeFile(FileHandle& handle) = 0;
    virtual bool OpenRead(FileHandle& handle) = 0;
    virtual bool OpenWrite(FileHandle& handle) = 0;
    // Reads the request's bytes into the data pointer.
    virtual bool ReadChunk(FileHandle& handle) = 0;
    virtual bool Seek(FileHandle& handle) = 0;
    virtual void Close(FileHandle& handle) = 0;
    virtual int32_t Tell(FileHandle& handle) = 0;
    // One text line into the buffer, or null at the end.
    virtual char* ReadLine(FileHandle& handle, char* buffer, uint32_t size) = 0;
    // The file's path on the disk, or empty.
    virtual void FullPath(std::string& out, FileHandle& handle) = 0;

    const HashedString& GetName() const { return mName; }
    const char* GetNameText() const { return mNameText; }
    bool IsActive() const { return mActive; }
    void SetActive(bool active) { mActive = active; }

protected:
    // Sets the name (hash, pooled text, at most 255 characters) and activates.
    void SetName(const std::string& name);

private:
    HashedString mName;
    char mNameText[kNameLength] = {};
    bool mActive = false;
};
