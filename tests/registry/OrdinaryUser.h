#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <initializer_list>

// Root passes every file permission check, so a read-only folder or an
// unreadable file would not fail for it. While one of these lives, the
// calling thread sets aside the capabilities that override permissions and
// meets the checks an ordinary user meets. Nothing changes for a user who
// never had them.
class OrdinaryUser {
  public:
    OrdinaryUser() {
        m_ok = ::syscall(SYS_capget, &m_header, m_saved) == 0;
        if (!m_ok)
            return;
        __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
        for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
            reduced[cap / 32].effective &= ~(1u << (cap % 32));
        m_ok = ::syscall(SYS_capset, &m_header, reduced) == 0;
    }
    ~OrdinaryUser() {
        if (m_ok)
            ::syscall(SYS_capset, &m_header, m_saved);
    }
    OrdinaryUser(const OrdinaryUser&) = delete;
    OrdinaryUser& operator=(const OrdinaryUser&) = delete;

    bool active() const { return m_ok; }

  private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2]{};
    bool m_ok = false;
};
