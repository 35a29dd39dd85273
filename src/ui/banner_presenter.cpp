/*
 * Drives the banner strip, its web page and the one reload timer. showBanner shows or hides all
 * three at once. bannerShown shows the strip and starts the timer at once, but holds the page back
 * until the web module has loaded, recording this in pagePending_ so that loadPendingPage can
 * finish the job later.
 */
#include "ui/banner_presenter.h"

#include "common/clock.h"
#include "ui/banner_strip.h"
#include "ui/web_module_host.h"
#include "ui/web_slot.h"

namespace tarnwell::ui {

BannerPresenter::BannerPresenter(BannerStrip &strip, WebSlot &page, WebModuleHost &module, Ticker &timer,
                                 QUrl bannerUrl, QObject *parent)
    : QObject(parent), strip_(strip), page_(page), module_(module), timer_(timer),
      bannerUrl_(std::move(bannerUrl))
{
    // The page widget exists only once the slot creates it, and the strip takes it at that point.
    connect(&page_, &WebSlot::created, &strip_, &BannerStrip::setPage);
    connect(&timer_, &Ticker::timeout, &page_, &WebSlot::reload);
}

void BannerPresenter::showBanner(bool show)
{
    // Both branches settle the page, so any pending load is dropped, including by a hide that
    // comes before loadPendingPage.
    pagePending_ = false;
    if (show) {
        strip_.show();
        page_.navigate(bannerUrl_);
        // Restarting the one timer: a second show never adds a second reload cycle.
        timer_.start();
    } else {
        strip_.hide();
        page_.navigate(QUrl(QStringLiteral("about:blank")));
        timer_.stop();
    }
}

void BannerPresenter::bannerShown(bool show)
{
    if (!show || module_.isLoaded()) {
        showBanner(show);
        return;
    }
    strip_.show();
    timer_.start();
    pagePending_ = true;
}

void BannerPresenter::loadPendingPage()
{
    // A hide or a direct show has already cleared the flag, so a late call cannot bring back a
    // banner that was hidden.
    if (!pagePending_)
        return;
    pagePending_ = false;
    strip_.show();
    page_.navigate(bannerUrl_);
}

} // namespace tarnwell::ui
