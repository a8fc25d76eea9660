#pragma once

#include <algorithm>
#include <iterator>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

/*!
    The right to bind a port below 1024 (CAP_NET_BIND_SERVICE) set aside for the object's life, in the calling
    thread's effective capabilities, so that a test run as root sees port 113 refused as an ordinary user does;
    it is taken up again at the end. For an ordinary user there is nothing to set aside. Programs the test starts
    get their capabilities anew at exec, as any program the user starts.
*/
class WithoutBindRight {
public:
    WithoutBindRight()
    {
        if (!read(m_saved))
            return;
        __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3];
        std::copy(std::begin(m_saved), std::end(m_saved), std::begin(data));
        data[CAP_TO_INDEX(CAP_NET_BIND_SERVICE)].effective &= ~CAP_TO_MASK(CAP_NET_BIND_SERVICE);
        m_changed = write(data);
    }
    ~WithoutBindRight()
    {
        if (m_changed)
            write(m_saved);
    }
    WithoutBindRight(const WithoutBindRight&) = delete;
    WithoutBindRight& operator=(const WithoutBindRight&) = delete;

private:
    static bool read(__user_cap_data_struct* data)
    {
        __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
        return ::syscall(SYS_capget, &header, data) == 0;
    }
    static bool write(__user_cap_data_struct* data)
    {
        __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
        return ::syscall(SYS_capset, &header, data) == 0;
    }

    __user_cap_data_struct m_saved[_LINUX_CAPABILITY_U32S_3] = {};
    bool m_changed = false;
};
