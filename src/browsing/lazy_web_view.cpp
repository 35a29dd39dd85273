#include "browsing/lazy_web_view.h"

#include <QAction>
#include <QEvent>
#include <QLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineView>
#include <QWidget>

namespace tarnwell::browsing {

LazyWebView::LazyWebView(QWidget *host, QString accessibleName, QUrl startPage, QObject *parent)
    : QObject(parent), host_(host), accessibleName_(std::move(accessibleName)),
      startPage_(std::move(startPage))
{
    host_->installEventFilter(this);
    // Made while its host is already on screen (the module loaded late): as if just shown.
    if (host_->isVisible())
        queueCreation();
}

LazyWebView::~LazyWebView()
{
    if (host_)
        host_->removeEventFilter(this);
}

QWebEngineView *LazyWebView::view() const
{
    return view_.data();
}

bool LazyWebView::isLocalPage(const QUrl &url)
{
    return url.isLocalFile() || url == QUrl(QStringLiteral("about:blank"));
}

QWebEngineView *LazyWebView::ensureView()
{
    return view_ ? view_.data() : create(startPage_);
}

void LazyWebView::navigate(const QUrl &url)
{
    emit navigationRequested(url);
    if (view_) {
        view_->load(url);
    } else if (isLocalPage(url)) {
        startPage_ = url;
    } else {
        create(url);
    }
}

QWebEngineView *LazyWebView::create(const QUrl &firstPage)
{
    if (!host_)
        return nullptr;
    auto *view = new QWebEngineView(host_);
    trimContextMenu(view);
    view->setObjectName(host_->objectName().remove(QStringLiteral("Host")));
    view->setAccessibleName(accessibleName_);
    view->setToolTip(host_->toolTip());
    if (!host_->layout()) {
        auto *layout = new QVBoxLayout(host_);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    host_->layout()->addWidget(view);
    view_ = view;
    emit created(view);
    view->load(firstPage);
    return view;
}

void LazyWebView::trimContextMenu(QWebEngineView *view)
{
    for (QWebEnginePage::WebAction action : {QWebEnginePage::SavePage, QWebEnginePage::ViewSource})
        if (QAction *a = view->pageAction(action))
            a->setVisible(false);
}

bool LazyWebView::eventFilter(QObject *watched, QEvent *event)
{
    // Deferred by one turn of the event loop: a tab shown because the user selected it is
    // often given its real page in the same turn, and then the start page is never loaded.
    if (watched == host_ && event->type() == QEvent::Show)
        queueCreation();
    return QObject::eventFilter(watched, event);
}

void LazyWebView::queueCreation()
{
    if (view_ || creationQueued_)
        return;
    creationQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        creationQueued_ = false;
        if (host_ && host_->isVisible())
            ensureView();
    });
}

} // namespace tarnwell::browsing
