// The rows of a catalogue page or a search answer, for the lists `torrent` and `search`.
#pragma once

#include "protocol/record.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QHash>
#include <QSortFilterProxyModel>
#include <QString>

#include <array>
#include <vector>

namespace tarnwell::core {

using protocol::CatalogRow;
using protocol::TorrentRecord;

// Rows as received, in the answer's order; texts stay Windows-1252 bytes until a view asks.
// Pictures are the window's: the first column tells the category and when the torrent was
// stored, and the view draws them.
class TorrentTableModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    enum Column { Filename, Size, Rating, Hits, View, ColumnCount };
    // What a header click sorts on: the name, bytes, the average rating, hits and views as
    // numbers when they are numbers (texts after all numbers).
    static constexpr int kRawValueRole = Qt::UserRole + 1;
    // When the row's ".torrent" was stored in the repository folder; null when it is not there.
    static constexpr int kFetchedRole = Qt::UserRole + 2;
    // The category number as received (record field 3), on the first column.
    static constexpr int kCategoryRole = Qt::UserRole + 3;

    explicit TorrentTableModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // One reset for the whole page.
    void setRows(std::vector<CatalogRow> rows);
    void clear();

    // The stored torrents by display name (the file name without ".torrent"). Rows of those
    // names carry a mark; the list survives new pages.
    void setFetched(QHash<QString, QDateTime> fetched);
    void markFetched(const QString &displayName, const QDateTime &when);
    QDateTime fetchedAt(int sourceRow) const;

    const std::vector<CatalogRow> &rows() const { return rows_; }
    // Null outside the rows.
    const CatalogRow *row(int sourceRow) const;

    // Sort key of a cell, built for a whole column on first use after each reset.
    struct SortKey {
        bool isNumber = false;
        double number = 0;
        QString text;
    };
    const SortKey &sortKey(int sourceRow, int column) const;

    // Wire text to what the window shows.
    static QString toText(std::string_view wire);

  private:
    QString cellText(const CatalogRow &row, int column) const;

    std::vector<CatalogRow> rows_;
    QHash<QString, QDateTime> fetched_;
    QChar decimalPoint_;
    mutable std::array<std::vector<SortKey>, ColumnCount> sortKeys_;
};

// Sorts on TorrentTableModel's keys without converting a text per comparison.
class TorrentSortProxy : public QSortFilterProxyModel {
    Q_OBJECT
  public:
    explicit TorrentSortProxy(QObject *parent = nullptr);

  protected:
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;
};

} // namespace tarnwell::core
