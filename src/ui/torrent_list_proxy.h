// What a list of torrents shows over the core's model: the rows sorted as the header says, and
// each row's category picture, with a badge when its torrent is stored.
#pragma once

#include "core/torrent_table_model.h"

#include <QIcon>

#include <array>

namespace tarnwell::ui {

class TorrentListProxy : public core::TorrentSortProxy {
    Q_OBJECT
  public:
    explicit TorrentListProxy(QObject *parent = nullptr);

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // The picture of a row: its category (none outside 1..11), badged when stored.
    QIcon picture(int category, bool stored) const;

  private:
    std::array<QIcon, 12> plain_;
    mutable std::array<QIcon, 12> badged_; // made on first use
};

} // namespace tarnwell::ui
