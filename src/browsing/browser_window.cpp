#include "browsing/browser_window.h"

#include "browsing/lazy_web_view.h"

#include <QResizeEvent>
#include <QWebEngineView>

namespace tarnwell::browsing {

BrowserWindow::BrowserWindow(const QString &name, const QString &browserName, const QString &accessibleName,
                             QSize leastSize)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint)
{
    setObjectName(name);
    setMinimumSize(leastSize);
    resize(leastSize);
    browser_ = new QWebEngineView(this);
    browser_->setObjectName(browserName);
    browser_->setAccessibleName(accessibleName);
    LazyWebView::trimContextMenu(browser_);
    browser_->setGeometry(0, 0, leastSize.width() - 1, leastSize.height() - 1);
    setFocusProxy(browser_);
}

void BrowserWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    browser_->setGeometry(0, 0, event->size().width() - 1, event->size().height() - 1);
}

} // namespace tarnwell::browsing
