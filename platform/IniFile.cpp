/*
 * Reads and edits INI settings files through parsed copies kept in memory. load() hands back the
 * cached copy while the file's stamp still matches and parses the file again otherwise; edits
 * change that copy, and save() writes it out whole through replaceBytes(). For a path with a
 * journal, write() passes the change to appendWrite() instead once the file exists. Failures go
 * through fault(), which remembers what it last told for a path. A document from load() may belong
 * to the cache alone, so its pointer must not be used after a later load() or a failed save() of
 * that path.
 */
#include "IniFile.h"

#include "IniFileParts.h"

#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

using detail::errorText;
using detail::FileStamp;
using detail::kindOf;
using detail::readRegular;
using detail::statFile;

namespace {

// Text that happens to begin with this mark is escaped as well, or unescape() would decode
// something that was never encoded.
const QByteArray kEscapeMark = "%qv%";

// What a reader trims from both ends of a key or value.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

bool hasOuterBlank(const QByteArray& t) {
    return !t.isEmpty() && (isBlank(t.front()) || isBlank(t.back()));
}

bool hasLineBreakOrNul(const QByteArray& t) {
    return t.contains('\r') || t.contains('\n') || t.contains('\0');
}

} // namespace

IniStore::IniStore() = default;

IniStore::~IniStore() {
    // What the journals hold goes into the files; should that fail, they
    // stay and the next start takes them up.
    foldJournals();
    for (auto& j : m_journals)
        if (j->fd >= 0)
            ::close(j->fd);
}

// Passing false for isKey leaves "=" and a leading ";" plain, since neither ends a header; a "]"
// forces the escape.
QByteArray IniStore::escapeSection(const QByteArray& name) {
    // A "]" would end the header early.
    return name.contains(']') ? escape(name, false, true) : escape(name, false);
}

// Returns the text unchanged unless a reader would cut, trim or misread it. As a key, "a=b"
// becomes "%qv%a%3Db"; as a value it stays "a=b".
QByteArray IniStore::escape(const QByteArray& text, bool isKey, bool always) {
    bool unsafe =
        always || hasLineBreakOrNul(text) || hasOuterBlank(text) || text.startsWith(kEscapeMark);
    // An "=" would end the key early, and a leading "[" or ";" would make the line look like a
    // header or a comment.
    if (isKey && !unsafe) {
        unsafe =
            text.contains('=') || (!text.isEmpty() && (text.front() == '[' || text.front() == ';'));
    }
    if (!unsafe)
        return text;
    QByteArray out;
    // Room for the worst case, where each byte turns into three characters.
    out.reserve(kEscapeMark.size() + 3 * text.size());
    out.append(kEscapeMark);
    static const char hex[] = "0123456789ABCDEF";
    for (char ch : text) {
        // Unsigned, because a negative char would index outside the hex table. Bytes from 0x80 up
        // are copied as they are.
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

// Text without the mark comes back untouched, so a plain "50%41" keeps its percent sign.
QByteArray IniStore::unescape(const QByteArray& text) {
    if (!text.startsWith(kEscapeMark))
        return text;
    const auto hex = [](char c) {
        if (c >= '0' && c <= '9')
            return c - '0';
        // Setting bit 0x20 folds "A" to "F" onto "a" to "f", so either case is accepted.
        const char lower = char(c | 0x20);
        return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
    };
    QByteArray out;
    out.reserve(text.size() - kEscapeMark.size());
    for (qsizetype i = kEscapeMark.size(); i < text.size(); ++i) {
        // Both digits must lie inside the text. "%3D" gives 3 * 16 + 13 = 61, which is "=".
        if (text.at(i) == '%' && i + 2 < text.size()) {
            // Two hex digits, as every escape is written; anything else is
            // read as a number would be.
            const int high = hex(text.at(i + 1)), low = hex(text.at(i + 2));
            if (high >= 0 && low >= 0) {
                out += char(high * 16 + low);
                i += 2;
                continue;
            }
            bool ok = false;
            const int v = text.mid(i + 1, 2).toInt(&ok, 16);
            if (ok) {
                out += char(v);
                i += 2;
                continue;
            }
        }
        // A percent sign that starts no readable escape is kept as a plain character.
        out += text.at(i);
    }
    return out;
}

// Tells the reporter once, then stays quiet while the same operation fails on the path for the
// same reason. Create and Write share a table, so the operation is part of the key to tell them
// apart.
void IniStore::fault(const QString& path, Operation op, const QString& reason) {
    QHash<QString, QString>& told = op == Operation::Read ? m_readFaults : m_writeFaults;
    const QString key = QString::number(int(op)) + QLatin1Char('|') + reason;
    auto it = told.find(path);
    if (it != told.end() && *it == key)
        return;
    // Noted before the reporter runs, so a reporter that runs into the same fault again does not
    // call itself without end.
    told.insert(path, key);
    if (m_reporter)
        m_reporter(path, op, reason);
}

void IniStore::clearFault(const QString& path, Operation op) {
    if (op == Operation::Read) {
        m_readFaults.remove(path);
        return;
    }
    // Recovery is told just when a write fault was on record; read faults are forgotten silently.
    if (m_writeFaults.remove(path) && m_recovered)
        m_recovered(path);
}

// Gives nullptr both for a missing file and for one that was refused; callers that go on to write
// need *status to tell them apart, as a refused file must not be replaced by a new one.
IniStore::Doc* IniStore::load(const QString& path, FileRead* status, QString* why) {
    FileRead ignored;
    FileRead& result = status ? *status : ignored;
    QString unused;
    QString& reason = why ? *why : unused;
    auto it = m_docs.find(path);
    if (it != m_docs.end()) {
        FileStamp stamp;
        // A changed stamp, or a file that can no longer be examined, drops the cached copy, so
        // edits made by other programs are picked up.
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
    if (Journal* j = journalOf(path)) {
        adoptJournal(path, *j, *doc, data);
        // A zero timeout fires once control is back in the event loop, so the fold does not run
        // while the caller still uses the returned document.
        if (j->refold)
            m_foldTimer->start(0);
    }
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
        // Nothing is there yet, so later failures are reported as Create instead of Write.
        creating = true;
    } else {
        fault(path, Operation::Write, errorText(errno));
        return false;
    }
    const Operation op = creating ? Operation::Create : Operation::Write;
    // The new contents go to a file beside the old one, so the folder must take new files.
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    // Making a file in a folder takes both write and search permission, judged by the effective
    // user.
    if (::faccessat(AT_FDCWD, folder.constData(), W_OK | X_OK, AT_EACCESS) != 0) {
        fault(path, op, errorText(errno));
        return false;
    }
    QString reason;
    if (!detail::replaceFile(path, data, S_IRUSR | S_IWUSR, &reason)) {
        fault(path, op, reason);
        return false;
    }
    clearFault(path, Operation::Write);
    return true;
}

// On failure the document may be destroyed here along with its cache entry, so callers must not
// touch it afterwards.
bool IniStore::save(const QString& path, Doc& doc) {
    const QByteArray data = doc.serialize();
    if (!replaceBytes(path, data)) {
        // The cached copy holds the change that did not reach the disk.
        m_docs.remove(path);
        return false;
    }
    if (Journal* j = journalOf(path))
        journalSaved(*j, data);
    // Taking the new stamp keeps our own save from looking like an outside change at the next
    // load().
    if (!statFile(path, &doc.stamp))
        m_docs.remove(path);
    return true;
}

bool IniStore::exists(const QString& path) const {
    FileStamp stamp;
    return statFile(path, &stamp);
}

// A missing or refused file reads like a missing key, and *value is then left alone.
bool IniStore::read(const QString& path, const QByteArray& section, const QByteArray& key,
                    QByteArray* value) {
    const Doc* doc = load(path);
    return doc && doc->read(section, key, value);
}

// Bypasses the cache and hands out the file's own bytes, so changes still held in a journal are
// not among them.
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
    // O_EXCL makes the test and the creation one step, so a file that another program creates at
    // the same moment is never overwritten.
    const int fd = ::open(name.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        clearFault(path, Operation::Write);
        return true;
    }
    // Copied at once, before another call can change errno.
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
    // A file that vanished since the open gives false without a report.
    if (r == FileRead::Refused)
        fault(path, Operation::Read, reason);
    return false;
}

bool IniStore::write(const QString& path, const QByteArray& section, const QByteArray& key,
                     const QByteArray& value) {
    Journal* j = journalOf(path);
    if (!j)
        return editSection(path, section, {{key, value}});
    FileRead status;
    QString reason;
    Doc* doc = load(path, &status, &reason);
    if (!doc) {
        if (status == FileRead::Missing)
            return editSection(path, section, {{key, value}}); // made whole, then journaled
        // load() has told this as a read fault; the lost write is recorded separately under Write.
        fault(path, Operation::Write, reason);
        return false;
    }
    return appendWrite(path, *j, *doc, section, key, value);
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
    // A key that was not there counts as deleted, and the file is not rewritten.
    if (!doc->remove(section, key))
        return true;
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
    // Removes every section of that name, compared without regard to case, should the file repeat
    // it.
    std::erase_if(doc->sections, [&](const Doc::Section& s) { return s.nameLower == lower; });
    if (doc->sections.size() == before)
        return true;
    // The index holds positions in the section list, which the erase has shifted.
    doc->reindexSections();
    return save(path, *doc);
}

// The callback returns false when it changed nothing; the file is then not written, or not
// created, and the call still succeeds.
bool IniStore::changeOrCreate(const QString& path, const std::function<bool(Doc&)>& change) {
    FileRead status;
    QString reason;
    Doc* doc = load(path, &status, &reason);
    std::shared_ptr<Doc> fresh;
    if (!doc) {
        if (status != FileRead::Missing) {
            fault(path, Operation::Write, reason);
            return false; // present but unreadable: never clobber it
        }
        // Held here until it is saved, so a failed creation leaves no cached document for a file
        // that does not exist.
        fresh = std::make_shared<Doc>();
        doc = fresh.get();
    }
    if (!change(*doc))
        return true;
    const bool ok = save(path, *doc);
    if (ok && fresh)
        m_docs.insert(path, fresh);
    return ok;
}

// Applies the whole list with one load and one save. Setting a key counts as a change even when
// the value is the same.
bool IniStore::editSection(const QString& path, const QByteArray& section,
                           const QList<IniChange>& changes) {
    return changeOrCreate(path, [&](Doc& doc) {
        bool changed = false;
        for (const IniChange& c : changes) {
            if (c.remove) {
                // The removal stands first because "||" would skip it once changed is true.
                changed = doc.remove(section, c.key) || changed;
            } else {
                doc.set(section, c.key, c.value);
                changed = true;
            }
        }
        return changed;
    });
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
        // Cutting at the first "=" also works for escaped keys, where "=" is written as %3D.
        // Unescaping comes last, so blanks written as %20 survive the trimming.
        out.append({unescape(t.left(t.indexOf('=')).trimmed()), Doc::valueOf(l)});
    }
    return out;
}

// Drops the section's old lines, comments included. An empty list leaves the section without
// entries.
bool IniStore::replaceSection(const QString& path, const QByteArray& section,
                              const IniEntries& entries) {
    return changeOrCreate(path, [&](Doc& doc) {
        Doc::Section& s = doc.obtain(section);
        s.lines.clear();
        for (const auto& [k, v] : entries)
            s.lines.push_back(Doc::keyLine(k, v));
        // The lines were changed directly, so the section's own index has to be rebuilt.
        s.reindex();
        return true;
    });
}

// Names come in lower case and in file order, not as the file spells them.
QList<QByteArray> IniStore::sectionNames(const QString& path) {
    QList<QByteArray> out;
    if (Doc* doc = load(path))
        for (const Doc::Section& s : doc->sections)
            out.append(s.nameLower);
    return out;
}

// With row 2 and count 4, section 2 goes, 3 becomes 2 and 4 becomes 3. Numbers above count keep
// their names.
void IniStore::Doc::closeUp(int row, int count) {
    // Drop section `row`, then give each later section the number above it.
    auto first = sectionIndex.constFind(QByteArray::number(row));
    if (first != sectionIndex.constEnd())
        sections.erase(sections.begin() + *first);
    // Needed before the loop, whose lookups would otherwise land on positions from before the
    // erase.
    reindexSections();
    // Lookups go by the old numbers, as the index is not rebuilt until the loop ends; a gap in the
    // numbering is skipped.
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

// Unlike the deletions, a missing file gives false here, though without a report.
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

} // namespace platform
