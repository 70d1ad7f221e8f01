// Arbitrary bytes as the settings files the program reads at start:
// Config.ini, Users.ini and Quorvil.ini through the settings-file reader, the
// journal of a change to several files (Settings.journal) and the journal of
// a plugin's writes (Users.ini.journal). All in memory: nothing is written to
// disk per input. Any crash, sanitizer report or broken invariant is a finding.
#include <platform/IniFileParts.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

using Doc = platform::IniStore::Doc;
namespace detail = platform::detail;

namespace {

void check(bool ok) {
    if (!ok)
        std::abort();
}

// The first `most` pieces of `text` between `mark`s, as QByteArray::split
// gives them, but as views of the text rather than a copy of every piece.
std::vector<QByteArrayView> pieces(QByteArrayView text, char mark, size_t most = SIZE_MAX) {
    std::vector<QByteArrayView> out;
    qsizetype at = 0;
    while (out.size() < most) {
        const qsizetype end = text.indexOf(mark, at);
        out.push_back(text.sliced(at, (end < 0 ? text.size() : end) - at));
        if (end < 0)
            break;
        at = end + 1;
    }
    return out;
}

// Whether a reader sees the same of both: sections in order, each with its
// keys in order and their values. A value is worked out only where the two
// lines differ, as it follows from the line alone.
bool readsAlike(const Doc& a, const Doc& b) {
    if (a.sections.size() != b.sections.size())
        return false;
    for (size_t i = 0; i < a.sections.size(); ++i) {
        const Doc::Section& x = a.sections[i];
        const Doc::Section& y = b.sections[i];
        if (x.nameLower != y.nameLower)
            return false;
        size_t j = 0, k = 0;
        for (;;) {
            while (j < x.lines.size() && !x.lines[j].isKey)
                ++j;
            while (k < y.lines.size() && !y.lines[k].isKey)
                ++k;
            if (j == x.lines.size() || k == y.lines.size())
                break;
            const Doc::Line& l = x.lines[j++];
            const Doc::Line& m = y.lines[k++];
            if (l.keyLower != m.keyLower || (l.raw != m.raw && Doc::valueOf(l) != Doc::valueOf(m)))
                return false;
        }
        if (j != x.lines.size() || k != y.lines.size())
            return false;
    }
    return true;
}

// A settings file: what is written reads back as written, changes nothing
// else, and the file reads the same after a rewrite.
void settingsFile(const QByteArray& input) {
    const qsizetype split = input.indexOf('\xfe');
    const QByteArray text = input.left(split);
    Doc doc;
    doc.parse(text);
    // Every key line's key is found, at that line or at an earlier one of
    // the same key, in short sections (read line by line) and long (indexed).
    for (const Doc::Section& s : doc.sections)
        for (int i = 0; i < int(s.lines.size()); ++i)
            if (s.lines[i].isKey) {
                const int at = s.findKey(s.lines[i].keyLower);
                check(at >= 0 && at <= i && s.lines[at].isKey &&
                      s.lines[at].keyLower == s.lines[i].keyLower);
            }
    const QByteArray written = doc.serialize();
    Doc again;
    again.parse(written);
    check(readsAlike(again, doc));
    check(again.serialize() == written);
    if (split < 0)
        return;
    // The rest: section, key and value, split at 0xFD, set (or, with the
    // value "-", deleted) one after another; a few are enough, and each
    // costs a rewrite of the whole file.
    for (const QByteArrayView edit : pieces(QByteArrayView(input).sliced(split + 1), '\xfe', 6)) {
        const std::vector<QByteArrayView> fields = pieces(edit, '\xfd', 3);
        if (fields.size() < 3)
            continue;
        const QByteArray f[] = {fields[0].toByteArray(), fields[1].toByteArray(),
                                fields[2].toByteArray()};
        const qsizetype sections = doc.sections.size();
        const bool isNew = !doc.find(f[0]);
        if (f[2] == "-")
            doc.remove(f[0], f[1]);
        else
            doc.set(f[0], f[1], f[2]);
        Doc back;
        back.parse(doc.serialize());
        check(qsizetype(back.sections.size()) == sections + (isNew && f[2] != "-"));
        QByteArray value;
        if (f[2] == "-")
            check(!back.read(f[0], f[1], &value));
        else
            check(back.read(f[0], f[1], &value) && value == f[2]);
        check(readsAlike(back, doc));
        doc = std::move(back);
    }
}

// The journal of a change to several files: refused unless whole, and what
// it holds is exactly what was written. The first byte may ask for the
// digest to be made right, so that what follows it is reached too.
void stepJournal(const QByteArray& input, bool fixDigest) {
    QByteArray data = input;
    if (fixDigest) {
        const qsizetype end = data.lastIndexOf("end ");
        if (end >= 0)
            data = data.left(end) + "end " + detail::digest(data.left(end)) + '\n';
    }
    std::vector<detail::JournalEntry> entries;
    if (!detail::decodeJournal(data, &entries))
        return;
    for (const detail::JournalEntry& e : entries)
        check(!e.name.isEmpty() && !e.name.contains('/'));
    check(detail::encodeJournal(entries).mid(12) == data.mid(12)); // past the magic line
}

// The journal of a plugin's writes: the whole records are read back as
// written, and a damaged or cut record ends it.
void writesJournal(const QByteArray& input) {
    detail::WritesJournal j;
    if (!detail::decodeWrites(input, &j))
        return;
    check(j.validLength <= input.size());
    QByteArray again = detail::encodeWritesHeader(j.baseSize, j.baseDigest);
    again.reserve(j.validLength);
    for (const detail::JournalWrite& w : j.writes)
        again += detail::encodeWrite(w);
    check(again == input.left(j.validLength));
    // Taken up onto a file, each write reads back (the last of a key wins).
    Doc doc;
    doc.parse("[1]\r\nA=1\r\n");
    for (const detail::JournalWrite& w : j.writes)
        doc.set(w.section, w.key, w.value);
    if (!j.writes.empty()) {
        const detail::JournalWrite& last = j.writes.back();
        QByteArray value;
        check(doc.read(last.section, last.key, &value) && value == last.value);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const QByteArray input(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    switch (data[0] % 4) {
    case 0:
        settingsFile(input);
        break;
    case 1:
        stepJournal(input, data[0] & 4);
        break;
    case 2:
        writesJournal(input);
        break;
    default: {
        // A journal of writes made right: records built from the input.
        // The fields are read in place: the writes live no longer than the input.
        const auto field = [](QByteArrayView v) {
            return QByteArray::fromRawData(v.data(), v.size());
        };
        const std::vector<QByteArrayView> parts = pieces(input, '\xfd');
        QByteArray journal = detail::encodeWritesHeader(qint64(size), detail::quickDigest(input));
        journal.reserve(journal.size() + input.size() + qsizetype(parts.size() / 3) * 48);
        for (size_t i = 0; i + 2 < parts.size(); i += 3)
            journal +=
                detail::encodeWrite({field(parts[i]), field(parts[i + 1]), field(parts[i + 2])});
        if (data[0] & 4)
            journal.chop(qsizetype(data[0] >> 3)); // cut short, as by a crash
        writesJournal(journal);
        break;
    }
    }
    return 0;
}
