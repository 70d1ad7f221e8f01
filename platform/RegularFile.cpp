#include "IniFileParts.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace platform::detail {

namespace {

QString tooLarge(qint64 maxBytes) {
    return QStringLiteral("it is larger than %1 MB").arg(maxBytes / (1024 * 1024));
}

struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
};

} // namespace

FileStamp stampOf(const struct stat& st) {
    FileStamp stamp;
    stamp.size = st.st_size;
    stamp.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    stamp.inode = qint64(st.st_ino);
    return stamp;
}

bool statFile(const QString& path, FileStamp* stamp) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    *stamp = stampOf(st);
    return true;
}

QString errorText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

QString kindOf(mode_t mode) {
    if (S_ISDIR(mode))
        return QStringLiteral("it is a folder, not a file");
    if (S_ISFIFO(mode))
        return QStringLiteral("it is a FIFO, not a regular file");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("it is a device, not a regular file");
    if (S_ISSOCK(mode))
        return QStringLiteral("it is a socket, not a regular file");
    return QStringLiteral("it is not a regular file");
}

FileRead readRegular(const QString& path, QByteArray* data, QString* reason, qint64 maxBytes,
                     FileStamp* stamp) {
    const QByteArray name = QFile::encodeName(path);
    // Non-blocking, so that opening a FIFO does not wait for a writer.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT)
            return FileRead::Missing;
        *reason = errorText(error);
        return FileRead::Refused;
    }
    FdCloser closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        *reason = errorText(errno);
        return FileRead::Refused;
    }
    if (!S_ISREG(st.st_mode)) {
        *reason = kindOf(st.st_mode);
        return FileRead::Refused;
    }
    if (st.st_size > maxBytes) {
        *reason = tooLarge(maxBytes);
        return FileRead::Refused;
    }
    if (stamp)
        *stamp = stampOf(st);
    if (!data)
        return FileRead::Ok; // only asked whether it could be read
    // The size is only a hint: the file may grow while we read it.
    QByteArray out(qsizetype(st.st_size) + 1, Qt::Uninitialized);
    qsizetype got = 0;
    for (;;) {
        if (got == out.size()) {
            if (got > maxBytes) {
                *reason = tooLarge(maxBytes);
                return FileRead::Refused;
            }
            out.resize(std::min<qint64>(maxBytes + 1, qint64(out.size()) * 2 + 4096));
        }
        const ssize_t n = ::read(fd, out.data() + got, size_t(out.size() - got));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            *reason = errorText(errno);
            return FileRead::Refused;
        }
        if (n == 0)
            break;
        got += n;
    }
    if (got > maxBytes) {
        *reason = tooLarge(maxBytes);
        return FileRead::Refused;
    }
    out.truncate(got);
    *data = std::move(out);
    return FileRead::Ok;
}

} // namespace platform::detail

namespace platform {

FileRead ReadRegularFile(const QString& path, QByteArray* data, QString* reason, qint64 maxBytes) {
    QString why;
    const FileRead r = detail::readRegular(path, data, &why, maxBytes, nullptr);
    if (reason)
        *reason = why;
    return r;
}

QList<QByteArray> SplitLines(const QByteArray& text) {
    QList<QByteArray> lines;
    qsizetype pos = 0;
    const qsizetype n = text.size();
    while (pos < n) {
        qsizetype end = pos;
        while (end < n && text.at(end) != '\r' && text.at(end) != '\n')
            ++end;
        lines.append(text.mid(pos, end - pos));
        if (end < n && text.at(end) == '\r' && end + 1 < n && text.at(end + 1) == '\n')
            ++end;
        pos = end + 1;
    }
    return lines;
}

} // namespace platform
