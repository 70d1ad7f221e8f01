#pragma once

#include <QAbstractTableModel>
#include <QString>

#include <vector>

namespace Lumetta {

// The channel's users as the list shows them: the name with a small icon, and
// a second column with only a lag icon. Icon numbers are the icon set's, 0 for
// none; Qt::UserRole reads a cell's icon number.
class UserList : public QAbstractTableModel {
    Q_OBJECT
  public:
    struct Row {
        QString name;
        qint16 icon = 0;
        qint16 lag = 0;
    };

    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Rows are never merged: a user shown twice gets a second row.
    void insertUser(int position, const Row& row);
    void addUser(const Row& row) { insertUser(int(m_rows.size()), row); }
    void removeUser(int position);
    void clear();
    // The first row whose text begins with `text` as a whole word, letter case
    // ignored; -1 when there is none.
    int findItem(const QString& text) const;

    const std::vector<Row>& rows() const { return m_rows; }

  private:
    std::vector<Row> m_rows;
};

} // namespace Lumetta
