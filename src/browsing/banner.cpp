/*
 * Shows, hides and reloads the banner page in adv_. showBanner drives both the view and the shared
 * timer, whose timeout calls reload.
 */
#include "browsing/banner.h"

#include "browsing/lazy_web_view.h"

#include "common/clock.h"
#include <QWebEngineView>
#include <QWidget>

namespace tarnwell::browsing {

Banner::Banner(LazyWebView &adv, Ticker *timer, QUrl bannerUrl, QObject *parent)
    : QObject(parent), adv_(adv), timer_(timer), bannerUrl_(std::move(bannerUrl))
{
    connect(timer_, &Ticker::timeout, this, &Banner::reload);
}

void Banner::showBanner(bool show)
{
    if (show) {
        load();
        // Restarting the one timer: a second show never adds a second reload cycle.
        timer_->start();
    } else {
        adv_.host()->hide();
        adv_.navigate(QUrl(QStringLiteral("about:blank")));
        timer_->stop();
    }
}

void Banner::load()
{
    adv_.host()->show();
    adv_.navigate(bannerUrl_);
}

void Banner::reload()
{
    // The view may not exist yet; then there is nothing to reload and the tick is skipped.
    if (QWebEngineView *view = adv_.view())
        view->reload();
}

} // namespace tarnwell::browsing
