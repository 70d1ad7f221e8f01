#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <QElapsedTimer>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

// Private-profile ("INI") files, the way the Windows profile API behaves:
// sections and keys match without regard to case, the first of duplicate
// keys wins, and every call sees the file as it is on disk now. Parsed files
// are cached and re-read only when their size or modification time changes,
// so thousands of reads of an unchanged file cost one parse. Writes replace
// the file atomically; files we create are readable by their owner only.
// Lines may end in CR LF, LF or CR alone; a rewritten file keeps the line end
// it had.
//
// A key, value or section name that would change the file's structure (a line
// break, a key that reads back as a header or splits at '=', surrounding
// blanks that a reader would trim) is written in an escaped form that reads
// back as the original bytes. Ordinary names and values are written as they
// are.
class QTimer;

namespace platform {

using IniEntries = QList<QPair<QByteArray, QByteArray>>;

// Settings files are small; anything bigger is not one of ours.
inline constexpr qint64 kMaxSettingsFileSize = 64LL * 1024 * 1024;

enum class FileRead { Ok, Missing, Refused };

// Reads a whole file without ever blocking or growing without bound: only a
// regular file (a symlink to one is fine) of at most `maxBytes` is read. A
// FIFO, device, socket or folder is refused, as is a file that is too big.
// `reason` says why in a few words ("it is a folder", "Permission denied").
FileRead ReadRegularFile(const QString& path, QByteArray* data, QString* reason,
                         qint64 maxBytes = kMaxSettingsFileSize);

// Removes from `folder` the temporary files that a replace of one of `names`
// leaves when it is cut short (the name, ".", six letters or digits), and
// returns the names it removed. Only regular files are touched.
QStringList RemoveLeftoverTemporaries(const QString& folder, const QStringList& names);

// Lines end in CR LF, LF or CR alone; a last line without an end still counts.
QList<QByteArray> SplitLines(const QByteArray& text);
// The same lines, each handed to `line` as a view of `text`, none copied.
// The next CR and the next LF are each looked for once, with memchr.
template <typename Line> void ForEachLine(QByteArrayView text, Line&& line) {
    qsizetype pos = 0;
    const qsizetype n = text.size();
    const auto next = [&](char c) {
        const qsizetype at = text.indexOf(c, pos);
        return at < 0 ? n : at;
    };
    qsizetype cr = -1, lf = -1;
    while (pos < n) {
        if (cr < pos)
            cr = next('\r');
        if (lf < pos)
            lf = next('\n');
        qsizetype end = std::min(cr, lf);
        line(text.sliced(pos, end - pos));
        if (end + 1 < n && text[end] == '\r' && text[end + 1] == '\n')
            ++end;
        pos = end + 1;
    }
}

// One change to a key: it takes `value`, or goes when `remove` is set.
struct IniChange {
    QByteArray key;
    QByteArray value;
    bool remove = false;
};

class IniStore {
  public:
    enum class Operation { Read, Write, Create };
    // Told when a file starts to fail for a new reason; quiet while the same
    // fault goes on, and told again once the file has worked in between.
    using FaultReporter =
        std::function<void(const QString& path, Operation op, const QString& reason)>;

    IniStore();
    ~IniStore();
    IniStore(const IniStore&) = delete;
    IniStore& operator=(const IniStore&) = delete;

    void setFaultReporter(FaultReporter reporter) { m_reporter = std::move(reporter); }
    // Told once when a file that could not be changed takes a change again.
    using RecoveryReporter = std::function<void(const QString& path)>;
    void setRecoveryReporter(RecoveryReporter reporter) { m_recovered = std::move(reporter); }

    // A regular file is there (a folder or FIFO of that name is not a settings file).
    bool exists(const QString& path) const;

    // Returns false (and leaves *value alone) when the file, section or key is
    // missing, or when the file cannot be read.
    bool read(const QString& path, const QByteArray& section, const QByteArray& key,
              QByteArray* value);

    // Every change returns false when the file was left as it was. A file
    // that exists but cannot be read is never replaced.
    bool write(const QString& path, const QByteArray& section, const QByteArray& key,
               const QByteArray& value);
    bool deleteKey(const QString& path, const QByteArray& section, const QByteArray& key);
    bool deleteSection(const QString& path, const QByteArray& section);

    // The changes, in order, to one section as one replacement of the file:
    // after a crash the file holds the section as it was or as it became.
    bool editSection(const QString& path, const QByteArray& section,
                     const QList<IniChange>& changes);

    IniEntries readSection(const QString& path, const QByteArray& section);
    bool replaceSection(const QString& path, const QByteArray& section, const IniEntries& entries);

    // Number of sections, in file order.
    QList<QByteArray> sectionNames(const QString& path);

    // Reads a whole file through the store's checks; Missing is not a fault.
    FileRead readFile(const QString& path, QByteArray* data);
    // Creates an empty owner-only file when nothing is at `path`; false when
    // that failed or something that is not a readable regular file is there.
    bool createIfMissing(const QString& path);

    // Removes the numbered section `row` and renumbers sections row+1..count
    // one down, as a single atomic replacement of the file.
    bool closeUpNumberedSections(const QString& path, int row, int count);

    // The same for several files in one folder as one step that a crash
    // cannot split: the new contents are written to `journal` first, then to
    // each file, and the journal goes last. A file that is missing is left
    // out. On failure nothing has changed (or, when even putting the old
    // contents back failed, the journal stays for finishJournal).
    bool closeUpNumberedSections(const QStringList& paths, int row, int count,
                                 const QString& journal);

    // Gives the numbered sections of the first file the numbers 1, 2, 3, ...
    // in the order of their numbers (file order among equal ones), and the
    // sections of the same names in the other files the same numbers, as one
    // step like the one above. A numbered section of another file that
    // matches none of the first file's is kept as "unused N". `renamed`
    // lists each section of the first file that moves, as (old name, new
    // name); empty when all were in place.
    bool renumberSections(const QStringList& paths, const QString& journal,
                          QList<QPair<QByteArray, QByteArray>>* renamed);

    enum class JournalResult { None, Completed, Failed };
    // Completes a step that a crash interrupted. Each file of the journal
    // still in its old state gets its new contents; a file that is in
    // neither state was changed by hand since and is left alone (named in
    // `untouched`). The journal is removed once every file is done.
    JournalResult finishJournal(const QString& journal, QStringList* untouched = nullptr);

    // Writes of single keys to `path` go to a journal beside it (`path` +
    // ".journal"), one append each, so that a write costs the same whatever
    // the file's size and survives the program being killed once it has
    // returned. The journal is synced at most about once a second and folded
    // into the file (one atomic replace) when writes pause, when it has grown
    // large, by any other change of the file and by foldJournals(). Every
    // read sees the file with its journal; a journal found on first reading
    // the file is taken up again, unless it was written for another state of
    // the file (then it is kept aside as ".journal.old" and said so).
    void journalWrites(const QString& path);
    bool foldJournal(const QString& path);
    bool foldJournals();
    // Syncs of journals done since construction.
    int syncCount() const { return m_syncs; }

    // Parses done since construction; lets tests and benchmarks see the cache work.
    int parseCount() const { return m_parses; }

    static QByteArray escape(const QByteArray& text, bool isKey, bool always = false);
    static QByteArray escapeSection(const QByteArray& name);

    // The parsed form of one file (IniFileParts.h); named here for the
    // store's fuzz target.
    struct Doc;
    static QByteArray unescape(const QByteArray& text);

  private:
    struct Journal;
    Journal* journalOf(const QString& path);
    void adoptJournal(const QString& path, Journal& j, Doc& doc, const QByteArray& data);
    void adoptLeftJournal(const QString& path, Journal& j, Doc& doc);
    bool appendWrite(const QString& path, Journal& j, Doc& doc, const QByteArray& section,
                     const QByteArray& key, const QByteArray& value);
    void closeJournal(Journal& j, bool remove);
    void journalSaved(Journal& j, const QByteArray& data);
    void syncJournals();
    Doc* load(const QString& path, FileRead* status = nullptr, QString* reason = nullptr);
    bool save(const QString& path, Doc& doc);
    bool replaceBytes(const QString& path, const QByteArray& data);
    // Loads the file (a missing one as empty), changes it and saves it when
    // `change` says it changed something.
    bool changeOrCreate(const QString& path, const std::function<bool(Doc&)>& change);
    // Changes each file of `paths` (its index, its parsed form) and writes
    // those that changed as one step that a crash cannot split.
    bool changeTogether(const QStringList& paths, const QString& journal,
                        const std::function<void(int, Doc&)>& change);
    void fault(const QString& path, Operation op, const QString& reason);
    void clearFault(const QString& path, Operation op);

    QHash<QString, std::shared_ptr<Doc>> m_docs;
    // The reason last told for each file, per kind of access.
    QHash<QString, QString> m_readFaults;
    QHash<QString, QString> m_writeFaults;
    FaultReporter m_reporter;
    RecoveryReporter m_recovered;
    int m_parses = 0;
    QHash<QString, std::shared_ptr<Journal>> m_journals;
    std::unique_ptr<QTimer> m_foldTimer;
    std::unique_ptr<QTimer> m_syncTimer;
    QElapsedTimer m_clock;
    qint64 m_lastSyncMs = -1000000;
    int m_syncs = 0;
};

} // namespace platform
