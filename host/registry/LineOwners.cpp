#include "LineOwners.h"

#include "Registry.h"

#include <platform/Text.h>

#include <algorithm>
#include <bit>

namespace {

// Where a bot's name may end within a line about it.
bool endsName(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\'') || c == QLatin1Char(':') ||
           c == QLatin1Char('(');
}

// The BotId after `prefix`, 0 when the text does not start that way.
int numberAfter(const QString& text, QLatin1String prefix) {
    if (!text.startsWith(prefix))
        return 0;
    qsizetype end = prefix.size();
    while (end < text.size() && end < prefix.size() + 5 && text.at(end).isDigit())
        ++end;
    return end > prefix.size() ? text.mid(prefix.size(), end - prefix.size()).toInt() : 0;
}

// The longest start of a line that is taken for a bot's name.
constexpr qsizetype kLongestName = 64;

} // namespace

LineOwners::LineOwners(Registry& registry) : QObject(&registry), m_registry(registry) {
    BotListModel& list = registry.botList;
    auto stale = [this] { m_stale = true; };
    connect(&list, &QAbstractItemModel::rowsInserted, this, stale);
    connect(&list, &QAbstractItemModel::rowsRemoved, this, stale);
    connect(&list, &QAbstractItemModel::modelReset, this, stale);
    connect(&list, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& from, const QModelIndex& to) {
                if (from.column() <= BotListModel::Name && to.column() >= BotListModel::Name)
                    renamed(from.row() + 1, to.row() + 1);
            });
}

const QString& LineOwners::shown(int botId, const QByteArray& name) {
    auto it = m_shown.find(botId);
    if (it == m_shown.end())
        it = m_shown.insert(botId, {name, platform::DecodeLine(name)});
    else if (it->bytes != name)
        *it = {name, platform::DecodeLine(name)};
    return it->text;
}

void LineOwners::rebuild() {
    m_byName.clear();
    m_shown.clear(); // of bots that may be gone
    m_nameLengths = 0;
    for (int row = 1; row <= m_registry.rowCount(); ++row)
        note(row);
    m_stale = false;
}

void LineOwners::note(int row) {
    const int botId = m_registry.botAt(row);
    const QByteArray bytes = m_registry.GetBotName(row);
    const QString name = botId ? shown(botId, bytes) : platform::DecodeLine(bytes);
    if (name.size() >= 1 && name.size() <= kLongestName)
        m_nameLengths |= quint64(1) << (name.size() - 1);
    if (!botId)
        return;
    // Of two rows with one name the later has it, as a pass from the top gives it.
    const int held = m_byName.value(name);
    if (held && held != botId && m_registry.rowOf(held) > row &&
        shown(held, m_registry.nameOf(held)) == name)
        return;
    m_byName.insert(name, botId);
}

void LineOwners::renamed(int first, int last) {
    if (m_stale)
        return;
    for (int row = first; row <= last && row <= m_registry.rowCount(); ++row)
        note(row);
    if (m_byName.size() > 2 * qsizetype(m_registry.rowCount()) + 16)
        m_stale = true;
}

int LineOwners::byName(const QString& name) {
    if (m_stale)
        rebuild();
    int botId = m_byName.value(name);
    // The maps between rows and BotIds change without a word to the list.
    if (botId && shown(botId, m_registry.nameOf(botId)) != name) {
        rebuild();
        botId = m_byName.value(name);
    }
    return botId;
}

int LineOwners::ownerOf(const QString& text) {
    if (const int id = numberAfter(text, QLatin1String("Bot ")))
        return m_registry.botExists(id) ? id : 0;
    if (const int id = numberAfter(text, QLatin1String("BotID ")))
        return m_registry.botExists(id) ? id : 0;
    // A name runs to one of the marks that can follow it; a name that holds
    // such a mark itself is found at a later one. Only the lengths some name
    // has are looked up: a line full of marks costs no more than any other.
    if (m_stale)
        rebuild();
    const qsizetype longest = std::min(text.size() - 1, kLongestName);
    if (longest < 1)
        return 0;
    // Bit n - 1 of `lengths`: a name n characters long could end at n.
    quint64 lengths = m_nameLengths;
    if (longest < 64)
        lengths &= (quint64(1) << longest) - 1;
    for (; lengths; lengths &= lengths - 1) {
        const qsizetype at = std::countr_zero(lengths) + 1;
        if (endsName(text.at(at)))
            if (const int id = byName(QString::fromRawData(text.constData(), at)))
                return id;
    }
    return 0;
}
