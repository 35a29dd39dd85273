// What the windows know of the web pages. The pages live in a module of their own that needs
// Qt WebEngine; the program loads it on first need, so nothing here names a WebEngine type.
#pragma once

#include "common/installation.h"
#include "protocol/endpoints.h"
#include "protocol/record.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QAbstractButton;
class QLineEdit;
class QWidget;

namespace tarnwell {
class Ticker;
namespace core {
class ConnectionState;
}
namespace widgets {
class SecondaryWindows;
}
} // namespace tarnwell

namespace tarnwell::browsing {

// The main window's controls and what the pages read from the rest of the program.
struct PageSetup {
    QWidget *browserHost = nullptr;
    QWidget *uploadHost = nullptr;
    QWidget *newsHost = nullptr;
    QWidget *bannerHost = nullptr;
    Ticker *bannerReloadTimer = nullptr;
    QLineEdit *addressBox = nullptr;
    QAbstractButton *goButton = nullptr;
    QAbstractButton *browserRefreshButton = nullptr;
    widgets::SecondaryWindows *windows = nullptr;
    const core::ConnectionState *connection = nullptr;
    Installation installation{QString()};
    QString installId;
    protocol::Endpoints endpoints;
    // The record of the catalogue list's selected row; nothing without rows or selection.
    std::function<std::optional<protocol::TorrentRecord>()> selected;
    // A ".torrent" a page downloads: fetched, stored and handed off like a double-clicked row.
    std::function<void(const QUrl &url, const QString &fileName)> openTorrent;
    // Where another downloaded file goes, given a proposed path; empty: a save dialog asks.
    std::function<QString(const QString &proposed)> chooseSavePath;
    // Back and Forward of the browser tab.
    QAbstractButton *backButton = nullptr;
    QAbstractButton *forwardButton = nullptr;
};

// The web pages of the main window, as the windows drive them.
class WebPages {
  public:
    virtual ~WebPages() = default;

    // Shows the strip, loads the banner page and (re)starts the reload timer; false hides,
    // blanks and stops.
    virtual void showBanner(bool show) = 0;
    // Shows the strip and loads the banner page; the timer is left alone.
    virtual void loadBanner() = 0;
    // Stop: the views that exist go back to their local pages.
    virtual void stopped() = 0;
    // "Homepage Tarnwell" while connected.
    virtual void showHomePage() = 0;
    // Another tab was selected.
    virtual void showTab(int index) = 0;
    // "Rate Torrent" and "View/Add Comment".
    virtual void showRating() = 0;
    virtual void showComments() = 0;
};

// The module's one entry point, looked up by name.
using CreateWebPages = WebPages *(*)(const PageSetup &setup);
inline constexpr char kCreateWebPagesSymbol[] = "tarnwell_create_web_pages";

} // namespace tarnwell::browsing
