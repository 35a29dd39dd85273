#include "core/search_controller.h"
#include "common/wire.h"

#include "core/transfer.h"
#include "protocol/formatting.h"
#include "protocol/search_answer.h"
#include "protocol/search_query.h"
#include "protocol/text.h"

#include <QUrl>

namespace tarnwell::core {

namespace {

const QString kSearchFailed = QStringLiteral("Search error try again later...");

} // namespace

SearchController::SearchController(QString installId, TransferManager &transfers, CatalogControls &controls,
                                   protocol::Endpoints endpoints, QObject *parent)
    : QObject(parent), installId_(std::move(installId)), transfers_(transfers), controls_(controls),
      endpoints_(std::move(endpoints)), catalogTag_(endpoints_.catalogTag())
{
}

template <typename F> void SearchController::edit(F &&f)
{
    SearchViewState next = view_;
    f(next);
    if (next == view_)
        return;
    view_ = std::move(next);
    emit changed();
}

std::string SearchController::installId() const
{
    return toWire(installId_);
}

void SearchController::search(const QString &queryText, const QString &categoryText)
{
    edit([](SearchViewState &s) { s.description.clear(); });

    // Characters without a Windows-1252 byte cannot travel; they arrive here as "?", which
    // the cleaning turns into spaces like the other characters that would break the request.
    const std::string query = protocol::cleanSearchQuery(toWire(queryText));
    emit queryTextChanged(fromWire(query));

    const std::string category = toWire(categoryText);
    const std::string errors = protocol::searchInputErrors(query, category);
    if (!errors.empty()) {
        emit message(fromWire(errors), MessageKind::Error);
        return;
    }

    if (Transfer *previous = request_.data())
        disconnect(previous, nullptr, this, nullptr);
    // The count goes with the rows: a refused query leaves both as they were.
    model_.clear();
    edit([](SearchViewState &s) { s.count = QStringLiteral("0"); });
    // Held off while the request runs: the answer replaces the rows, so a second press could
    // only race with it.
    controls_.edit([](CatalogControlsState &s) { s.searchEnabled = false; });
    Transfer *t = transfers_.fetchText(
        Purpose::Search, wireUrl(endpoints_.searchUrl(installId(), protocol::categoryCode(category), query)));
    request_ = t;
    connect(t, &Transfer::finished, this, [this](const TransferResult &result) {
        request_.clear();
        onAnswer(result);
    });
    connect(t, &Transfer::cancelled, this, [this] { request_.clear(); });
}

void SearchController::onAnswer(const TransferResult &result)
{
    bool ok = result.ok();
    if (ok) {
        protocol::SearchAnswer answer = protocol::parseSearchAnswer(
            std::string_view(result.body.constData(), static_cast<std::size_t>(result.body.size())),
            catalogTag_);
        ok = answer.ok();
        if (!answer.noMatches) {
            // After a bad line the count says what is listed, not what was sent.
            const std::size_t count = ok ? answer.lineCount : answer.rows.size();
            model_.setRows(std::move(answer.rows));
            edit([count](SearchViewState &s) { s.count = QString::number(count); });
        }
    }
    if (ok)
        emit queryTextChanged(QString());
    else
        emit message(kSearchFailed, MessageKind::Error);
    controls_.edit([](CatalogControlsState &s) { s.searchEnabled = true; });
    emit searchFinished(ok);
}

void SearchController::showDescription(int sourceRow)
{
    const CatalogRow *row = model_.row(sourceRow);
    if (!row)
        return;
    const QString description = fromWire(row->record.description);
    edit([&](SearchViewState &s) { s.description = description; });
}

void SearchController::reset()
{
    if (Transfer *t = request_.data()) {
        disconnect(t, nullptr, this, nullptr);
        t->cancel();
        request_.clear();
    }
    model_.clear();
    edit([](SearchViewState &s) {
        s.count = QStringLiteral("0");
        s.description.clear();
    });
}

} // namespace tarnwell::core
