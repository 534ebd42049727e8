/*
 * A counting semaphore over sem_t that starts at zero. Signal and Wait share mPending, which
 * counts posts not yet taken and enforces the maximum.
 */
#include "systemlib/semaphore.h"

#include "systemlib/assert.h"

#include <cerrno>
#include <semaphore.h>

namespace
{
static_assert(sizeof(sem_t) <= 32 && alignof(sem_t) <= 8, "Semaphore::mHandle is too small");

sem_t* Native(unsigned char* handle)
{
    return reinterpret_cast<sem_t*>(handle);
}
} // namespace

Semaphore::Semaphore()
{
    if (sem_init(Native(mHandle), 0, 0) != 0)
        VBREAK();
    mValid = true;
}

Semaphore::~Semaphore()
{
    if (mValid)
        sem_destroy(Native(mHandle));
    mValid = false;
}

void Semaphore::Signal()
{
    // The maximum count of 32768 is kept: a release beyond it fails like the
    // platform's semaphore does.
    if (mPending.fetch_add(1) + 1 > kMaximumCount || sem_post(Native(mHandle)) != 0)
    {
        // The count was raised before the check, so a refused signal takes its own share back.
        mPending.fetch_sub(1);
        VBREAK();
    }
}

void Semaphore::Wait()
{
    int result;
    // A signal handler can interrupt the wait with EINTR; that is no failure, so it waits again.
    do
        result = sem_wait(Native(mHandle));
    while (result != 0 && errno == EINTR);
    if (result != 0)
        VBREAK();
    mPending.fetch_sub(1);
}
