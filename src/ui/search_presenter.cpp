#include "ui/search_presenter.h"

#include "core/catalog_controls.h"
#include "core/search_controller.h"
#include "ui/search_view.h"
#include "ui/torrent_list_view.h"

namespace tarnwell::ui {

SearchPresenter::SearchPresenter(SearchView &view, core::SearchController &search,
                                 core::CatalogControls &controls, QObject *parent)
    : QObject(parent), view_(view), search_(search)
{
    view_.list().setRows(search_.model());
    connect(&view_, &SearchView::searchRequested, this,
            [this](const QString &query, const QString &category) {
                view_.showNothingFound(false);
                search_.search(query, category);
                // Past the checks: the box shows the query as sent, and the rows go.
                if (search_.isSearching()) {
                    asked_ = resultsCaption(shownQuery_, category);
                    view_.showResultsCaption(QString());
                }
            });
    connect(&view_.list(), &TorrentListView::rowChosen, &search_, &core::SearchController::showDescription);
    connect(&search_, &core::SearchController::queryTextChanged, &view_, &SearchView::showQuery);
    connect(&search_, &core::SearchController::queryTextChanged, this,
            [this](const QString &text) { shownQuery_ = text; });
    const auto apply = [this] {
        view_.showCount(search_.state().count);
        view_.showDescription(search_.state().description);
    };
    connect(&search_, &core::SearchController::changed, this, apply);
    connect(&search_, &core::SearchController::searchFinished, this, [this](bool ok) {
        view_.showNothingFound(ok && search_.model()->rowCount() == 0);
        // The caption says what produced the rows listed, also those before a bad line.
        if (ok || search_.model()->rowCount() > 0)
            view_.showResultsCaption(asked_);
    });
    connect(search_.model(), &QAbstractItemModel::modelReset, this, [this] {
        if (search_.model()->rowCount() > 0)
            view_.showNothingFound(false);
    });
    // "Search..." is a catalogue command: the connection switches it with the others.
    const auto applyCommands = [this, &controls] {
        view_.setSearchEnabled(controls.state().searchEnabled);
        // Stop clears the results, and with them what produced them.
        if (!controls.state().stopEnabled)
            view_.showResultsCaption(QString());
    };
    connect(&controls, &core::CatalogControls::changed, this, applyCommands);
    apply();
    applyCommands();
}

QString SearchPresenter::resultsCaption(const QString &query, const QString &category)
{
    return QStringLiteral("Results for \"%1\" in %2").arg(query, category);
}

} // namespace tarnwell::ui
