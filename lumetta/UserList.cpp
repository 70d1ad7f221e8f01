#include "UserList.h"

#include "ImgLst.h"

#include <algorithm>

namespace Lumetta {

int UserList::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

int UserList::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 2;
}

QVariant UserList::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= int(m_rows.size()))
        return {};
    const Row& row = m_rows[size_t(index.row())];
    const qint16 icon = index.column() == 0 ? row.icon : row.lag;
    switch (role) {
    case Qt::DisplayRole:
        return index.column() == 0 ? QVariant(row.name) : QVariant();
    case Qt::DecorationRole: {
        const QPixmap pixmap = ImgLstIcon(icon);
        return pixmap.isNull() ? QVariant() : QVariant(pixmap);
    }
    case Qt::UserRole:
        return int(icon);
    default:
        return {};
    }
}

QVariant UserList::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    return section == 0 ? QStringLiteral("Name") : QStringLiteral("Lag");
}

void UserList::insertUser(int position, const Row& row) {
    position = std::clamp(position, 0, int(m_rows.size()));
    beginInsertRows({}, position, position);
    m_rows.insert(m_rows.begin() + position, row);
    endInsertRows();
}

void UserList::removeUser(int position) {
    if (position < 0 || position >= int(m_rows.size()))
        return;
    beginRemoveRows({}, position, position);
    m_rows.erase(m_rows.begin() + position);
    endRemoveRows();
}

void UserList::clear() {
    if (m_rows.empty())
        return;
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

int UserList::findItem(const QString& text) const {
    for (size_t i = 0; i < m_rows.size(); ++i) {
        const QString& name = m_rows[i].name;
        if (!name.startsWith(text, Qt::CaseInsensitive))
            continue;
        // A whole word: the match must not run on into more of a word.
        if (name.size() == text.size())
            return int(i);
        const QChar next = name.at(text.size());
        if (!next.isLetterOrNumber() && next != QLatin1Char('_'))
            return int(i);
    }
    return -1;
}

} // namespace Lumetta
