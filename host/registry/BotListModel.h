#pragma once

#include <QAbstractTableModel>
#include <QByteArray>
#include <QVector>

#include <array>

// The bot list as the user sees it: one row per bot in section order, the
// columns Client (icon only), Name, Server, Channel, Status, Plugin. Rows are
// numbered from 1 in the program's own calls, as Config.ini sections are.
class BotListModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    enum Column { Client, Name, Server, Channel, Status, Plugin, ColumnCount };
    enum Roles { IconNumberRole = Qt::UserRole + 1 };

    explicit BotListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;

    int rows() const { return int(m_rows.size()); }
    void appendRow(int icon, const QByteArray& name, const QByteArray& server,
                   const QByteArray& plugin);
    void removeRowAt(int row); // 1-based
    void clear();

    QByteArray text(int row, Column c) const; // 1-based; empty for rows that do not exist
    void setText(int row, Column c, const QByteArray& text);
    int icon(int row) const;
    void setIcon(int row, int icon);

    // Where pictures come from; the UI plugs its drawn client icons in.
    using IconProvider = QVariant (*)(int number);
    void setIconProvider(IconProvider p) { m_icons = p; }

  private:
    struct Row {
        int icon = 0;
        std::array<QByteArray, ColumnCount> cells;
    };
    QVector<Row> m_rows;
    IconProvider m_icons = nullptr;
};
