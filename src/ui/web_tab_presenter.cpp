/*
 * Drives one web tab: on each selection while connected it loads the tab's page through the slot,
 * and at Stop it sends the slot to the empty page. When the tab is shown, the view is queued for
 * creation on the next event-loop turn, and the queued creation is dropped if the tab is hidden by
 * then.
 */
#include "ui/web_tab_presenter.h"

#include "core/connection_state.h"
#include "ui/web_slot.h"
#include "ui/web_tab_view.h"

namespace tarnwell::ui {

WebTabPresenter::WebTabPresenter(WebTabView &view, WebSlot &page, const core::ConnectionState &connection,
                                 QUrl pageUrl, QUrl emptyPage, QObject *parent)
    : QObject(parent), view_(view), page_(page), connection_(connection), pageUrl_(std::move(pageUrl)),
      emptyPage_(std::move(emptyPage))
{
    // The slot's view widget, once made, goes straight into the tab's host.
    connect(&page_, &WebSlot::created, &view_, &WebTabView::setPage);
    // Shown without a connection, the tab shows its start page.
    connect(&view_, &WebTabView::shown, this,
            [this] { page_.createSoon([this] { return view_.isVisible(); }); });
}

void WebTabPresenter::tabSelected()
{
    if (connection_.isConnected())
        page_.navigate(pageUrl_);
}

void WebTabPresenter::returnToEmptyPage()
{
    page_.navigate(emptyPage_);
}

} // namespace tarnwell::ui
