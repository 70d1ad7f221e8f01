#include "OpenFiles.h"

#include <QFile>

#include <sys/resource.h>

namespace OpenFiles {

quint64 RaiseSoftLimit() {
    rlimit r{};
    if (getrlimit(RLIMIT_NOFILE, &r) != 0)
        return 0;
    if (r.rlim_cur != r.rlim_max) {
        rlimit wanted = r;
        wanted.rlim_cur = r.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &wanted) != 0 && r.rlim_max == RLIM_INFINITY) {
            // An unlimited hard limit cannot be the soft one: the kernel's own
            // ceiling for one process is the most it takes.
            QFile f(QStringLiteral("/proc/sys/fs/nr_open"));
            bool ok = false;
            const quint64 ceiling =
                f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toULongLong(&ok) : 0;
            if (ok && ceiling > r.rlim_cur) {
                wanted.rlim_cur = rlim_t(ceiling);
                setrlimit(RLIMIT_NOFILE, &wanted);
            }
        }
        getrlimit(RLIMIT_NOFILE, &r);
    }
    return r.rlim_cur == RLIM_INFINITY ? ~quint64(0) : quint64(r.rlim_cur);
}

} // namespace OpenFiles
