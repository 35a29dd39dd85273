// What becomes of the listed torrents: a double-click or Enter in either list fetches the
// torrent (`downtor` shows it), the stored file is handed to the desktop, and what became of it
// is told in the status bar or the hand-off bar; rows whose torrent is stored carry a mark; the
// rows' menu.
#pragma once

#include "core/message_kind.h"
#include "core/torrent_fetch.h"
#include "protocol/record.h"
#include "ui/download_window.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <optional>

class QMenu;

namespace tarnwell::core {
class CatalogClient;
class RemoteHandOff;
struct RemoteReport;
} // namespace tarnwell::core

namespace tarnwell::ui {

class MainWindow;
class TorrentListView;

// What the window layer asks of the desktop; tests put their own desktop here.
struct DesktopHooks {
    // The name of the default application for ".torrent" files, empty for none; empty: GIO.
    std::function<QString()> torrentHandlerName;
    // Opens a file, a folder or a web address; empty: xdg-open, through openWithDesktop.
    std::function<bool(const QUrl &)> openUrl;
};

class FetchPresenter : public QObject {
    Q_OBJECT
  public:
    // The window and the client outlive the presenter.
    FetchPresenter(MainWindow &window, core::CatalogClient &client, DesktopHooks desktop = {},
                   QObject *parent = nullptr);
    ~FetchPresenter() override;

    DownloadWindowHost &downloads() { return downloads_; }
    // The rows' menu last opened; null once it closed.
    QMenu *rowMenu() const;
    // Stored torrents go to the client remote names while it names one; it outlives this.
    void setRemoteHandOff(core::RemoteHandOff *remote);

  signals:
    // Rate and Comments in the rows' menu.
    void rateRequested(const tarnwell::protocol::TorrentRecord &record);
    void commentsRequested(const tarnwell::protocol::TorrentRecord &record);
    void message(const QString &text, tarnwell::core::MessageKind kind);

  private:
    void handOff(const QString &path);
    void handOffToDesktop(const QString &path);
    void remoteFinished(const QString &path, const core::RemoteReport &report);
    void saveStoredAs();
    bool openUrl(const QUrl &url) const;
    void rescanRepository();
    void markStored(const QString &path);
    void showOutcome(core::TorrentFetchController::Outcome outcome, const QString &name);
    void showRepeat(const QString &name, core::TorrentFetchController::Repeat why);
    void showRowMenu(TorrentListView &list, const QPoint &pos);

    MainWindow &window_;
    core::CatalogClient &client_;
    DesktopHooks desktop_;
    DownloadWindowHost downloads_;
    QPointer<QMenu> rowMenu_;
    QPointer<core::RemoteHandOff> remote_;
};

} // namespace tarnwell::ui
