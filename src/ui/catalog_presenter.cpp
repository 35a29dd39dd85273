/*
 * Binds the Torrents tab's view to the core's page controller and its controls. Clicks on the view
 * and the row chosen in its list go to the controller, and each change of the controls' state is
 * copied onto the view by apply(). Each model reset or finished page works out the position text
 * again. Rate and Comment go out as signals carrying the chosen record, or as a notice when no row
 * is chosen. The constructor ends with apply(), so the view matches the controls from the start.
 */
#include "ui/catalog_presenter.h"

#include "common/wire.h"
#include "core/catalog_controls.h"
#include "core/catalog_page_controller.h"
#include "ui/catalog_view.h"
#include "ui/torrent_list_view.h"

namespace tarnwell::ui {

CatalogPresenter::CatalogPresenter(CatalogView &view, core::CatalogPageController &pages,
                                   core::CatalogControls &controls, QObject *parent)
    : QObject(parent), view_(view), pages_(pages), controls_(controls)
{
    // The list shows the controller's model itself; the presenter only watches that model for
    // resets.
    view_.list().setRows(pages_.model());
    connect(&view_, &CatalogView::refreshClicked, &pages_, &core::CatalogPageController::refresh);
    connect(&view_, &CatalogView::reloadRequested, &pages_, &core::CatalogPageController::reloadPage);
    connect(&view_, &CatalogView::previousClicked, &pages_, &core::CatalogPageController::prevPage);
    connect(&view_, &CatalogView::nextClicked, &pages_, &core::CatalogPageController::nextPage);
    connect(&view_.list(), &TorrentListView::rowChosen, &pages_,
            &core::CatalogPageController::showDescription);
    connect(&view_, &CatalogView::rateClicked, this, [this] { rateOrComment(true); });
    connect(&view_, &CatalogView::commentClicked, this, [this] { rateOrComment(false); });
    connect(&controls_, &core::CatalogControls::changed, this, &CatalogPresenter::apply);
    // Both a reset and a finished page lead to showPosition, so the text follows whichever of the
    // two comes last.
    connect(pages_.model(), &QAbstractItemModel::modelReset, this, &CatalogPresenter::showPosition);
    connect(&pages_, &core::CatalogPageController::pageFinished, this, &CatalogPresenter::showPosition);
    // Without this first call the view would keep its own start state until the controls next
    // change.
    apply();
}

void CatalogPresenter::apply()
{
    // Every field is copied on each change; no field is checked for whether it changed.
    const core::CatalogControlsState &s = controls_.state();
    view_.setRefreshEnabled(s.refreshEnabled);
    view_.setPrevious(s.prevEnabled, s.prevToolTip);
    view_.setNext(s.nextEnabled, s.nextToolTip);
    view_.setCommentEnabled(s.commentEnabled);
    view_.setRateEnabled(s.rateEnabled);
    view_.showDescription(s.description);
}

void CatalogPresenter::showPosition()
{
    // An empty list shows no position at all, rather than a range such as "1–0".
    const int rows = pages_.model()->rowCount();
    if (rows == 0) {
        view_.showPosition(QString());
        return;
    }
    bool startIsNumber = false;
    const QString startText = QString::fromStdString(pages_.shownPageStart());
    // An empty start counts as 0; a start that is not a number leaves startIsNumber false and is
    // handled just below.
    const long long start = startText.isEmpty() ? 0 : startText.toLongLong(&startIsNumber);
    const QString total = fromWire(pages_.totalTorrents());
    const QString of = total.isEmpty() ? QString() : QStringLiteral(" of ") + total;
    // A start that is not a number gives a count instead of a range: 25 rows with a total of "344"
    // show "25 torrents of 344".
    if (!startText.isEmpty() && !startIsNumber) {
        view_.showPosition(QString::number(rows) + QStringLiteral(" torrents") + of);
        return;
    }
    // A start of "25" with 25 rows and a total of "344" gives "26–50 of 344"; with no total, the "
    // of " part is left off.
    view_.showPosition(QString::number(start + 1) + QChar(0x2013) + QString::number(start + rows) + of);
}

void CatalogPresenter::rateOrComment(bool rate)
{
    // With no row chosen, what to do is said.
    const std::optional<protocol::TorrentRecord> record = view_.list().chosenRecord();
    if (!record) {
        // The notice names the button that was pressed, for example "Click a torrent in the list
        // first, then Rate Torrent."
        emit message(QStringLiteral("Click a torrent in the list first, then ") +
                         (rate ? QStringLiteral("Rate Torrent") : QStringLiteral("View/Add Comment")) +
                         QLatin1Char('.'),
                     core::MessageKind::Notice);
        return;
    }
    if (rate)
        emit rateRequested(*record);
    else
        emit commentsRequested(*record);
}

} // namespace tarnwell::ui
