#include "IniFile.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

const QByteArray kEscapeMark = "%qv%";
const QByteArray kJournalMagic = "QVJOURNAL 1\n";

struct FileStamp {
    qint64 size = -1;
    qint64 mtimeNs = -1;
    qint64 inode = -1;
    bool operator==(const FileStamp&) const = default;
};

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

QString tooLarge(qint64 maxBytes) {
    return QStringLiteral("it is larger than %1 MB").arg(maxBytes / (1024 * 1024));
}

struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
};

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

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

bool hasOuterBlank(const QByteArray& t) {
    return !t.isEmpty() && (isBlank(t.front()) || isBlank(t.back()));
}

bool hasLineBreakOrNul(const QByteArray& t) {
    return t.contains('\r') || t.contains('\n') || t.contains('\0');
}

QByteArray digest(const QByteArray& data) {
    return QCryptographicHash::hash(data, QCryptographicHash::Blake2b_256).toHex();
}

// A journal names files by their plain name in its own folder, nothing else.
bool isPlainFileName(const QByteArray& name) {
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('/') &&
           !name.contains('\0') && !name.contains('\n');
}

} // namespace

FileRead ReadRegularFile(const QString& path, QByteArray* data, QString* reason, qint64 maxBytes) {
    QString why;
    const FileRead r = readRegular(path, data, &why, maxBytes, nullptr);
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

struct IniStore::Doc {
    struct Line {
        QByteArray raw;      // without its line end
        QByteArray keyLower; // decoded key, lower case; empty when not a key line
        bool isKey = false;
    };
    struct Section {
        QByteArray header;
        QByteArray nameLower;
        std::vector<Line> lines;
        QHash<QByteArray, int> keys; // first line per key
        void reindex() {
            keys.clear();
            for (int i = 0; i < int(lines.size()); ++i)
                if (lines[i].isKey && !keys.contains(lines[i].keyLower))
                    keys.insert(lines[i].keyLower, i);
        }
    };

    FileStamp stamp;
    QByteArray eol = "\r\n"; // as the file had it; new files get CR LF
    std::vector<Line> preamble;
    std::vector<Section> sections;
    QHash<QByteArray, int> sectionIndex; // first section per name

    void reindexSections() {
        sectionIndex.clear();
        for (int i = 0; i < int(sections.size()); ++i)
            if (!sectionIndex.contains(sections[i].nameLower))
                sectionIndex.insert(sections[i].nameLower, i);
    }

    void closeUp(int row, int count);

    Section* find(const QByteArray& name) {
        auto it = sectionIndex.constFind(name.toLower());
        return it == sectionIndex.constEnd() ? nullptr : &sections[*it];
    }

    Section& obtain(const QByteArray& name) {
        if (Section* s = find(name))
            return *s;
        Section s;
        s.header = '[' + IniStore::escape(name, false) + ']';
        s.nameLower = name.toLower();
        sections.push_back(std::move(s));
        sectionIndex.insert(sections.back().nameLower, int(sections.size()) - 1);
        return sections.back();
    }

    static Line parseLine(const QByteArray& raw) {
        Line line{raw, {}, false};
        const QByteArray t = raw.trimmed();
        if (t.isEmpty() || t.front() == ';' || t.front() == '[')
            return line;
        const int eq = t.indexOf('=');
        if (eq < 0)
            return line;
        line.isKey = true;
        line.keyLower = IniStore::unescape(t.left(eq).trimmed()).toLower();
        return line;
    }

    static Line keyLine(const QByteArray& key, const QByteArray& value) {
        Line line;
        line.raw = IniStore::escape(key, true) + '=' + IniStore::escape(value, false);
        line.isKey = true;
        line.keyLower = key.toLower();
        return line;
    }

    static QByteArray valueOf(const Line& line) {
        const QByteArray t = line.raw.trimmed();
        return IniStore::unescape(t.mid(t.indexOf('=') + 1).trimmed());
    }

    void parse(const QByteArray& data) {
        // A rewrite keeps the line end that the file's first line has.
        const auto isEnd = [](char c) { return c == '\r' || c == '\n'; };
        const qsizetype first = std::find_if(data.begin(), data.end(), isEnd) - data.begin();
        if (first == data.size())
            eol = "\r\n";
        else if (data.at(first) == '\n')
            eol = "\n";
        else
            eol = data.mid(first, 2) == "\r\n" ? "\r\n" : "\r";
        Section* current = nullptr;
        for (QByteArray& raw : SplitLines(data)) {
            const QByteArray t = raw.trimmed();
            if (!t.isEmpty() && t.front() == '[') {
                int close = t.indexOf(']');
                const QByteArray name = t.mid(1, close < 0 ? -1 : close - 1).trimmed();
                Section s;
                s.header = raw;
                s.nameLower = IniStore::unescape(name).toLower();
                sections.push_back(std::move(s));
                current = &sections.back();
                continue;
            }
            Line line = parseLine(raw);
            if (current)
                current->lines.push_back(std::move(line));
            else
                preamble.push_back(std::move(line));
        }
        for (Section& s : sections)
            s.reindex();
        reindexSections();
    }

    QByteArray serialize() const {
        QByteArray out;
        for (const Line& l : preamble)
            out += l.raw + eol;
        for (const Section& s : sections) {
            out += s.header + eol;
            for (const Line& l : s.lines)
                out += l.raw + eol;
        }
        return out;
    }
};

IniStore::IniStore() = default;
IniStore::~IniStore() = default;

QByteArray IniStore::escape(const QByteArray& text, bool isKey) {
    bool unsafe = hasLineBreakOrNul(text) || hasOuterBlank(text) || text.startsWith(kEscapeMark);
    if (isKey && !unsafe) {
        unsafe =
            text.contains('=') || (!text.isEmpty() && (text.front() == '[' || text.front() == ';'));
    }
    if (!unsafe)
        return text;
    QByteArray out = kEscapeMark;
    static const char hex[] = "0123456789ABCDEF";
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x21 || c == 0x7F || c == '%' || c == '=' || c == '[' || c == ']' || c == ';') {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

QByteArray IniStore::unescape(const QByteArray& text) {
    if (!text.startsWith(kEscapeMark))
        return text;
    QByteArray out;
    for (qsizetype i = kEscapeMark.size(); i < text.size(); ++i) {
        if (text.at(i) == '%' && i + 2 < text.size()) {
            bool ok = false;
            const int v = text.mid(i + 1, 2).toInt(&ok, 16);
            if (ok) {
                out += char(v);
                i += 2;
                continue;
            }
        }
        out += text.at(i);
    }
    return out;
}

void IniStore::fault(const QString& path, Operation op, const QString& reason) {
    QHash<QString, QString>& told = op == Operation::Read ? m_readFaults : m_writeFaults;
    const QString key = QString::number(int(op)) + QLatin1Char('|') + reason;
    auto it = told.find(path);
    if (it != told.end() && *it == key)
        return;
    told.insert(path, key);
    if (m_reporter)
        m_reporter(path, op, reason);
}

void IniStore::clearFault(const QString& path, Operation op) {
    (op == Operation::Read ? m_readFaults : m_writeFaults).remove(path);
}

IniStore::Doc* IniStore::load(const QString& path, FileRead* status, QString* why) {
    FileRead ignored;
    FileRead& result = status ? *status : ignored;
    QString unused;
    QString& reason = why ? *why : unused;
    auto it = m_docs.find(path);
    if (it != m_docs.end()) {
        FileStamp stamp;
        if (statFile(path, &stamp) && (*it)->stamp == stamp) {
            result = FileRead::Ok;
            return it->get();
        }
        m_docs.erase(it);
    }
    QByteArray data;
    FileStamp stamp;
    result = readRegular(path, &data, &reason, kMaxSettingsFileSize, &stamp);
    if (result == FileRead::Missing) {
        clearFault(path, Operation::Read);
        return nullptr;
    }
    if (result == FileRead::Refused) {
        fault(path, Operation::Read, reason);
        return nullptr;
    }
    clearFault(path, Operation::Read);
    auto doc = std::make_shared<Doc>();
    doc->parse(data);
    doc->stamp = stamp;
    ++m_parses;
    m_docs.insert(path, doc);
    return doc.get();
}

bool IniStore::replaceBytes(const QString& path, const QByteArray& data) {
    const QByteArray name = QFile::encodeName(path);
    bool creating = false;
    struct stat st {};
    if (::stat(name.constData(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            fault(path, Operation::Write, kindOf(st.st_mode));
            return false;
        }
        // A read-only file stays as it is, though its folder would let us replace it.
        if (::faccessat(AT_FDCWD, name.constData(), W_OK, AT_EACCESS) != 0) {
            fault(path, Operation::Write, errorText(errno));
            return false;
        }
    } else if (errno == ENOENT) {
        creating = true;
    } else {
        fault(path, Operation::Write, errorText(errno));
        return false;
    }
    const Operation op = creating ? Operation::Create : Operation::Write;
    // The new contents go to a file beside the old one, so the folder must take new files.
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    if (::faccessat(AT_FDCWD, folder.constData(), W_OK | X_OK, AT_EACCESS) != 0) {
        fault(path, op, errorText(errno));
        return false;
    }
    QSaveFile f(path);
    bool ok = f.open(QIODevice::WriteOnly);
    // A new file is made owner-only before anything is in it; an old one keeps its mode.
    if (ok && creating)
        ok = f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    ok = ok && f.write(data) == data.size() && f.commit();
    if (!ok) {
        const QString reason = f.errorString();
        f.cancelWriting();
        fault(path, op, reason);
        return false;
    }
    clearFault(path, Operation::Write);
    return true;
}

bool IniStore::save(const QString& path, Doc& doc) {
    if (!replaceBytes(path, doc.serialize())) {
        // The cached copy holds the change that did not reach the disk.
        m_docs.remove(path);
        return false;
    }
    if (!statFile(path, &doc.stamp))
        m_docs.remove(path);
    return true;
}

bool IniStore::exists(const QString& path) const {
    FileStamp stamp;
    return statFile(path, &stamp);
}

bool IniStore::read(const QString& path, const QByteArray& section, const QByteArray& key,
                    QByteArray* value) {
    Doc* doc = load(path);
    if (!doc)
        return false;
    Doc::Section* s = doc->find(section);
    if (!s)
        return false;
    auto it = s->keys.constFind(key.toLower());
    if (it == s->keys.constEnd())
        return false;
    *value = Doc::valueOf(s->lines[*it]);
    return true;
}

FileRead IniStore::readFile(const QString& path, QByteArray* data) {
    QString reason;
    const FileRead r = readRegular(path, data, &reason, kMaxSettingsFileSize, nullptr);
    if (r == FileRead::Refused)
        fault(path, Operation::Read, reason);
    else
        clearFault(path, Operation::Read);
    return r;
}

bool IniStore::createIfMissing(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        clearFault(path, Operation::Write);
        return true;
    }
    const int error = errno;
    if (error != EEXIST) {
        fault(path, Operation::Create, errorText(error));
        return false;
    }
    // Something is there: it has to be a settings file we can read.
    QString reason;
    const FileRead r = readRegular(path, nullptr, &reason, kMaxSettingsFileSize, nullptr);
    if (r == FileRead::Ok) {
        clearFault(path, Operation::Read);
        return true;
    }
    if (r == FileRead::Refused)
        fault(path, Operation::Read, reason);
    return false;
}

bool IniStore::write(const QString& path, const QByteArray& section, const QByteArray& key,
                     const QByteArray& value) {
    FileRead status;
    QString reason;
    Doc* doc = load(path, &status, &reason);
    std::shared_ptr<Doc> fresh;
    if (!doc) {
        if (status != FileRead::Missing) {
            fault(path, Operation::Write, reason);
            return false; // present but unreadable: never clobber it
        }
        fresh = std::make_shared<Doc>();
        doc = fresh.get();
    }
    Doc::Section& s = doc->obtain(section);
    auto it = s.keys.constFind(key.toLower());
    if (it != s.keys.constEnd()) {
        s.lines[*it] = Doc::keyLine(key, value);
    } else {
        // New keys go after the section's last key line, before trailing blank lines.
        int at = int(s.lines.size());
        while (at > 0 && s.lines[at - 1].raw.trimmed().isEmpty())
            --at;
        s.lines.insert(s.lines.begin() + at, Doc::keyLine(key, value));
        s.reindex();
    }
    const bool ok = save(path, *doc);
    if (ok && fresh)
        m_docs.insert(path, fresh);
    return ok;
}

bool IniStore::deleteKey(const QString& path, const QByteArray& section, const QByteArray& key) {
    FileRead status;
    QString reason;
    Doc* doc = load(path, &status, &reason);
    if (!doc) {
        if (status == FileRead::Missing)
            return true; // nothing there to delete
        fault(path, Operation::Write, reason);
        return false;
    }
    Doc::Section* s = doc->find(section);
    if (!s)
        return true;
    const QByteArray lower = key.toLower();
    const auto before = s->lines.size();
    std::erase_if(s->lines, [&](const Doc::Line& l) { return l.isKey && l.keyLower == lower; });
    if (s->lines.size() == before)
        return true;
    s->reindex();
    return save(path, *doc);
}

bool IniStore::deleteSection(const QString& path, const QByteArray& section) {
    FileRead status;
    QString reason;
    Doc* doc = load(path, &status, &reason);
    if (!doc) {
        if (status == FileRead::Missing)
            return true;
        fault(path, Operation::Write, reason);
        return false;
    }
    const QByteArray lower = section.toLower();
    const auto before = doc->sections.size();
    std::erase_if(doc->sections, [&](const Doc::Section& s) { return s.nameLower == lower; });
    if (doc->sections.size() == before)
        return true;
    doc->reindexSections();
    return save(path, *doc);
}

IniEntries IniStore::readSection(const QString& path, const QByteArray& section) {
    IniEntries out;
    Doc* doc = load(path);
    if (!doc)
        return out;
    Doc::Section* s = doc->find(section);
    if (!s)
        return out;
    for (const Doc::Line& l : s->lines) {
        if (!l.isKey)
            continue;
        const QByteArray t = l.raw.trimmed();
        out.append({unescape(t.left(t.indexOf('=')).trimmed()), Doc::valueOf(l)});
    }
    return out;
}

bool IniStore::replaceSection(const QString& path, const QByteArray& section,
                              const IniEntries& entries) {
    FileRead status;
    QString reason;
    Doc* doc = load(path, &status, &reason);
    std::shared_ptr<Doc> fresh;
    if (!doc) {
        if (status != FileRead::Missing) {
            fault(path, Operation::Write, reason);
            return false;
        }
        fresh = std::make_shared<Doc>();
        doc = fresh.get();
    }
    Doc::Section& s = doc->obtain(section);
    s.lines.clear();
    for (const auto& [k, v] : entries)
        s.lines.push_back(Doc::keyLine(k, v));
    s.reindex();
    const bool ok = save(path, *doc);
    if (ok && fresh)
        m_docs.insert(path, fresh);
    return ok;
}

QList<QByteArray> IniStore::sectionNames(const QString& path) {
    QList<QByteArray> out;
    if (Doc* doc = load(path))
        for (const Doc::Section& s : doc->sections)
            out.append(s.nameLower);
    return out;
}

void IniStore::Doc::closeUp(int row, int count) {
    // Drop section `row`, then give each later section the number above it.
    auto first = sectionIndex.constFind(QByteArray::number(row));
    if (first != sectionIndex.constEnd())
        sections.erase(sections.begin() + *first);
    reindexSections();
    for (int i = row + 1; i <= count; ++i) {
        auto it = sectionIndex.constFind(QByteArray::number(i));
        if (it == sectionIndex.constEnd())
            continue;
        Section& s = sections[*it];
        s.nameLower = QByteArray::number(i - 1);
        s.header = '[' + s.nameLower + ']';
    }
    reindexSections();
}

bool IniStore::closeUpNumberedSections(const QString& path, int row, int count) {
    FileRead status;
    QString reason;
    Doc* doc = load(path, &status, &reason);
    if (!doc) {
        if (status != FileRead::Missing)
            fault(path, Operation::Write, reason);
        return false;
    }
    doc->closeUp(row, count);
    return save(path, *doc);
}

namespace {

struct JournalEntry {
    QByteArray name;      // plain file name in the journal's folder
    QByteArray oldDigest; // of the file as it was
    QByteArray contents;  // as it is to become
};

QByteArray encodeJournal(const std::vector<JournalEntry>& entries) {
    QByteArray out = kJournalMagic;
    for (const JournalEntry& e : entries) {
        out += "file " + e.name + '\n';
        out += "old " + e.oldDigest + '\n';
        out += "new " + QByteArray::number(e.contents.size()) + '\n';
        out += e.contents + '\n';
    }
    out += "end " + digest(out) + '\n';
    return out;
}

// Strict: a journal that is not exactly what encodeJournal wrote is refused.
bool decodeJournal(const QByteArray& data, std::vector<JournalEntry>* entries) {
    if (!data.startsWith(kJournalMagic))
        return false;
    qsizetype pos = kJournalMagic.size();
    auto line = [&](const QByteArray& tag, QByteArray* value) {
        const qsizetype end = data.indexOf('\n', pos);
        if (end < 0 || data.mid(pos, tag.size() + 1) != tag + ' ')
            return false;
        *value = data.mid(pos + tag.size() + 1, end - pos - tag.size() - 1);
        pos = end + 1;
        return true;
    };
    for (;;) {
        QByteArray value;
        const qsizetype here = pos;
        if (line("end", &value)) {
            return value == digest(data.left(here)) && pos == data.size();
        }
        JournalEntry e;
        QByteArray length;
        if (!line("file", &e.name) || !isPlainFileName(e.name) || !line("old", &e.oldDigest) ||
            !line("new", &length))
            return false;
        bool ok = false;
        const qint64 n = length.toLongLong(&ok);
        if (!ok || n < 0 || n > data.size() - pos - 1 || data.at(pos + n) != '\n')
            return false;
        e.contents = data.mid(pos, n);
        pos += n + 1;
        entries->push_back(std::move(e));
    }
}

} // namespace

bool IniStore::closeUpNumberedSections(const QStringList& paths, int row, int count,
                                       const QString& journal) {
    struct Change {
        QString path;
        QByteArray before;
        QByteArray after;
    };
    std::vector<Change> changes;
    std::vector<JournalEntry> entries;
    for (const QString& path : paths) {
        QByteArray data;
        QString reason;
        const FileRead r = readRegular(path, &data, &reason, kMaxSettingsFileSize, nullptr);
        if (r == FileRead::Missing)
            continue;
        if (r == FileRead::Refused) {
            fault(path, Operation::Read, reason);
            fault(path, Operation::Write, reason);
            return false;
        }
        Doc doc;
        doc.parse(data);
        ++m_parses;
        doc.closeUp(row, count);
        Change c{path, data, doc.serialize()};
        entries.push_back(
            {QFile::encodeName(QFileInfo(path).fileName()), digest(c.before), c.after});
        changes.push_back(std::move(c));
    }
    if (changes.empty())
        return true;
    const QByteArray journalName = QFile::encodeName(journal);
    if (!replaceBytes(journal, encodeJournal(entries)))
        return false;
    for (size_t i = 0; i < changes.size(); ++i) {
        m_docs.remove(changes[i].path);
        if (!replaceBytes(changes[i].path, changes[i].after)) {
            // Put back what was already written, so that the files stay in step.
            bool restored = true;
            for (size_t j = 0; j < i; ++j)
                restored = replaceBytes(changes[j].path, changes[j].before) && restored;
            if (restored)
                ::unlink(journalName.constData());
            return false;
        }
    }
    // Were this to fail, the next start finds every file done and tries again.
    ::unlink(journalName.constData());
    return true;
}

IniStore::JournalResult IniStore::finishJournal(const QString& journal, QStringList* untouched) {
    QByteArray data;
    QString reason;
    const FileRead r = readRegular(journal, &data, &reason, 3 * kMaxSettingsFileSize, nullptr);
    if (r == FileRead::Missing)
        return JournalResult::None;
    if (r == FileRead::Refused) {
        fault(journal, Operation::Read, reason);
        return JournalResult::Failed;
    }
    std::vector<JournalEntry> entries;
    const QByteArray journalName = QFile::encodeName(journal);
    if (!decodeJournal(data, &entries)) {
        // Only a whole journal is ever renamed into place: this one was not written by us.
        fault(journal, Operation::Read, QStringLiteral("it is damaged; it was removed"));
        ::unlink(journalName.constData());
        return JournalResult::Failed;
    }
    const QString folder = QFileInfo(journal).absolutePath();
    bool done = true;
    for (const JournalEntry& e : entries) {
        const QString path = folder + QLatin1Char('/') + QFile::decodeName(e.name);
        m_docs.remove(path);
        QByteArray now;
        const FileRead cur = readRegular(path, &now, &reason, kMaxSettingsFileSize, nullptr);
        if (cur == FileRead::Refused) {
            fault(path, Operation::Read, reason);
            done = false;
            continue;
        }
        if (cur == FileRead::Ok && now == e.contents)
            continue;
        if (cur == FileRead::Ok && digest(now) == e.oldDigest) {
            done = replaceBytes(path, e.contents) && done;
            continue;
        }
        if (untouched)
            untouched->append(QFile::decodeName(e.name));
    }
    if (!done)
        return JournalResult::Failed;
    ::unlink(journalName.constData());
    return JournalResult::Completed;
}

} // namespace platform
