#pragma once

// What the INI store's own files share: the file checks and the parsed form.
// Not part of the platform's interface.
#include "IniFile.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <sys/stat.h>

#include <utility>
#include <vector>

namespace platform::detail {

struct FileStamp {
    qint64 size = -1;
    qint64 mtimeNs = -1;
    qint64 inode = -1;
    bool operator==(const FileStamp&) const = default;
};

FileStamp stampOf(const struct stat& st);
// A regular file is at `path` (a symlink to one is fine); its stamp is filled.
bool statFile(const QString& path, FileStamp* stamp);
QString errorText(int error);
// Why something that is not a regular file cannot be a settings file.
QString kindOf(mode_t mode);
// Puts `data` at `path` in one rename, so that a reader or a crash sees the
// old file or the new one, never a part. The bytes go to a temporary file
// beside it (named `path` + "." + six characters, the pattern start-up
// clears away), which counts only when every byte was written, synced and
// is there at its full size; otherwise it is removed and the old file stays
// whole. A new file gets `newMode`; a replaced one keeps its mode. `reason`
// is the system's own words for what failed ("No space left on device").
bool replaceFile(const QString& path, const QByteArray& data, mode_t newMode, QString* reason);
// ReadRegularFile, also handing out the stamp of what was read.
FileRead readRegular(const QString& path, QByteArray* data, QString* reason, qint64 maxBytes,
                     FileStamp* stamp);

// The journal of a change to several files as one step: for each file its
// plain name, the digest of what it was, and what it is to become.
struct JournalEntry {
    QByteArray name;      // plain file name in the journal's folder
    QByteArray oldDigest; // of the file as it was
    QByteArray contents;  // as it is to become
};
QByteArray digest(const QByteArray& data);
QByteArray encodeJournal(const std::vector<JournalEntry>& entries);
// Strict: a journal that is not exactly what encodeJournal wrote is refused.
bool decodeJournal(const QByteArray& data, std::vector<JournalEntry>* entries);

// The journal of single-key writes beside a settings file: a header naming
// the state of the file the writes apply to, then one record per write.
struct JournalWrite {
    QByteArray section;
    QByteArray key;
    QByteArray value;
};
struct WritesJournal {
    qint64 baseSize = 0;
    quint64 baseDigest = 0;
    std::vector<JournalWrite> writes;
    qsizetype validLength = 0; // up to the end of the last whole record
};
// A fast 64-bit digest, to tell one state of a file from another (not a
// guard against anyone).
quint64 quickDigest(QByteArrayView data);
QByteArray encodeWritesHeader(qint64 baseSize, quint64 baseDigest);
QByteArray encodeWrite(const JournalWrite& write);
// False when the header is not ours; otherwise the whole records up to the
// first that is cut short or damaged.
bool decodeWrites(const QByteArray& data, WritesJournal* out);

} // namespace platform::detail

namespace platform {

struct IniStore::Journal {
    QString file;
    int fd = -1;
    qint64 bytes = 0; // whole records on disk, header included
    // Every write since the file was last written whole, in order.
    std::vector<detail::JournalWrite> writes;
    // The state of the file the writes apply to.
    qint64 baseSize = 0;
    quint64 baseDigest = 0;
    bool unsynced = false;
    bool refold = false; // the file should be written whole soon
};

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

        // Most sections (a bot's, a user's) hold a few lines: their keys are
        // found by reading the lines, and they keep no index. Longer ones
        // index each key's first line.
        static constexpr size_t kUnindexedLines = 16;

        // The line of the key's first appearance, -1 when it has none.
        int findKey(const QByteArray& lower) const {
            if (lines.size() > kUnindexedLines)
                return keys.value(lower, -1);
            for (int i = 0; i < int(lines.size()); ++i)
                if (lines[i].isKey && lines[i].keyLower == lower)
                    return i;
            return -1;
        }
        // A key line new to the section went in at `at`, with only blank
        // lines after it.
        void addedKey(const QByteArray& lower, int at) {
            if (lines.size() == kUnindexedLines + 1)
                reindex();
            else if (lines.size() > kUnindexedLines + 1)
                keys.insert(lower, at);
        }
        // After any other change to the lines.
        void reindex() {
            keys.clear();
            if (lines.size() <= kUnindexedLines)
                return;
            for (int i = 0; i < int(lines.size()); ++i)
                if (lines[i].isKey && !keys.contains(lines[i].keyLower))
                    keys.insert(lines[i].keyLower, i);
        }

      private:
        QHash<QByteArray, int> keys; // first line per key, of a long section
    };

    detail::FileStamp stamp;
    // Of the bytes parsed, for files whose writes are journaled.
    quint64 digest = 0;
    qint64 size = 0;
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

    const Section* find(const QByteArray& name) const {
        auto it = sectionIndex.constFind(name.toLower());
        return it == sectionIndex.constEnd() ? nullptr : &sections[*it];
    }
    Section* find(const QByteArray& name) {
        return const_cast<Section*>(std::as_const(*this).find(name));
    }

    // The value of the key's first line in the first section of that name,
    // as a read of the store gives it; false when either is not there.
    bool read(const QByteArray& section, const QByteArray& key, QByteArray* value) const {
        const Section* s = find(section);
        if (!s)
            return false;
        const int at = s->findKey(key.toLower());
        if (at < 0)
            return false;
        *value = valueOf(s->lines[at]);
        return true;
    }

    Section& obtain(const QByteArray& name) {
        if (Section* s = find(name))
            return *s;
        Section s;
        const QByteArray escaped = IniStore::escapeSection(name);
        s.header.reserve(escaped.size() + 2);
        s.header.append('[').append(escaped).append(']');
        s.nameLower = name.toLower();
        sections.push_back(std::move(s));
        sectionIndex.insert(sections.back().nameLower, int(sections.size()) - 1);
        return sections.back();
    }

    // The key's first line takes the value; a new key goes after the
    // section's last key line, before its trailing blank lines. Costs the
    // same in a file of any size.
    void set(const QByteArray& section, const QByteArray& key, const QByteArray& value) {
        Section& s = obtain(section);
        const QByteArray lower = key.toLower();
        if (const int line = s.findKey(lower); line >= 0) {
            s.lines[line] = keyLine(key, value);
            return;
        }
        int at = int(s.lines.size());
        while (at > 0 && s.lines[at - 1].raw.trimmed().isEmpty())
            --at;
        // Only blank lines follow, so no key's line number moves.
        s.lines.insert(s.lines.begin() + at, keyLine(key, value));
        s.addedKey(lower, at);
    }

    // Every line of the key goes; false when it was not there.
    bool remove(const QByteArray& section, const QByteArray& key) {
        Section* s = find(section);
        if (!s)
            return false;
        const QByteArray lower = key.toLower();
        const auto before = s->lines.size();
        std::erase_if(s->lines, [&](const Line& l) { return l.isKey && l.keyLower == lower; });
        if (s->lines.size() == before)
            return false;
        s->reindex();
        return true;
    }

    static Line parseLine(QByteArrayView raw) {
        Line line{raw.toByteArray(), {}, false};
        const QByteArrayView t = raw.trimmed();
        if (t.isEmpty() || t.front() == ';' || t.front() == '[')
            return line;
        const qsizetype eq = t.indexOf('=');
        if (eq < 0)
            return line;
        line.isKey = true;
        line.keyLower = lowered(t.first(eq).trimmed());
        return line;
    }

    // A key or section name as it is looked up: unescaped and in lower case,
    // made in one piece when it holds no escapes.
    static QByteArray lowered(QByteArrayView name) {
        QByteArray text = name.toByteArray();
        QByteArray plain = IniStore::unescape(text); // shares `text` when nothing was escaped
        text = QByteArray();
        return std::move(plain).toLower();
    }

    static Line keyLine(const QByteArray& key, const QByteArray& value) {
        Line line;
        const QByteArray k = IniStore::escape(key, true), v = IniStore::escape(value, false);
        line.raw.reserve(k.size() + 1 + v.size());
        line.raw.append(k).append('=').append(v);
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
        ForEachLine(data, [&](QByteArrayView raw) {
            const QByteArrayView t = raw.trimmed();
            if (!t.isEmpty() && t.front() == '[') {
                const qsizetype close = t.indexOf(']');
                Section s;
                s.header = raw.toByteArray();
                s.nameLower = lowered(t.sliced(1, close < 0 ? t.size() - 1 : close - 1).trimmed());
                sections.push_back(std::move(s));
                current = &sections.back();
                return;
            }
            Line line = parseLine(raw);
            if (current)
                current->lines.push_back(std::move(line));
            else
                preamble.push_back(std::move(line));
        });
        for (Section& s : sections)
            s.reindex();
        reindexSections();
    }

    // The file's bytes, made in one piece.
    QByteArray serialize() const {
        qsizetype total = 0;
        for (const Line& l : preamble)
            total += l.raw.size() + eol.size();
        for (const Section& s : sections) {
            total += s.header.size() + eol.size();
            for (const Line& l : s.lines)
                total += l.raw.size() + eol.size();
        }
        QByteArray out;
        out.reserve(total);
        for (const Line& l : preamble)
            out.append(l.raw).append(eol);
        for (const Section& s : sections) {
            out.append(s.header).append(eol);
            for (const Line& l : s.lines)
                out.append(l.raw).append(eol);
        }
        return out;
    }
};

} // namespace platform
