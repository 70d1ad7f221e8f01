// Single-key writes kept in a journal beside their file, so that a write costs
// one append whatever the file's size, and folded into the file later.
#include "IniFile.h"

#include "IniFileParts.h"

#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace platform::detail {

namespace {

const QByteArray kWritesMagic = "QVWRITES 1 ";

quint64 mix(quint64 h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return h;
}

// Sixteen hex digits, zeros in front, onto `out`.
QByteArray& appendHex16(QByteArray& out, quint64 v) {
    static const char hex[] = "0123456789abcdef";
    char digits[16];
    for (int i = 15; i >= 0; --i, v >>= 4)
        digits[i] = hex[v & 15];
    return out.append(digits, 16);
}

QByteArray& appendNumber(QByteArray& out, qint64 n) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    return out.append(digits, end - digits);
}

// The bytes a record's digest covers: on the stack unless the record is long.
using Covered = QVarLengthArray<char, 512>;

// Exactly sixteen hex digits, as appendHex16 writes them: a number read
// leniently (a blank, a sign or "0x" in front, a NUL ending it early) would
// let a journal stand that is not what was written.
bool readHex16(QByteArrayView text, quint64* v) {
    if (text.size() != 16)
        return false;
    quint64 n = 0;
    for (const char c : text) {
        const char lower = char(c | 0x20);
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (lower >= 'a' && lower <= 'f')
            digit = lower - 'a' + 10;
        if (digit < 0)
            return false;
        n = n << 4 | quint64(digit);
    }
    *v = n;
    return true;
}

bool readLength(QByteArrayView text, qint64* n) {
    if (text.isEmpty() || text.size() > 10 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    *n = text.toLongLong();
    return true;
}

// The fields of `text` between single spaces, as views: false unless there
// are exactly `count`.
template <size_t count>
bool splitFields(QByteArrayView text, std::array<QByteArrayView, count>* fields) {
    qsizetype from = 0;
    for (size_t i = 0; i < count; ++i) {
        const qsizetype space = text.indexOf(' ', from);
        if ((space < 0) != (i + 1 == count))
            return false;
        const qsizetype end = space < 0 ? text.size() : space;
        (*fields)[i] = text.sliced(from, end - from);
        from = end + 1;
    }
    return true;
}

} // namespace

quint64 quickDigest(QByteArrayView data) {
    const char* p = data.constData();
    const qsizetype n = data.size();
    quint64 h = 0x9E3779B97F4A7C15ULL ^ quint64(n);
    qsizetype i = 0;
    for (; i + 8 <= n; i += 8) {
        quint64 w;
        std::memcpy(&w, p + i, 8);
        h = (h ^ mix(w)) * 0x100000001B3ULL;
        h = (h << 29) | (h >> 35);
    }
    quint64 tail = 0;
    for (qsizetype k = 0; i + k < n; ++k)
        tail |= quint64(static_cast<unsigned char>(p[i + k])) << (8 * k);
    return mix(h ^ mix(tail ^ 0xA5A5A5A5A5A5A5A5ULL));
}

QByteArray encodeWritesHeader(qint64 baseSize, quint64 baseDigest) {
    QByteArray header;
    header.reserve(kWritesMagic.size() + 20 + 1 + 16 + 1);
    header.append(kWritesMagic);
    appendNumber(header, baseSize).append(' ');
    return appendHex16(header, baseDigest).append('\n');
}

QByteArray encodeWrite(const JournalWrite& w) {
    // "<lengths>", then what the digest covers, "<lengths>|<payload>", made
    // on the stack for a record of ordinary size; the record itself is
    // allocated once.
    char lengths[3 * 21];
    char* end = lengths;
    for (const qsizetype n : {w.section.size(), w.key.size(), w.value.size()}) {
        if (end != lengths)
            *end++ = ' ';
        end = std::to_chars(end, lengths + sizeof lengths, n).ptr;
    }
    const QByteArrayView lengthsText(lengths, end - lengths);
    Covered covered;
    covered.append(lengthsText.data(), lengthsText.size());
    covered.append('|');
    for (const QByteArray* part : {&w.section, &w.key, &w.value})
        covered.append(part->constData(), part->size());
    QByteArray record;
    record.reserve(2 + lengthsText.size() + 1 + 16 + 1 + covered.size() - lengthsText.size());
    record.append("s ").append(lengthsText).append(' ');
    appendHex16(record, quickDigest(QByteArrayView(covered.data(), covered.size()))).append('\n');
    record.append(w.section).append(w.key).append(w.value).append('\n');
    return record;
}

bool decodeWrites(const QByteArray& data, WritesJournal* out) {
    out->writes.clear();
    out->validLength = 0;
    const qsizetype headerEnd = data.indexOf('\n');
    if (!data.startsWith(kWritesMagic) || headerEnd < 0)
        return false;
    const QByteArrayView all(data);
    std::array<QByteArrayView, 2> header;
    if (!splitFields(all.sliced(kWritesMagic.size(), headerEnd - kWritesMagic.size()), &header) ||
        !readLength(header[0], &out->baseSize) || !readHex16(header[1], &out->baseDigest))
        return false;
    qsizetype pos = headerEnd + 1;
    out->validLength = pos;
    // Records up to the first that is not whole: a write cut short ends the journal.
    for (;;) {
        const qsizetype end = data.indexOf('\n', pos);
        if (end < 0 || end - pos > 64 || !all.sliced(pos).startsWith("s "))
            return true;
        std::array<QByteArrayView, 4> f;
        qint64 ls = 0, lk = 0, lv = 0;
        quint64 check = 0;
        if (!splitFields(all.sliced(pos + 2, end - pos - 2), &f) || !readLength(f[0], &ls) ||
            !readLength(f[1], &lk) || !readLength(f[2], &lv) || !readHex16(f[3], &check))
            return true;
        const qint64 total = ls + lk + lv;
        if (total > data.size() - end - 2 || data.at(end + 1 + total) != '\n')
            return true;
        // "<lengths>|<payload>", as the digest was made of it.
        const qsizetype lengths = f[0].size() + f[1].size() + f[2].size() + 2;
        Covered covered;
        covered.append(data.constData() + pos + 2, lengths);
        covered.append('|');
        covered.append(data.constData() + end + 1, qsizetype(total));
        if (quickDigest(QByteArrayView(covered.data(), covered.size())) != check)
            return true;
        const qsizetype at = end + 1;
        out->writes.push_back(
            {data.mid(at, ls), data.mid(at + ls, lk), data.mid(at + ls + lk, lv)});
        pos = end + 1 + total + 1;
        out->validLength = pos;
    }
}

} // namespace platform::detail

namespace platform {

using detail::errorText;

namespace {

// A journal this long is folded at once, whether or not writes pause.
constexpr qint64 kFoldAtBytes = 4 * 1024 * 1024;
// Writes that pause are folded into their file: soon for a small file, later
// for a big one, so that folding takes a twentieth of the time at most.
int foldWhenIdleMs(qint64 fileSize) {
    return int(std::clamp<qint64>(fileSize / 10000, 200, 2000));
}
// At most one sync of a journal in this time.
constexpr int kSyncEveryMs = 1000;

bool appendAll(int fd, const QByteArray& bytes, int* error) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            *error = n < 0 ? errno : ENOSPC;
            return false;
        }
        done += n;
    }
    return true;
}

} // namespace

void IniStore::journalWrites(const QString& path) {
    if (m_journals.contains(path))
        return;
    auto j = std::make_shared<Journal>();
    j->file = path + QStringLiteral(".journal");
    m_journals.insert(path, std::move(j));
    m_docs.remove(path); // the next read sees the journal too
    if (!m_foldTimer) {
        m_clock.start();
        m_foldTimer = std::make_unique<QTimer>();
        m_foldTimer->setSingleShot(true);
        QObject::connect(m_foldTimer.get(), &QTimer::timeout, [this] { foldJournals(); });
        m_syncTimer = std::make_unique<QTimer>();
        m_syncTimer->setSingleShot(true);
        QObject::connect(m_syncTimer.get(), &QTimer::timeout, [this] { syncJournals(); });
    }
}

IniStore::Journal* IniStore::journalOf(const QString& path) {
    auto it = m_journals.find(path);
    return it == m_journals.end() ? nullptr : it->get();
}

void IniStore::closeJournal(Journal& j, bool remove) {
    if (j.fd >= 0)
        ::close(j.fd);
    j.fd = -1;
    j.bytes = 0;
    j.unsynced = false;
    j.writes.clear();
    if (remove)
        ::unlink(QFile::encodeName(j.file).constData());
}

void IniStore::adoptJournal(const QString& path, Journal& j, Doc& doc, const QByteArray& data) {
    doc.digest = detail::quickDigest(data);
    doc.size = data.size();
    if (!j.writes.empty()) {
        // Our own writes since the file was last written whole: the file was
        // read again (a hand edit, or a save that failed), and they go on top.
        for (const detail::JournalWrite& w : j.writes)
            doc.set(w.section, w.key, w.value);
        if (doc.digest != j.baseDigest || doc.size != j.baseSize)
            j.refold = true; // the journal no longer fits the file under it
        return;
    }
    j.baseDigest = doc.digest;
    j.baseSize = doc.size;
    if (j.fd >= 0) {
        // A journal without writes, for the file as it was: the next write
        // starts one for the file as it is.
        closeJournal(j, true);
        return;
    }
    adoptLeftJournal(path, j, doc);
}

// A journal left by a run that ended before folding it.
void IniStore::adoptLeftJournal(const QString& path, Journal& j, Doc& doc) {
    QByteArray text;
    QString reason;
    const FileRead r =
        detail::readRegular(j.file, &text, &reason, 3 * kMaxSettingsFileSize, nullptr);
    if (r == FileRead::Missing)
        return;
    const QByteArray name = QFile::encodeName(j.file);
    detail::WritesJournal found;
    if (r == FileRead::Refused || !detail::decodeWrites(text, &found) ||
        found.baseSize != doc.size || found.baseDigest != doc.digest) {
        // Written for the file as it was before it was last replaced, or not
        // ours at all: never applied to a file it does not fit. When the file
        // already holds every write in it (a fold ended before the journal
        // went), it goes; otherwise it is kept aside.
        Doc applied = doc;
        for (const detail::JournalWrite& w : found.writes)
            applied.set(w.section, w.key, w.value);
        if (r == FileRead::Ok && !found.writes.empty() && applied.serialize() == doc.serialize()) {
            ::unlink(name.constData());
            return;
        }
        const QString aside = j.file + QStringLiteral(".old");
        ::rename(name.constData(), QFile::encodeName(aside).constData());
        fault(j.file, Operation::Read,
              QStringLiteral("it does not fit %1 as it is; it was kept as %2")
                  .arg(QFileInfo(path).fileName(), QFileInfo(aside).fileName()));
        return;
    }
    for (const detail::JournalWrite& w : found.writes)
        doc.set(w.section, w.key, w.value);
    j.writes = std::move(found.writes);
    j.refold = true;
    j.fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (j.fd < 0)
        return; // the next write starts it afresh, with all writes
    // A last write cut short ends the journal: the next one goes after the whole ones.
    if (found.validLength < text.size() && ::ftruncate(j.fd, found.validLength) != 0) {
        ::close(j.fd);
        j.fd = -1; // the next write starts it afresh, with all writes
        return;
    }
    j.bytes = found.validLength;
}

bool IniStore::appendWrite(const QString& path, Journal& j, Doc& doc, const QByteArray& section,
                           const QByteArray& key, const QByteArray& value) {
    int error = 0;
    if (j.fd < 0) {
        const QByteArray name = QFile::encodeName(j.file);
        j.fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
        if (j.fd < 0) {
            fault(path, Operation::Write, errorText(errno));
            return false;
        }
        // The writes not yet in the file (taken up from an earlier journal)
        // come first, so the new journal holds all that the file lacks.
        QByteArray start = detail::encodeWritesHeader(j.baseSize, j.baseDigest);
        for (const detail::JournalWrite& earlier : j.writes)
            start += detail::encodeWrite(earlier);
        if (!appendAll(j.fd, start, &error)) {
            ::close(j.fd);
            j.fd = -1;
            ::unlink(name.constData());
            fault(path, Operation::Write, errorText(error));
            return false;
        }
        j.bytes = start.size();
    }
    detail::JournalWrite w{section, key, value};
    const QByteArray record = detail::encodeWrite(w);
    if (!appendAll(j.fd, record, &error)) {
        // A part of a record is no record: it goes again.
        if (::ftruncate(j.fd, j.bytes) != 0) {
            ::close(j.fd);
            j.fd = -1; // the next write starts the journal afresh, with all writes
        }
        fault(path, Operation::Write, errorText(error));
        return false;
    }
    j.bytes += record.size();
    doc.set(section, key, value);
    j.writes.push_back(std::move(w));
    clearFault(path, Operation::Write);

    // On disk within about a second, never more than once a second.
    j.unsynced = true;
    const qint64 now = m_clock.elapsed();
    if (now - m_lastSyncMs >= kSyncEveryMs)
        syncJournals();
    else if (!m_syncTimer->isActive())
        m_syncTimer->start(int(kSyncEveryMs - (now - m_lastSyncMs)));
    if (j.bytes > std::max(kFoldAtBytes, j.baseSize))
        save(path, doc);
    else
        m_foldTimer->start(foldWhenIdleMs(j.baseSize));
    return true;
}

void IniStore::syncJournals() {
    m_lastSyncMs = m_clock.elapsed();
    for (auto& j : m_journals) {
        if (j->fd >= 0 && j->unsynced) {
            ::fdatasync(j->fd);
            ++m_syncs;
        }
        j->unsynced = false;
    }
}

bool IniStore::foldJournal(const QString& path) {
    Journal* j = journalOf(path);
    if (!j)
        return true;
    FileRead status;
    QString reason;
    Doc* doc = load(path, &status, &reason);
    if (!doc) {
        if (status == FileRead::Missing)
            closeJournal(*j, true);
        return status == FileRead::Missing;
    }
    if (j->fd < 0 && j->writes.empty() && !j->refold)
        return true;
    return save(path, *doc);
}

bool IniStore::foldJournals() {
    bool ok = true;
    for (auto it = m_journals.begin(); it != m_journals.end(); ++it)
        ok = foldJournal(it.key()) && ok;
    return ok;
}

void IniStore::journalSaved(Journal& j, const QByteArray& data) {
    closeJournal(j, true);
    j.refold = false;
    j.baseDigest = detail::quickDigest(data);
    j.baseSize = data.size();
}

} // namespace platform
