// What a list of torrents shows over the core's model: the rows the filter keeps, sorted as the
// header says, and each row's category picture, with a badge when its torrent is stored.
#pragma once

#include "core/torrent_table_model.h"
#include "ui/torrent_filter.h"

#include <QIcon>

#include <array>
#include <vector>

namespace tarnwell::ui {

class TorrentListProxy : public core::TorrentSortProxy {
    Q_OBJECT
  public:
    explicit TorrentListProxy(QObject *parent = nullptr);

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // The picture of a row: its category (none outside 1..11), badged when stored.
    QIcon picture(int category, bool stored) const;

    // The rows shown from now on, and at every new page until it changes.
    void setFilter(const TorrentFilter &filter);
    const TorrentFilter &filter() const { return filter_; }

    void setSourceModel(QAbstractItemModel *model) override;

  protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

  private:
    // The folded names of the page, made on the first filter after it arrived.
    const std::vector<QString> &foldedNames(const core::TorrentTableModel &model) const;

    TorrentFilter filter_;
    mutable std::vector<QString> folded_;
    mutable bool foldedValid_ = false;
    std::array<QIcon, 12> plain_;
    mutable std::array<QIcon, 12> badged_; // made on first use
};

} // namespace tarnwell::ui
