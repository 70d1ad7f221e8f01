// Changes to several settings files as one step that a crash cannot split.
#include "IniFile.h"

#include "IniFileParts.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

#include <algorithm>

namespace platform {

namespace {

// Changes several files as one step by way of a journal. changeTogether works out every file's new
// bytes in memory, writes them to the journal with a digest of each old state, replaces the files
// one by one and removes the journal last. After an interruption, finishJournal compares each file
// with the two states the journal records and carries the step forward. closeUpNumberedSections
// and renumberSections only supply the edit of the parsed form. Entries hold plain file names, so
// the journal has to lie in the same folder as the files it covers.
const QByteArray kJournalMagic = "QVJOURNAL 1\n";

} // namespace

namespace detail {

QByteArray digest(const QByteArray& data) {
    // Hex keeps the digest free of line breaks, so it fits on one line of the journal.
    return QCryptographicHash::hash(data, QCryptographicHash::Blake2b_256).toHex();
}

namespace {

// A journal names files by their plain name in its own folder, nothing else.
bool isPlainFileName(const QByteArray& name) {
    // finishJournal joins the name to the journal's folder, so a separator or a dot name would
    // lead to another place, and a line break would end the "file" line early.
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('/') &&
           !name.contains('\0') && !name.contains('\n');
}

} // namespace

QByteArray encodeJournal(const std::vector<JournalEntry>& entries) {
    QByteArray out = kJournalMagic;
    for (const JournalEntry& e : entries) {
        out += "file " + e.name + '\n';
        out += "old " + e.oldDigest + '\n';
        // The length goes before the contents, so these may hold any bytes, even a line that looks
        // like "end ...". Contents of "[1]\r\n" are written as "new 5", the five bytes and a
        // closing line feed.
        out += "new " + QByteArray::number(e.contents.size()) + '\n';
        out += e.contents + '\n';
    }
    // The digest covers all that precedes this line, the magic included.
    out += "end " + digest(out) + '\n';
    return out;
}

// Strict: a journal that is not exactly what encodeJournal wrote is refused.
bool decodeJournal(const QByteArray& data, std::vector<JournalEntry>* entries) {
    if (!data.startsWith(kJournalMagic))
        return false;
    qsizetype pos = kJournalMagic.size();
    // Moves `pos` only when the tag matches, so the loop can try "end" and then "file" at the same
    // place. For "new 12" and its line feed, the tag takes 3 bytes and the blank 1, which leaves
    // "12".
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
            // `here` is where the "end" line starts, the same bytes encodeJournal hashed. Bytes
            // after that line make the journal invalid.
            return value == digest(data.left(here)) && pos == data.size();
        }
        JournalEntry e;
        QByteArray length;
        if (!line("file", &e.name) || !isPlainFileName(e.name) || !line("old", &e.oldDigest) ||
            !line("new", &length))
            return false;
        bool ok = false;
        const qint64 n = length.toLongLong(&ok);
        // One byte is kept for the line feed after the contents: with 10 bytes left, n may be 9 at
        // most. Comparing against the remainder avoids overflow for a huge n, and has to come
        // before the at().
        if (!ok || n < 0 || n > data.size() - pos - 1 || data.at(pos + n) != '\n')
            return false;
        e.contents = data.mid(pos, n);
        pos += n + 1;
        // Entries are handed over before the final digest is checked, so the list counts only when
        // the result is true.
        entries->push_back(std::move(e));
    }
}

} // namespace detail

using detail::decodeJournal;
using detail::digest;
using detail::encodeJournal;
using detail::JournalEntry;

// All files are read and edited before the first is written, so one that is refused stops the step
// while the others still hold their old contents.
bool IniStore::changeTogether(const QStringList& paths, const QString& journal,
                              const std::function<void(int, Doc&)>& change) {
    struct Change {
        QString path;
        QByteArray before;
        QByteArray after;
    };
    // Each file whole first, with what its journal of writes holds.
    for (const QString& path : paths)
        if (!foldJournal(path))
            return false;
    std::vector<Change> changes;
    std::vector<JournalEntry> entries;
    for (int index = 0; index < paths.size(); ++index) {
        const QString& path = paths[index];
        QByteArray data;
        QString reason;
        const FileRead r = detail::readRegular(path, &data, &reason, kMaxSettingsFileSize, nullptr);
        if (r == FileRead::Missing)
            continue;
        if (r == FileRead::Refused) {
            fault(path, Operation::Read, reason);
            fault(path, Operation::Write, reason);
            return false;
        }
        // A Doc of its own, not the cached one, so a step that fails later leaves no half-applied
        // edit in the cache.
        Doc doc;
        doc.parse(data);
        ++m_parses;
        change(index, doc);
        QByteArray after = doc.serialize();
        // Bytes are compared, not edits: serialize() ends every line, so a file whose last line
        // had no end counts as changed even if `change` did nothing.
        if (after == data)
            continue;
        entries.push_back({QFile::encodeName(QFileInfo(path).fileName()), digest(data), after});
        changes.push_back({path, data, std::move(after)});
    }
    if (changes.empty())
        return true;
    const QByteArray journalName = QFile::encodeName(journal);
    // Until the journal is in place no file is touched; from then on finishJournal can complete
    // the step.
    if (!replaceBytes(journal, encodeJournal(entries)))
        return false;
    for (size_t i = 0; i < changes.size(); ++i) {
        m_docs.remove(changes[i].path);
        if (!replaceBytes(changes[i].path, changes[i].after)) {
            // Put back what was already written, so that the files stay in step.
            bool restored = true;
            // The call stands before `&& restored` so that each earlier file is tried even after
            // one could not be put back.
            for (size_t j = 0; j < i; ++j)
                restored = replaceBytes(changes[j].path, changes[j].before) && restored;
            // If a file could not be put back the journal stays, and finishJournal will move the
            // files on to their new contents instead.
            if (restored)
                ::unlink(journalName.constData());
            return false;
        }
    }
    // Were this to fail, the next start finds every file done and tries again.
    ::unlink(journalName.constData());
    return true;
}

bool IniStore::closeUpNumberedSections(const QStringList& paths, int row, int count,
                                       const QString& journal) {
    return changeTogether(paths, journal, [&](int, Doc& doc) { doc.closeUp(row, count); });
}

namespace {

bool isNumberedName(const QByteArray& name) {
    return !name.isEmpty() &&
           std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Numbers compared by value, however long.
bool numberBefore(const QByteArray& a, const QByteArray& b) {
    // Drops leading zeros but keeps the last digit: "007" gives "7", "000" gives "0".
    const auto digits = [](const QByteArray& n) {
        qsizetype i = 0;
        while (i + 1 < n.size() && n.at(i) == '0')
            ++i;
        return n.mid(i);
    };
    const QByteArray x = digits(a), y = digits(b);
    // Without leading zeros the longer number is the larger, so "9" comes before "10"; at equal
    // length byte order is numeric order.
    return x.size() != y.size() ? x.size() < y.size() : x < y;
}

} // namespace

// Plans the new numbers from the first file alone, then applies the plan to all. Sections 2, 5, 5
// become 1, 2, 3. `renamed` is filled before anything is written, so it describes the files only
// when the result is true.
bool IniStore::renumberSections(const QStringList& paths, const QString& journal,
                                QList<QPair<QByteArray, QByteArray>>* renamed) {
    renamed->clear();
    if (paths.isEmpty())
        return true;
    // The plan is made from the bytes on disk, which lack journaled writes until they are folded
    // in.
    for (const QString& path : paths)
        if (!foldJournal(path))
            return false;
    // The numbered sections of the first file, in the order of their numbers
    // (file order among equal ones), become 1, 2, 3, ...
    QByteArray data;
    QString reason;
    const FileRead r =
        detail::readRegular(paths.first(), &data, &reason, kMaxSettingsFileSize, nullptr);
    if (r == FileRead::Missing)
        return true;
    if (r == FileRead::Refused) {
        fault(paths.first(), Operation::Read, reason);
        return false;
    }
    Doc first;
    first.parse(data);
    struct Numbered {
        QByteArray name;
        int occurrence; // among sections of the same name, in file order
    };
    std::vector<Numbered> order;
    QHash<QByteArray, int> seen;
    for (const Doc::Section& s : first.sections)
        if (isNumberedName(s.nameLower))
            order.push_back({s.nameLower, seen[s.nameLower]++});
    // Stability keeps file order for names of equal value, such as "1" and "01".
    std::stable_sort(order.begin(), order.end(), [](const Numbered& a, const Numbered& b) {
        return numberBefore(a.name, b.name);
    });
    QHash<QPair<QByteArray, int>, QByteArray> target;
    bool moves = false;
    for (int i = 0; i < int(order.size()); ++i) {
        const QByteArray to = QByteArray::number(i + 1);
        target.insert({order[i].name, order[i].occurrence}, to);
        // A repeated name counts as moved even if its number fits: of two sections "2", the first
        // becomes 1 and the second stays 2, yet lookups of "2" found the first one until now.
        if (order[i].name != to || order[i].occurrence != 0) {
            moves = true;
            renamed->append({order[i].name, to});
        }
    }
    if (!moves)
        return true;
    return changeTogether(paths, journal, [&](int, Doc& doc) {
        QHash<QByteArray, int> count;
        for (Doc::Section& s : doc.sections) {
            if (!isNumberedName(s.nameLower))
                continue;
            // Counted under the old name, so this has to come before nameLower is overwritten.
            const int occurrence = count[s.nameLower]++;
            auto it = target.constFind({s.nameLower, occurrence});
            // What belongs to no bot of the first file keeps its entries
            // under a name no bot reads.
            s.nameLower = it != target.constEnd() ? *it : "unused " + s.nameLower;
            s.header = '[' + s.nameLower + ']';
        }
        doc.reindexSections();
    });
}

// Can be run again after being cut short itself, since files already done are recognised by their
// contents.
IniStore::JournalResult IniStore::finishJournal(const QString& journal, QStringList* untouched) {
    QByteArray data;
    QString reason;
    // The journal carries the contents of several files, hence a larger limit than for one.
    const FileRead r =
        detail::readRegular(journal, &data, &reason, 3 * kMaxSettingsFileSize, nullptr);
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
        const FileRead cur =
            detail::readRegular(path, &now, &reason, kMaxSettingsFileSize, nullptr);
        if (cur == FileRead::Refused) {
            fault(path, Operation::Read, reason);
            // The other files are still completed, but the journal stays for another try.
            done = false;
            continue;
        }
        if (cur == FileRead::Ok && now == e.contents)
            continue;
        if (cur == FileRead::Ok && digest(now) == e.oldDigest) {
            done = replaceBytes(path, e.contents) && done;
            continue;
        }
        // A file that is missing also ends up here; neither case keeps the journal from being
        // removed.
        if (untouched)
            untouched->append(QFile::decodeName(e.name));
    }
    if (!done)
        return JournalResult::Failed;
    ::unlink(journalName.constData());
    return JournalResult::Completed;
}

} // namespace platform
