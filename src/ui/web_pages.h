// The main window's web pages and their presenters: the browser tab, the banner, the upload and
// news tabs, and the rating and comment windows. Their views come from the web module when
// they are first needed (web_module_host.h); until then no part of the web engine is in memory.
#pragma once

#include "common/installation.h"
#include "protocol/endpoints.h"
#include "ui/banner_presenter.h"
#include "ui/browser_presenter.h"
#include "ui/community_windows.h"
#include "ui/vocabulary.h"
#include "ui/web_module_host.h"
#include "ui/web_slot.h"
#include "ui/web_tab_presenter.h"

#include <QObject>

namespace tarnwell {
class Clock;
class Ticker;
} // namespace tarnwell
namespace tarnwell::core {
class ConnectionState;
}

namespace tarnwell::ui {

class MainWindow;

class WebPages : public QObject {
    Q_OBJECT
  public:
    // The window and the connection state outlive the pages.
    WebPages(MainWindow &window, const core::ConnectionState &connection, const Installation &installation,
             const QString &installId, const protocol::Endpoints &endpoints, Clock &clock,
             WebModuleHost::Loader load, QObject *parent = nullptr);
    ~WebPages() override;

    WebModuleHost &module() { return module_; }
    BrowserPresenter &browser() { return browser_; }
    BannerPresenter &banner() { return banner_; }
    CommunityWindows &community() { return community_; }
    // The banner's reload timer `timeradv` (65535 ms).
    Ticker &bannerTimer() { return *bannerTimer_; }
    WebSlot &browserPage() { return browserPage_; }
    WebSlot &uploadPage() { return uploadPage_; }
    WebSlot &newsPage() { return newsPage_; }

    // The connection: its banner, the end of a Connect, and Stop.
    void bannerShown(bool show);
    void connectFinished();
    void stopped();

  private:
    void tabSelected(Tab tab);

    WebModuleHost module_;
    Ticker *bannerTimer_;
    WebSlot browserPage_;
    WebSlot uploadPage_;
    WebSlot newsPage_;
    WebSlot bannerPage_;
    BrowserPresenter browser_;
    WebTabPresenter upload_;
    WebTabPresenter news_;
    BannerPresenter banner_;
    CommunityWindows community_;
    MainWindow &window_;
};

} // namespace tarnwell::ui
