#include "IniFile.h"

#include <QFile>
#include <QSaveFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

const QByteArray kEscapeMark = "%qv%";

struct FileStamp {
    qint64 size = -1;
    qint64 mtimeNs = -1;
    qint64 inode = -1;
    bool operator==(const FileStamp&) const = default;
};

bool statFile(const QString& path, FileStamp* stamp) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    stamp->size = st.st_size;
    stamp->mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    stamp->inode = qint64(st.st_ino);
    return true;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

bool hasOuterBlank(const QByteArray& t) {
    return !t.isEmpty() && (isBlank(t.front()) || isBlank(t.back()));
}

bool hasLineBreakOrNul(const QByteArray& t) {
    return t.contains('\r') || t.contains('\n') || t.contains('\0');
}

} // namespace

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
    bool crlf = true;
    std::vector<Line> preamble;
    std::vector<Section> sections;
    QHash<QByteArray, int> sectionIndex; // first section per name

    void reindexSections() {
        sectionIndex.clear();
        for (int i = 0; i < int(sections.size()); ++i)
            if (!sectionIndex.contains(sections[i].nameLower))
                sectionIndex.insert(sections[i].nameLower, i);
    }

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
        crlf = true;
        const int firstLf = data.indexOf('\n');
        if (firstLf > 0 && data.at(firstLf - 1) != '\r')
            crlf = false;
        Section* current = nullptr;
        qsizetype pos = 0;
        while (pos < data.size()) {
            qsizetype end = data.indexOf('\n', pos);
            if (end < 0)
                end = data.size();
            QByteArray raw = data.mid(pos, end - pos);
            if (raw.endsWith('\r'))
                raw.chop(1);
            pos = end + 1;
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
        const QByteArray eol = crlf ? "\r\n" : "\n";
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
        unsafe = text.contains('=') ||
                 (!text.isEmpty() && (text.front() == '[' || text.front() == ';'));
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

IniStore::Doc* IniStore::load(const QString& path) {
    FileStamp stamp;
    if (!statFile(path, &stamp)) {
        m_docs.remove(path);
        return nullptr;
    }
    auto it = m_docs.find(path);
    if (it != m_docs.end() && (*it)->stamp == stamp)
        return it->get();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return nullptr;
    auto doc = std::make_shared<Doc>();
    doc->parse(f.readAll());
    doc->stamp = stamp;
    ++m_parses;
    m_docs.insert(path, doc);
    return doc.get();
}

bool IniStore::save(const QString& path, Doc& doc) {
    const QByteArray name = QFile::encodeName(path);
    if (::access(name.constData(), F_OK) != 0) {
        // Created owner-only before QSaveFile writes, which keeps the target's mode.
        const int fd = ::open(name.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
        if (fd >= 0)
            ::close(fd);
    }
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    const QByteArray data = doc.serialize();
    if (f.write(data) != data.size() || !f.commit()) {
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

bool IniStore::write(const QString& path, const QByteArray& section, const QByteArray& key,
                     const QByteArray& value) {
    Doc* doc = load(path);
    std::shared_ptr<Doc> fresh;
    if (!doc) {
        if (exists(path))
            return false; // present but unreadable: never clobber it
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
    if (!ok)
        m_docs.remove(path);
    return ok;
}

bool IniStore::deleteKey(const QString& path, const QByteArray& section, const QByteArray& key) {
    Doc* doc = load(path);
    if (!doc)
        return false;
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
    Doc* doc = load(path);
    if (!doc)
        return false;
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
    Doc* doc = load(path);
    std::shared_ptr<Doc> fresh;
    if (!doc) {
        if (exists(path))
            return false;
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

bool IniStore::closeUpNumberedSections(const QString& path, int row, int count) {
    Doc* doc = load(path);
    if (!doc)
        return false;
    // Drop section `row`, then give each later section the number above it.
    const QByteArray gone = QByteArray::number(row);
    auto first = doc->sectionIndex.constFind(gone);
    if (first != doc->sectionIndex.constEnd())
        doc->sections.erase(doc->sections.begin() + *first);
    doc->reindexSections();
    for (int i = row + 1; i <= count; ++i) {
        auto it = doc->sectionIndex.constFind(QByteArray::number(i));
        if (it == doc->sectionIndex.constEnd())
            continue;
        Doc::Section& s = doc->sections[*it];
        s.nameLower = QByteArray::number(i - 1);
        s.header = '[' + s.nameLower + ']';
    }
    doc->reindexSections();
    return save(path, *doc);
}

} // namespace platform
