#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace cv_test {

// Lowers, for the life of the object, the calling thread's privileges that
// pass over files' permission bits (root's, as tests run in CI), so a
// directory without write permission refuses the thread as it refuses any
// user. A thread without them has nothing to lower.
class ModesBind {
public:
    ModesBind() {
        if (::syscall(SYS_capget, &header_, old_) != 0) return;
        __user_cap_data_struct lowered[2] = {old_[0], old_[1]};
        for (const int privilege : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
            lowered[CAP_TO_INDEX(privilege)].effective &= ~CAP_TO_MASK(privilege);
        }
        lowered_ = ::syscall(SYS_capset, &header_, lowered) == 0;
    }
    ~ModesBind() {
        if (lowered_) ::syscall(SYS_capset, &header_, old_);
    }
    ModesBind(const ModesBind&) = delete;
    ModesBind& operator=(const ModesBind&) = delete;

private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct old_[2] = {};
    bool lowered_ = false;
};

}  // namespace cv_test
