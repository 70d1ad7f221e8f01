#include "LineOwners.h"

#include "Registry.h"

#include <platform/Text.h>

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
                    m_stale = true;
            });
}

void LineOwners::rebuild() {
    m_byName.clear();
    for (int row = 1; row <= m_registry.rowCount(); ++row)
        if (const int botId = m_registry.botAt(row))
            m_byName.insert(platform::DecodeLine(m_registry.GetBotName(row)), botId);
    m_stale = false;
}

int LineOwners::byName(const QString& name) {
    if (m_stale)
        rebuild();
    int botId = m_byName.value(name);
    // The maps between rows and BotIds change without a word to the list.
    if (botId && platform::DecodeLine(m_registry.nameOf(botId)) != name) {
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
    // such a mark itself is found at a later one.
    constexpr qsizetype kLongestName = 64;
    for (qsizetype at = 1; at < text.size() && at <= kLongestName; ++at)
        if (endsName(text.at(at)))
            if (const int id = byName(text.left(at)))
                return id;
    return 0;
}
