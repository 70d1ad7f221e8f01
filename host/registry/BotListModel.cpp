/*
 * Holds the rows behind the bot list and answers the view's questions about them. The program's
 * calls number rows from 1 and are turned into Qt's 0-based rows here, while data() and
 * headerData() work on Qt's own numbers. Changes are announced through the model's begin/end calls
 * or dataChanged, which is how a view or another listener keeps in step with m_rows.
 */
#include "BotListModel.h"

#include <platform/Text.h>

BotListModel::BotListModel(QObject* parent) : QAbstractTableModel(parent) {}

int BotListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

int BotListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant BotListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row& r = m_rows[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        // Cells hold bytes and are decoded each time they are shown. The Client cell is never
        // filled by appendRow(), and its column shows a picture instead of text.
        return index.column() == Client ? QVariant()
                                        : QVariant(platform::DecodeText(r.cells[index.column()]));
    case Qt::DecorationRole:
        // With no provider set, or a number outside 1 to 64, the cell has no picture;
        // IconNumberRole still gives the stored number.
        if (index.column() == Client && m_icons && r.icon >= 1 && r.icon <= 64)
            return m_icons(r.icon);
        return {};
    case Qt::TextAlignmentRole:
        return int((index.column() <= Name ? Qt::AlignLeft : Qt::AlignHCenter) | Qt::AlignVCenter);
    case IconNumberRole:
        return r.icon;
    default:
        return {};
    }
}

QVariant BotListModel::headerData(int section, Qt::Orientation o, int role) const {
    static const char* names[ColumnCount] = {"Client",  "Name",   "Server",
                                             "Channel", "Status", "Plugin"};
    if (o != Qt::Horizontal || section < 0 || section >= ColumnCount)
        return {};
    if (role == Qt::DisplayRole)
        return QString::fromLatin1(names[section]);
    if (role == Qt::TextAlignmentRole)
        return int((section <= Name ? Qt::AlignLeft : Qt::AlignHCenter) | Qt::AlignVCenter);
    return {};
}

void BotListModel::appendRow(int icon, const QByteArray& name, const QByteArray& server,
                             const QByteArray& plugin) {
    // The old size is the new row's 0-based place: with three rows it goes in at 3 and is row 4 to
    // the program.
    const int at = int(m_rows.size());
    beginInsertRows({}, at, at);
    Row r;
    r.icon = icon;
    r.cells[Name] = name;
    r.cells[Server] = server;
    r.cells[Channel] = "None";
    r.cells[Status] = "Not Connected";
    r.cells[Plugin] = plugin;
    m_rows.append(r);
    endInsertRows();
}

void BotListModel::removeRowAt(int row) {
    // Row 0, the answer of Core::rowOf() for a bot without a row, is turned away here.
    if (row < 1 || row > m_rows.size())
        return;
    beginRemoveRows({}, row - 1, row - 1);
    m_rows.removeAt(row - 1);
    endRemoveRows();
}

void BotListModel::clear() {
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

QByteArray BotListModel::text(int row, Column c) const {
    if (row < 1 || row > m_rows.size())
        return {};
    return m_rows[row - 1].cells[c];
}

void BotListModel::setText(int row, Column c, const QByteArray& text) {
    // Text that is already there raises no signal, so setting the same status again costs no
    // repaint.
    if (row < 1 || row > m_rows.size() || m_rows[row - 1].cells[c] == text)
        return;
    m_rows[row - 1].cells[c] = text;
    const QModelIndex i = index(row - 1, c);
    emit dataChanged(i, i, {Qt::DisplayRole});
}

int BotListModel::icon(int row) const {
    return (row < 1 || row > m_rows.size()) ? 0 : m_rows[row - 1].icon;
}

void BotListModel::setIcon(int row, int icon) {
    if (row < 1 || row > m_rows.size())
        return;
    m_rows[row - 1].icon = icon;
    const QModelIndex i = index(row - 1, Client);
    // Both roles follow from the one number, so both are announced.
    emit dataChanged(i, i, {Qt::DecorationRole, IconNumberRole});
}
