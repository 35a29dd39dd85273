#pragma once

#include <QObject>
#include <QUrl>

namespace tarnwell {
class Ticker;
}

namespace tarnwell::browsing {

class LazyWebView;

// The advertising strip above the tabs: shown and loaded while a connection is open,
// reloaded by one timer, hidden and blanked otherwise.
class Banner : public QObject {
    Q_OBJECT
  public:
    // timer: the window's reload timer (65535 ms); the banner starts, stops and answers it.
    Banner(LazyWebView &adv, Ticker *timer, QUrl bannerUrl, QObject *parent = nullptr);

    // true: visible, loading the banner page, the reload timer (re)started.
    // false: invisible, on the empty page when a view exists, the timer stopped.
    void showBanner(bool show);
    // Visible and loading the banner page; the timer is left as it is.
    void load();

  private:
    void reload();

    LazyWebView &adv_;
    Ticker *timer_;
    QUrl bannerUrl_;
};

} // namespace tarnwell::browsing
