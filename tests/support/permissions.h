#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

// While alive, the calling thread's file permission checks apply to it even
// when it runs as root: the two capabilities that bypass them are dropped
// from its effective set and given back afterwards. A test of a refused
// permission then behaves the same for a developer and for a root CI run.
class NoPermissionBypass
{
public:
    NoPermissionBypass()
    {
        mHeader.version = _LINUX_CAPABILITY_VERSION_3;
        mHeader.pid = 0;
        mSaved = syscall(SYS_capget, &mHeader, mCaps) == 0;
        if (!mSaved)
            return;
        __user_cap_data_struct reduced[2] = {mCaps[0], mCaps[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        syscall(SYS_capset, &mHeader, reduced);
    }
    ~NoPermissionBypass()
    {
        if (mSaved)
            syscall(SYS_capset, &mHeader, mCaps);
    }
    NoPermissionBypass(const NoPermissionBypass&) = delete;
    NoPermissionBypass& operator=(const NoPermissionBypass&) = delete;

private:
    __user_cap_header_struct mHeader{};
    __user_cap_data_struct mCaps[2]{};
    bool mSaved = false;
};
