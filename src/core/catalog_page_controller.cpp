/*
 * Loads catalogue pages through the transfer manager into the table model and mirrors each answer
 * onto the shared catalogue controls: buttons, tooltips and status panels. showCatalogPage empties
 * the list, starts one text fetch and remembers it in loading_ together with its origin. When the
 * fetch finishes, onAnswer parses it through showAnswer and gives back the button that was
 * pressed. The next and previous start values found in a page header are kept, and prevPage,
 * nextPage and reloadPage request from them. Only one load is tracked at a time, and reset cancels
 * it without any handler running.
 */
#include "core/catalog_page_controller.h"
#include "common/wire.h"

#include "core/transfer.h"
#include "protocol/catalog_page.h"
#include "protocol/text.h"

#include <QUrl>

namespace tarnwell::core {

CatalogPageController::CatalogPageController(QString installId, TransferManager &transfers,
                                             CatalogControls &controls, protocol::Endpoints endpoints,
                                             QObject *parent)
    : QObject(parent), installId_(std::move(installId)), transfers_(transfers), controls_(controls),
      endpoints_(std::move(endpoints)), catalogTag_(endpoints_.catalogTag())
{
}

std::string CatalogPageController::installId() const
{
    return toWire(installId_);
}

void CatalogPageController::showCatalogPage(Origin origin, std::optional<std::string> start)
{
    // A load still in flight has its handlers detached, so its answer can no longer touch the
    // list; onAnswer then never runs for it, so a Refresh that refresh() disabled would otherwise
    // stay grey.
    if (Transfer *previous = loading_.data()) {
        // Superseded: the earlier command is over, so Refresh gets its button back.
        disconnect(previous, nullptr, this, nullptr);
        if (loadingOrigin_ == Origin::Refresh)
            controls_.edit([](CatalogControlsState &s) { s.refreshEnabled = true; });
    }
    model_.clear();

    // Any start that is present, even an empty one, goes to pageUrl; reloadPage passes none when
    // the shown start is empty.
    const std::string address =
        start ? endpoints_.pageUrl(installId(), *start) : endpoints_.firstPageUrl(installId());
    Transfer *t = transfers_.fetchText(Purpose::Page, wireUrl(address));
    loading_ = t;
    loadingOrigin_ = origin;
    // origin and start are captured by value, so the handler reports this request's origin and
    // page even after loadingOrigin_ has moved on.
    connect(t, &Transfer::finished, this, [this, origin, start](const TransferResult &result) {
        loading_.clear();
        // Set before onAnswer and whatever the outcome, so after a failed load of page X
        // reloadPage still asks for X.
        shownPageStart_ = start.value_or(std::string());
        onAnswer(origin, result);
    });
    // A cancellation that does not come from reset only forgets the transfer: pageFinished is not
    // emitted and no control changes.
    connect(t, &Transfer::cancelled, this, [this] { loading_.clear(); });
}

void CatalogPageController::onAnswer(Origin origin, const TransferResult &result)
{
    const bool ok = showAnswer(result);
    // Connect is left out because ConnectionController::onFirstPage reports that failure itself.
    if (!ok && origin != Origin::Connect) {
        // The pressed button must not stay grey with nothing to show: the user may try again.
        controls_.edit([origin](CatalogControlsState &s) {
            if (origin == Origin::Prev)
                s.prevEnabled = true;
            if (origin == Origin::Next)
                s.nextEnabled = true;
        });
        emit message(QStringLiteral("Connection error try again later..."), MessageKind::Error);
    }
    if (origin == Origin::Refresh)
        controls_.edit([](CatalogControlsState &s) { s.refreshEnabled = true; });
    // Prev and Next replace the rows, so the description of a chosen row no longer belongs to the
    // list.
    if (origin == Origin::Prev || origin == Origin::Next)
        controls_.edit([](CatalogControlsState &s) { s.description.clear(); });
    emit pageFinished(ok);
}

// Returns false on a failed transfer or on a page without a users line, and both paths still
// enable Stop; a header with users but an empty catalogue returns true with only panel2 set and
// the list left empty.
bool CatalogPageController::showAnswer(const TransferResult &result)
{
    const auto enableStop = [this] { controls_.edit([](CatalogControlsState &s) { s.stopEnabled = true; }); };
    if (!result.ok()) {
        enableStop();
        return false;
    }

    protocol::CatalogPage page = protocol::parseCatalogPage(
        std::string_view(result.body.constData(), static_cast<std::size_t>(result.body.size())), catalogTag_);
    if (!page.users) {
        enableStop();
        return false;
    }
    controls_.edit(
        [&](CatalogControlsState &s) { s.panel2 = QStringLiteral("Total Users: ") + fromWire(*page.users); });
    if (page.isEmptyCatalog()) {
        emit message(QStringLiteral("No torrents found..."), MessageKind::Notice);
        return true;
    }

    // Each header line present is used, also when a later one is missing.
    controls_.edit([&](CatalogControlsState &s) {
        if (page.torrents) {
            totalTorrents_ = *page.torrents;
            s.panel3 = QStringLiteral("Total Torrents: ") + fromWire(*page.torrents);
            s.panel1 = QStringLiteral("Tracker BitTorrent: Running...");
        }
        if (page.next) {
            // nextEnabled follows hasNextPage only when the header had a next line at all; without
            // one the button keeps its state.
            s.nextEnabled = page.hasNextPage();
            if (page.hasNextPage()) {
                nextPageStart_ = *page.next;
                // With next "50" and torrents "200" the tooltip reads "Next Page (50-200)".
                s.nextToolTip = QStringLiteral("Next Page (") + fromWire(*page.next) + QLatin1Char('-') +
                                fromWire(*page.torrents) + QLatin1Char(')');
            }
        }
        if (page.prev) {
            s.prevEnabled = page.hasPrevPage();
            if (page.hasPrevPage()) {
                prevPageStart_ = *page.prev;
                s.prevToolTip = QStringLiteral("Prev Page (") + fromWire(*page.prev) + QLatin1Char('-') +
                                fromWire(*page.torrents) + QLatin1Char(')');
            }
        }
        s.stopEnabled = true;
    });
    // Rows before a bad line stay.
    model_.setRows(std::move(page.rows));
    // Rows are stored even when page.ok() is false, so a partly parsed page is listed yet reported
    // as failed, and onAnswer then re-enables the pressed button.
    return page.ok();
}

void CatalogPageController::refresh()
{
    controls_.edit([](CatalogControlsState &s) {
        s.description.clear();
        s.refreshEnabled = false;
    });
    showCatalogPage(Origin::Refresh);
}

void CatalogPageController::reloadPage()
{
    controls_.edit([](CatalogControlsState &s) {
        s.description.clear();
        s.refreshEnabled = false;
    });
    // An empty shownPageStart_ stands for the first page, so no start is passed and firstPageUrl
    // is used.
    if (shownPageStart_.empty())
        showCatalogPage(Origin::Refresh);
    else
        showCatalogPage(Origin::Refresh, shownPageStart_);
}

void CatalogPageController::prevPage()
{
    controls_.edit([](CatalogControlsState &s) { s.prevEnabled = false; });
    showCatalogPage(Origin::Prev, prevPageStart_);
}

void CatalogPageController::nextPage()
{
    controls_.edit([](CatalogControlsState &s) { s.nextEnabled = false; });
    showCatalogPage(Origin::Next, nextPageStart_);
}

void CatalogPageController::showDescription(int sourceRow)
{
    // row() gives null for a source row without a record, and the description then stays as it is.
    const CatalogRow *row = model_.row(sourceRow);
    if (!row)
        return;
    const QString description = fromWire(row->record.description);
    controls_.edit([&](CatalogControlsState &s) { s.description = description; });
}

void CatalogPageController::reset()
{
    // Disconnecting before cancel keeps both the finished and the cancelled handler from running,
    // which is why loading_ is cleared by hand here.
    if (Transfer *t = loading_.data()) {
        disconnect(t, nullptr, this, nullptr);
        t->cancel();
        loading_.clear();
    }
    model_.clear();
    controls_.edit([](CatalogControlsState &s) {
        s.description.clear();
        s.prevEnabled = false;
        s.nextEnabled = false;
    });
}

} // namespace tarnwell::core
