// Binds a list view (`torrent`, later `search`) to a core::TorrentTableModel behind a sorting proxy:
// header clicks sort within the page, and every view row is mapped back to its record.
#pragma once

#include "core/torrent_table_model.h"
#include "ui/torrent_list_proxy.h"

#include <QObject>

class QTreeView;

namespace tarnwell::ui {

class TorrentList : public QObject {
    Q_OBJECT
  public:
    // Puts a proxy over model into view, keeping the view's column widths; the view starts in
    // the answer's order.
    TorrentList(QTreeView *view, core::TorrentTableModel *model, QObject *parent = nullptr);

    QTreeView *view() const { return view_; }
    core::TorrentTableModel *model() const { return model_; }
    TorrentListProxy *proxy() const { return proxy_; }

    // Row of the model behind a view index, -1 for none.
    int sourceRow(const QModelIndex &viewIndex) const;
    int currentSourceRow() const;

  signals:
    // A row was clicked, or the current row moved with the keyboard.
    void rowChosen(int sourceRow);
    // Double-click or Enter on a row.
    void openRequested(const tarnwell::core::TorrentRecord &record);

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void open(const QModelIndex &viewIndex);

    QTreeView *view_;
    core::TorrentTableModel *model_;
    TorrentListProxy *proxy_;
};

} // namespace tarnwell::ui
