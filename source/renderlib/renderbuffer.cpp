#include "renderlib/renderbuffer.h"

#include "renderlib/renderer.h"

#include "systemlib/assert.h"

#include <algorithm>
#include <cstdio>

RenderBuffer::RenderBuffer(uint32_t reserve)
{
    mLists[0].reserve(reserve);
    mLists[1].reserve(reserve);
}

RenderBuffer::~RenderBuffer()
{
    DeleteAll(mLists[0]);
    DeleteAll(mLists[1]);
}

void RenderBuffer::DeleteAll(std::vector<RenderBufferCommand*>& list)
{
    for (RenderBufferCommand* command : list)
        delete command;
    list.clear();
}

void RenderBuffer::AddCommand(RenderBufferCommand* command)
{
    mLists[mWriteIndex].push_back(command);
}

void RenderBuffer::CloseWriteList()
{
    const uint32_t next = (mWriteIndex + 1) % 2;
    // One thread fills and runs the lists, so a list still in use here is one
    // whose frame never ended; waiting for it would never return.
    VASSERT(mInUse[next] == 0);
    ScopedMutex lock(mMutex);
    mInUse[mWriteIndex] = 1;
    VASSERT(mQueueSize < 2);
    mQueue[1] = mQueue[0];
    mQueue[0] = mWriteIndex;
    ++mQueueSize;
    mWriteIndex = next;
}

void RenderBuffer::AcquireReadList()
{
    mReadIndex = -1;
    ScopedMutex lock(mMutex);
    if (mQueueSize == 0)
        return;
    mReadIndex = static_cast<int32_t>(mQueue[mQueueSize - 1]);
    --mQueueSize;
}

bool RenderBuffer::Execute(Renderer& renderer)
{
    if (mReadIndex < 0)
        return true;
    std::vector<RenderBufferCommand*>& list = mLists[mReadIndex];
    for (RenderBufferCommand* command : list)
    {
        if (!command->Execute(renderer))
        {
            char text[256];
            snprintf(text, sizeof(text), "Error processing render buffer command %s", command->GetName());
            renderer.ShowError("Graphics Error", text);
            return false;
        }
    }
    DeleteAll(list);
    return true;
}

void RenderBuffer::ReleaseReadList()
{
    if (mReadIndex < 0)
        return;
    ScopedMutex lock(mMutex);
    // A list that failed still holds its commands; running them again when the
    // list comes round as the write list would repeat the failure.
    DeleteAll(mLists[mReadIndex]);
    mInUse[mReadIndex] = 0;
    mReadIndex = -1;
}

void RenderBuffer::DropCommandsFor(const void* resource)
{
    for (std::vector<RenderBufferCommand*>& list : mLists)
    {
        auto end = std::remove_if(list.begin(), list.end(), [resource](RenderBufferCommand* command) {
            if (!command->Uses(resource))
                return false;
            delete command;
            return true;
        });
        list.erase(end, list.end());
    }
}

size_t RenderBuffer::GetNumQueued() const
{
    size_t n = mLists[mWriteIndex].size();
    for (uint32_t i = 0; i < mQueueSize; ++i)
        n += mLists[mQueue[i]].size();
    return n;
}
