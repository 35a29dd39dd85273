// A list of torrents, `torrent` or `search`: the core's rows behind a proxy that filters and
// sorts them and draws their pictures. Header clicks sort within the page; the header's menu
// shows and hides columns; every row is mapped back to its record, so clicks, keys and the menu
// follow the record under the row, whatever the sort and the filter.
#pragma once

#include "protocol/record.h"

#include <QKeySequence>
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
struct TorrentFilter;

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

    // Column widths, hidden columns and the sort, as kept between starts.
    QByteArray headerState() const;
    void restoreHeaderState(const QByteArray &state);

    // The rows shown: those the filter keeps, on this page and the next (shownChanged()).
    void setFilter(const TorrentFilter &filter);
    int shownRowCount() const;

    // The list's own commands, for a menu: "Filter rows..." and the columns to show.
    void addListActions(QMenu *menu);
    // The keys that ask for the filter, wherever they are offered.
    static QKeySequence filterKeys();

  public slots:
    // Asks for the filter (filterRequested()).
    void requestFilter();

  signals:
    // A row was clicked, or the current row moved with the keyboard.
    void rowChosen(int sourceRow);
    // Double-click or Enter on a row.
    void openRequested(const tarnwell::protocol::TorrentRecord &record);
    // The rows' menu: a right-click (a row outside the selection is chosen first), the menu key
    // or Shift+F10; pos in viewport coordinates, null for the current row.
    void menuRequested(const QPoint &pos);
    // The rows shown changed: a new filter or a new page; shown of total.
    void shownChanged(int shown, int total);
    // "Filter rows..." from one of the list's menus.
    void filterRequested();

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    int sourceRow(const QModelIndex &viewIndex) const;
    void open(const QModelIndex &viewIndex);
    void showHeaderMenu(const QPoint &pos);
    void announceShown();

    QTreeView *tree_;
    TorrentListProxy *proxy_;
    core::TorrentTableModel *model_ = nullptr;
    std::vector<std::function<void()>> afterPaint_;
};

} // namespace tarnwell::ui
