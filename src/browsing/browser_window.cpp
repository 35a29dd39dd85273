/*
 * Builds a sizable top-level window without a minimize button that holds one EngineView. The web
 * view is kept one pixel short of the window's inner size, both on construction and on every
 * resize.
 */
#include "browsing/browser_window.h"

#include <QResizeEvent>
#include <QWebEngineView>

namespace tarnwell::browsing {

BrowserWindow::BrowserWindow(const QString &name, const WebViewIdentity &view, QSize leastSize,
                             const WebTrustGuard *trust)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint)
{
    setObjectName(name);
    setMinimumSize(leastSize);
    resize(leastSize);
    page_ = new EngineView(view, nullptr, trust, this);
    page_->setParent(this);
    page_->view()->setGeometry(0, 0, leastSize.width() - 1, leastSize.height() - 1);
    setFocusProxy(page_->view());
}

void BrowserWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // For example, a 375 x 300 window gives a 374 x 299 view at the top left corner.
    page_->view()->setGeometry(0, 0, event->size().width() - 1, event->size().height() - 1);
}

} // namespace tarnwell::browsing
