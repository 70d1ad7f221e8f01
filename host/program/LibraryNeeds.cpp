/*
 * Learns which libraries an ELF file links by reading its dynamic section through a read-only
 * mapping. Needed walks the section headers and, for a dynamic one, follows sh_link to the string
 * table that holds the names; NeedsWidgets searches the resulting list. Offsets and sizes found in
 * the file are checked against its length before anything is read there.
 */
#include "LibraryNeeds.h"

#include <QFile>

#include <elf.h>

#include <cstring>

namespace LibraryNeeds {

namespace {

// A struct of the file at `offset`, when all of it is inside the file.
template <typename T> bool readAt(const uchar* data, qint64 size, quint64 offset, T* out) {
    // Subtracting after the first test cannot wrap, while offset + sizeof(T) could. In a 100-byte
    // file an offset of 90 leaves 10 bytes, too few for a 64-byte section header.
    if (offset > quint64(size) || quint64(size) - offset < sizeof(T))
        return false;
    // Copied, because nothing makes an offset from the file aligned for T.
    std::memcpy(out, data + offset, sizeof(T));
    return true;
}

} // namespace

QByteArrayList Needed(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const qint64 size = file.size();
    const uchar* data = size > 0 ? file.map(0, size) : nullptr;
    if (!data)
        return {};
    Elf64_Ehdr eh;
    if (!readAt(data, size, 0, &eh) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 ||
        eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_ident[EI_DATA] != ELFDATA2LSB ||
        eh.e_shentsize != sizeof(Elf64_Shdr))
        return {};
    QByteArrayList needed;
    for (quint32 i = 0; i < eh.e_shnum; ++i) {
        Elf64_Shdr dyn;
        if (!readAt(data, size, eh.e_shoff + quint64(i) * sizeof(Elf64_Shdr), &dyn))
            return {};
        if (dyn.sh_type != SHT_DYNAMIC)
            continue;
        Elf64_Shdr strings;
        if (dyn.sh_link >= eh.e_shnum ||
            !readAt(data, size, eh.e_shoff + quint64(dyn.sh_link) * sizeof(Elf64_Shdr), &strings) ||
            strings.sh_offset > quint64(size) ||
            strings.sh_size > quint64(size) - strings.sh_offset)
            return {};
        for (quint64 at = 0; at + sizeof(Elf64_Dyn) <= dyn.sh_size; at += sizeof(Elf64_Dyn)) {
            Elf64_Dyn entry;
            if (!readAt(data, size, dyn.sh_offset + at, &entry) || entry.d_tag == DT_NULL)
                break;
            if (entry.d_tag != DT_NEEDED || entry.d_un.d_val >= strings.sh_size)
                continue;
            const char* name =
                reinterpret_cast<const char*>(data + strings.sh_offset) + entry.d_un.d_val;
            // The length stops at the table's end even when the last name has no closing zero. The
            // bytes are copied, since the mapping goes away with `file`.
            needed.append(QByteArray(name, qstrnlen(name, strings.sh_size - entry.d_un.d_val)));
        }
    }
    return needed;
}

bool NeedsWidgets(const QString& path) {
    for (const QByteArray& name : Needed(path))
        if (name.startsWith("libQt6Widgets.so") || name.startsWith("libQt5Widgets.so"))
            return true;
    return false;
}

} // namespace LibraryNeeds
