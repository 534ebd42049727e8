#pragma once

// Deferred GL resource work. While no frame is being rendered, requests that
// need GL become commands in the write list; the next BeginFrame closes that
// list and runs it before anything is drawn.

#include "systemlib/mutex.h"
#include "systemlib/polymorphicbase.h"

#include <cstdint>
#include <vector>

class Renderer;

class RenderBufferCommand : public PolymorphicBase
{
public:
    // True on success.
    virtual bool Execute(Renderer& renderer) = 0;
    virtual const char* GetName() const = 0;
    // True when the command works on this resource, so that it is dropped
    // when the resource is destroyed before the command runs.
    virtual bool Uses(const void* resource) const { return false; }
};

class RenderBuffer
{
public:
    explicit RenderBuffer(uint32_t reserve);
    ~RenderBuffer();
    RenderBuffer(const RenderBuffer&) = delete;
    RenderBuffer& operator=(const RenderBuffer&) = delete;

    // Appends to the write list; the buffer owns the command.
    void AddCommand(RenderBufferCommand* command);
    // Queues the write list for execution and starts the other one.
    void CloseWriteList();
    // Takes the oldest closed list as the read list.
    void AcquireReadList();
    // Runs the read list in order. On a failure: "Error processing render
    // buffer command %s" under "Graphics Error", and false at once.
    bool Execute(Renderer& renderer);
    // Frees the read list for reuse; commands a failure left in it are deleted.
    void ReleaseReadList();
    // Deletes the queued commands that use the resource.
    void DropCommandsFor(const void* resource);

    // Commands waiting in the write list and in closed lists.
    size_t GetNumQueued() const;

private:
    static void DeleteAll(std::vector<RenderBufferCommand*>& list);

    std::vector<RenderBufferCommand*> mLists[2];
    uint32_t mInUse[2] = {0, 0};
    uint32_t mWriteIndex = 0;
    int32_t mReadIndex = -1;
    Mutex mMutex;
    // Closed lists, oldest last.
    uint32_t mQueue[2] = {0, 0};
    uint32_t mQueueSize = 0;
};
