#pragma once

#include "core/catalog_client.h"
#include "protocol/record.h"
#include "ui/download_window.h"
#include "ui/torrent_list.h"

#include <QDateTime>
#include <QHash>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUrl>

#include <functional>
#include <optional>

namespace tarnwell::ui {

class Form1;

// What the wiring asks of the desktop; tests put their own desktop here.
struct DesktopHooks {
    // The name of the default application for ".torrent" files, empty for none; empty: GIO.
    std::function<QString()> torrentHandlerName;
    // Opens a file, a folder or a web address; empty: QDesktopServices::openUrl.
    std::function<bool(const QUrl &)> openUrl;
};

// The catalogue client bound to the main window: the toolbar's Connect and Stop, the page
// buttons, the list `torrent` and its description box, the status panels, the messages and
// the download window's place in the close order; the "Search" tab; the double-click and
// Enter in either list, which fetch and open the torrent; what became of the hand-off, the
// marks of stored torrents and the lists' context menu.
class CatalogWiring : public QObject {
    Q_OBJECT
  public:
    CatalogWiring(Form1 &form, core::CatalogClient &client, DesktopHooks desktop = {},
                  QObject *parent = nullptr);
    ~CatalogWiring() override;

    core::CatalogClient &client() { return client_; }
    // Double-click and Enter on `torrent` arrive as its openRequested().
    TorrentList &torrentList() { return torrentList_; }
    TorrentList &searchList() { return searchList_; }
    DownloadWindowHost &downloads() { return downloads_; }
    // The record of the current row of `torrent`, for the comment and rating windows (or the
    // row a context menu was opened on while its Rate or Comments runs).
    std::optional<protocol::TorrentRecord> selectedRecord() const;

    // The context menu last opened on a list; null once it closed.
    QMenu *contextMenu() const { return contextMenu_.data(); }
    // Opens the context menu of list at pos (viewport coordinates).
    void showContextMenu(TorrentList &list, const QPoint &pos);

    // Whether something the user waits for (Connect, a page, a search) is under way.
    bool isBusy() const { return !busy_.isEmpty(); }

  signals:
    // "Rate Torrent" and "View/Add Comment" with a torrent of the catalogue list chosen.
    void rateRequested(const tarnwell::protocol::TorrentRecord &record);
    void commentsRequested(const tarnwell::protocol::TorrentRecord &record);

  private:
    void apply();
    void applySearch();
    void handOff(const QString &path);
    void rescanRepository();
    void markStored(const QString &path);
    void updatePosition();
    void follow(core::Transfer *transfer);
    void updateBusy();
    void saveStoredAs();
    bool openUrl(const QUrl &url) const;
    void rateOrComment(bool rate);

    Form1 &form_;
    core::CatalogClient &client_;
    DesktopHooks desktop_;
    TorrentList torrentList_;
    TorrentList searchList_;
    DownloadWindowHost downloads_;
    QPointer<QMenu> contextMenu_;
    std::optional<protocol::TorrentRecord> menuRecord_;
    QSet<core::Transfer *> busy_;
    QHash<core::Transfer *, int> busyPurpose_;
};

} // namespace tarnwell::ui
