// A list of torrents, `torrent` or `search`: the core's rows behind a proxy that sorts them and
// draws their pictures. Header clicks sort within the page; every row is mapped back to its
// record, so clicks, keys and the menu follow the record under the row, not the row number.
#pragma once

#include "protocol/record.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QMenu;
class QTreeView;

namespace tarnwell::core {
class TorrentTableModel;
}

namespace tarnwell::ui {

class TorrentListProxy;

class TorrentListView : public QWidget {
    Q_OBJECT
  public:
    // name and accessibleName: of the list; filenameTwips: the design width of "Filename".
    TorrentListView(const char *name, const char *accessibleName, int filenameTwips,
                    QWidget *parent = nullptr);

    // The rows to show; the model outlives the view. Until then the list shows its columns only.
    void setRows(core::TorrentTableModel *model);
    int rowCount() const;

    // The row chosen last (clicked, or current and selected), if it has a record.
    std::optional<protocol::TorrentRecord> chosenRecord() const;
    // The selected rows, copied, in the order the list shows them.
    std::vector<protocol::CatalogRow> selectedRows() const;
    // Whether the torrent of a selected row is stored.
    bool anySelectedStored() const;

    // Shows menu at pos (viewport coordinates; a null pos: under the current row).
    void popUp(QMenu *menu, const QPoint &pos);
    // The pointer shows that the list waits for an answer.
    void setBusy(bool busy);
    // Calls then once the list has painted, or next turn when it is not on screen.
    void whenPainted(std::function<void()> then);

    // Column widths and the sort, as kept between starts.
    QByteArray headerState() const;
    void restoreHeaderState(const QByteArray &state);

  signals:
    // A row was clicked, or the current row moved with the keyboard.
    void rowChosen(int sourceRow);
    // Double-click or Enter on a row.
    void openRequested(const tarnwell::protocol::TorrentRecord &record);
    // The rows' menu: a right-click (a row outside the selection is chosen first), the menu key
    // or Shift+F10; pos in viewport coordinates, null for the current row.
    void menuRequested(const QPoint &pos);

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    int sourceRow(const QModelIndex &viewIndex) const;
    void open(const QModelIndex &viewIndex);

    QTreeView *tree_;
    TorrentListProxy *proxy_;
    core::TorrentTableModel *model_ = nullptr;
    std::vector<std::function<void()>> afterPaint_;
};

} // namespace tarnwell::ui
