// The banner: shown and loaded while a connection is open, reloaded by one timer, hidden and
// blanked otherwise (ShowBanner).
#pragma once

#include <QObject>
#include <QUrl>

namespace tarnwell {
class Ticker;
}

namespace tarnwell::ui {

class BannerStrip;
class WebModuleHost;
class WebSlot;

class BannerPresenter : public QObject {
    Q_OBJECT
  public:
    // timer: the reload timer (65535 ms); the presenter starts, stops and answers it. Everything
    // handed in outlives the presenter.
    BannerPresenter(BannerStrip &strip, WebSlot &page, WebModuleHost &module, Ticker &timer, QUrl bannerUrl,
                    QObject *parent = nullptr);

    // ShowBanner: true shows the strip, loads the banner page and (re)starts the one timer;
    // false hides the strip, blanks it and stops the timer.
    void showBanner(bool show);
    // The connection's ShowBanner: the strip and its timer at once; the page, which brings the
    // web engine with it, waits for loadPendingPage() unless the engine is there already.
    void bannerShown(bool show);
    bool isPagePending() const { return pagePending_; }
    // The page that bannerShown(true) left for later, if it is still wanted.
    void loadPendingPage();

  private:
    BannerStrip &strip_;
    WebSlot &page_;
    WebModuleHost &module_;
    Ticker &timer_;
    QUrl bannerUrl_;
    bool pagePending_ = false;
};

} // namespace tarnwell::ui
