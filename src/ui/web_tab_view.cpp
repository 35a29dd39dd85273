/*
 * Builds a tab holding one web page: an outer layout with a 3-pixel margin around a host that has
 * no margins or spacing, into which setPage later places the web view. showEvent tells the
 * presenter that the tab has appeared.
 */
#include "ui/web_tab_view.h"

#include <QLayout>
#include <QVBoxLayout>

namespace tarnwell::ui {

QWidget *makeWebHost(const QString &name, const QString &accessibleName)
{
    auto *host = new QWidget;
    host->setObjectName(name);
    host->setAccessibleName(accessibleName);
    auto *layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    host->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    return host;
}

void placeWebPage(QWidget *host, QWidget *page)
{
    // A null page is ignored; host must already have a layout, which makeWebHost gives it.
    if (page)
        host->layout()->addWidget(page);
}

WebTabView::WebTabView(const QString &hostName, const QString &accessibleName, QWidget *parent)
    : QWidget(parent), host_(makeWebHost(hostName, accessibleName))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(3, 3, 3, 3);
    layout->addWidget(host_);
}

void WebTabView::setPage(QWidget *page)
{
    placeWebPage(host_, page);
}

void WebTabView::showEvent(QShowEvent *event)
{
    // The base handling runs first, so the widget counts as visible when the presenter checks
    // isVisible on the queued creation.
    QWidget::showEvent(event);
    emit shown();
}

} // namespace tarnwell::ui
