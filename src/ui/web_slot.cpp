/*
 * Holds at most one web view from the module host and forwards navigation, reload and history
 * steps to it. navigate, create and createSoon all end in make(), which asks the host for the
 * module, builds the view with this slot's identity and event sink, and announces its widget.
 * Until then only the start page is kept.
 */
#include "ui/web_slot.h"

#include "ui/web_module_host.h"

#include <QTimer>
#include <QWidget>

namespace tarnwell::ui {

WebSlot::WebSlot(WebModuleHost &module, browsing::WebViewIdentity identity, QUrl startPage, QObject *parent)
    : QObject(parent), module_(module), identity_(std::move(identity)), startPage_(std::move(startPage))
{
}

WebSlot::~WebSlot() = default;

bool WebSlot::isLocalPage(const QUrl &url)
{
    // A file: URL such as the help folder's null.htm, or about:blank, counts as local; any http or
    // https page does not.
    return url.isLocalFile() || url == QUrl(QStringLiteral("about:blank"));
}

QUrl WebSlot::url() const
{
    return view_ ? view_->url() : QUrl();
}

void WebSlot::navigate(const QUrl &url)
{
    // Emitted before anything else, so listeners hear of every call, including one that is only
    // remembered as the start page.
    emit navigationRequested(url);
    if (view_) {
        view_->load(url);
    } else if (isLocalPage(url)) {
        startPage_ = url;
    } else if (make()) {
        view_->load(url);
    }
}

void WebSlot::reload()
{
    if (view_)
        view_->reload();
}

void WebSlot::back()
{
    if (view_)
        view_->back();
}

void WebSlot::forward()
{
    if (view_)
        view_->forward();
}

bool WebSlot::create()
{
    if (view_)
        return true;
    if (!make())
        return false;
    view_->load(startPage_);
    return true;
}

void WebSlot::createSoon(std::function<bool()> stillWanted)
{
    if (view_ || creationQueued_)
        return;
    creationQueued_ = true;
    QTimer::singleShot(0, this, [this, stillWanted = std::move(stillWanted)] {
        // The flag is cleared before the check, so a later call can queue again even when this one
        // is no longer wanted; an empty stillWanted counts as wanted.
        creationQueued_ = false;
        if (!stillWanted || stillWanted())
            create();
    });
}

bool WebSlot::make()
{
    browsing::WebModule *module = module_.module();
    if (!module)
        return false;
    // The slot's own Events object receives the view's reports, so it must outlive view_, which
    // its declaration order ensures.
    view_ = module->createView(identity_, &events_);
    emit created(view_->widget());
    module_.announceView(view_->widget());
    return true;
}

} // namespace tarnwell::ui
