#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

#include <memory>
#include <vector>

// Private-profile ("INI") files, the way the Windows profile API behaves:
// sections and keys match without regard to case, the first of duplicate
// keys wins, and every call sees the file as it is on disk now. Parsed files
// are cached and re-read only when their size or modification time changes,
// so thousands of reads of an unchanged file cost one parse. Writes replace
// the file atomically; files we create are readable by their owner only.
//
// A key, value or section name that would change the file's structure (a line
// break, a key that reads back as a header or splits at '=', surrounding
// blanks that a reader would trim) is written in an escaped form that reads
// back as the original bytes. Ordinary names and values are written as they
// are.
namespace platform {

using IniEntries = QList<QPair<QByteArray, QByteArray>>;

class IniStore {
public:
    IniStore();
    ~IniStore();
    IniStore(const IniStore&) = delete;
    IniStore& operator=(const IniStore&) = delete;

    bool exists(const QString& path) const;

    // Returns false (and leaves *value alone) when the file, section or key is missing.
    bool read(const QString& path, const QByteArray& section, const QByteArray& key,
              QByteArray* value);

    bool write(const QString& path, const QByteArray& section, const QByteArray& key,
               const QByteArray& value);
    bool deleteKey(const QString& path, const QByteArray& section, const QByteArray& key);
    bool deleteSection(const QString& path, const QByteArray& section);

    IniEntries readSection(const QString& path, const QByteArray& section);
    bool replaceSection(const QString& path, const QByteArray& section, const IniEntries& entries);

    // Number of sections, in file order.
    QList<QByteArray> sectionNames(const QString& path);

    // Removes the numbered section `row` and renumbers sections row+1..count
    // one down, as a single atomic replacement of the file.
    bool closeUpNumberedSections(const QString& path, int row, int count);

    // Parses done since construction; lets tests and benchmarks see the cache work.
    int parseCount() const { return m_parses; }

    static QByteArray escape(const QByteArray& text, bool isKey);
    static QByteArray unescape(const QByteArray& text);

private:
    struct Doc;
    Doc* load(const QString& path);
    bool save(const QString& path, Doc& doc);

    QHash<QString, std::shared_ptr<Doc>> m_docs;
    int m_parses = 0;
};

} // namespace platform
