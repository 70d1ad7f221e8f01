/*
 * Reads regular files up to a size limit, replaces files as a whole, and clears away temporaries
 * that a replacement left behind. A read opens the file first and judges the open descriptor, so
 * type, size and stamp belong to the same file as the bytes. A replacement fills a temporary
 * beside the target and renames it over the target once it is on disk. The clean-up looks for
 * names of the shape those temporaries have. A read keeps a file that does not exist apart from
 * one that was refused, and gives a reason only for the second.
 */
#include "IniFileParts.h"

#include <QFile>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include <dirent.h>

#include <fcntl.h>
#include <unistd.h>

namespace platform::detail {

namespace {

QString tooLarge(qint64 maxBytes) {
    return QStringLiteral("it is larger than %1 MB").arg(maxBytes / (1024 * 1024));
}

// Closes the descriptor on each way out of readRegular. Build it only after open succeeded and do
// not copy it: a copy would close the same number twice.
struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
};

} // namespace

FileStamp stampOf(const struct stat& st) {
    FileStamp stamp;
    stamp.size = st.st_size;
    // Seconds and nanoseconds in one count: 2 s and 5 ns give 2000000005.
    stamp.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    stamp.inode = qint64(st.st_ino);
    return stamp;
}

bool statFile(const QString& path, FileStamp* stamp) {
    struct stat st {};
    // stat follows symbolic links, so a link to a regular file counts as one. `stamp` is left as
    // it was when the answer is false.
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

// `data` is set only on Ok and `reason` only on Refused. `stamp` is set before the bytes are read,
// so it may be filled even when a later read error refuses the file.
FileRead readRegular(const QString& path, QByteArray* data, QString* reason, qint64 maxBytes,
                     FileStamp* stamp) {
    const QByteArray name = QFile::encodeName(path);
    // Non-blocking, so that opening a FIFO does not wait for a writer.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        // Only an absent path is Missing; a denied permission, for one, is Refused.
        // adoptLeftJournal relies on this to return quietly when there is no journal.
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
        // The spare byte lets a file of 100 bytes end with 100 of 101 used, so the next read
        // reports the end without growing the buffer.
        if (got == out.size()) {
            if (got > maxBytes) {
                *reason = tooLarge(maxBytes);
                return FileRead::Refused;
            }
            // Growth stops one byte past the limit, enough to prove the file too large. With a
            // limit of 1000, a full buffer of 101 grows to 1001, not to 4298.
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
    // readRegular writes its reason without a null check, hence the local. On Ok or Missing the
    // caller's old text is replaced by an empty one.
    if (reason)
        *reason = why;
    return r;
}

QStringList RemoveLeftoverTemporaries(const QString& folder, const QStringList& names) {
    QStringList removed;
    const QByteArray base = QFile::encodeName(folder) + '/';
    DIR* dir = ::opendir(base.constData());
    if (!dir)
        return removed;
    const auto isTemporaryOf = [&](const QByteArray& entry) {
        for (const QString& n : names) {
            const QByteArray name = QFile::encodeName(n);
            // For "Config.ini", 10 bytes, a match has 17: the name, a dot and six letters or
            // digits. "Config.ini.journal" has 18 and stays.
            if (entry.size() != name.size() + 7 || !entry.startsWith(name) ||
                entry.at(name.size()) != '.')
                continue;
            const QByteArray tail = entry.mid(name.size() + 1);
            if (std::all_of(tail.begin(), tail.end(),
                            [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }))
                return true;
        }
        return false;
    };
    while (const dirent* e = ::readdir(dir)) {
        const QByteArray entry(e->d_name);
        if (!isTemporaryOf(entry))
            continue;
        struct stat st {};
        const QByteArray full = base + entry;
        // lstat does not follow links, so a link with a matching name is left alone.
        if (::lstat(full.constData(), &st) == 0 && S_ISREG(st.st_mode) &&
            ::unlink(full.constData()) == 0)
            removed << QFile::decodeName(entry);
    }
    ::closedir(dir);
    removed.sort();
    return removed;
}

QList<QByteArray> SplitLines(const QByteArray& text) {
    QList<QByteArray> lines;
    ForEachLine(text, [&](QByteArrayView line) { lines.append(line.toByteArray()); });
    return lines;
}

} // namespace platform

namespace platform::detail {

namespace {

bool writeAll(int fd, const char* data, qint64 size, int* error) {
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size_t(std::min<qint64>(size - done, 1 << 30)));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            *error = errno;
            return false;
        }
        // Nothing written and no error would repeat for ever; it is reported as a full disk
        // instead.
        if (n == 0) {
            *error = ENOSPC;
            return false;
        }
        done += n;
    }
    return true;
}

} // namespace

// The order matters: the data is written, synced and its size checked before the rename, so up to
// then a failure leaves the old file as it was and removes the temporary.
bool replaceFile(const QString& path, const QByteArray& data, mode_t newMode, QString* reason) {
    const QByteArray name = QFile::encodeName(path);
    struct stat old {};
    const bool replacing = ::stat(name.constData(), &old) == 0 && S_ISREG(old.st_mode);
    QByteArray temp = name + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        *reason = errorText(errno);
        return false;
    }
    int error = 0;
    // mkostemp creates the file with mode 0600, so the mode is set here. An existing file's mode
    // wins over `newMode`.
    bool ok = ::fchmod(fd, replacing ? (old.st_mode & 07777) : newMode) == 0;
    if (!ok)
        error = errno;
    ok = ok && writeAll(fd, data.constData(), data.size(), &error);
    // A full disk may only show when the pages are written out.
    if (ok && ::fsync(fd) != 0) {
        error = errno;
        ok = false;
    }
    struct stat written {};
    if (ok && ::fstat(fd, &written) != 0) {
        error = errno;
        ok = false;
    }
    if (ok && written.st_size != data.size()) {
        error = EIO; // short, though every write said it was done
        ok = false;
    }
    // Close runs after a failure too, but then the first error is kept.
    if (::close(fd) != 0 && ok) {
        error = errno;
        ok = false;
    }
    if (ok && ::rename(temp.constData(), name.constData()) != 0) {
        error = errno;
        ok = false;
    }
    if (!ok) {
        ::unlink(temp.constData());
        *reason = errorText(error ? error : EIO);
        return false;
    }
    // The rename itself reaches the disk with the folder.
    const QByteArray folder = name.contains('/') ? name.left(name.lastIndexOf('/') + 1) : "./";
    // A name without a slash uses "./". Failure here is not reported, since the new file is
    // already in place.
    const int dirFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

} // namespace platform::detail
