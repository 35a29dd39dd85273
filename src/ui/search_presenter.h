// The "Search" tab between its view and the core: the search with its checks, the results with
// their count and what produced them, the description of the result chosen last.
#pragma once

#include <QObject>
#include <QString>

namespace tarnwell::core {
class CatalogControls;
class SearchController;
} // namespace tarnwell::core

namespace tarnwell::ui {

class SearchView;

class SearchPresenter : public QObject {
    Q_OBJECT
  public:
    // The view and the core's parts outlive the presenter.
    SearchPresenter(SearchView &view, core::SearchController &search, core::CatalogControls &controls,
                    QObject *parent = nullptr);

    // `Results for "copper" in All`: the query as it was sent and the category.
    static QString resultsCaption(const QString &query, const QString &category);

  private:
    SearchView &view_;
    core::SearchController &search_;
    QString shownQuery_; // as the query box shows it: cleaned, or emptied once a search ran
    QString asked_;      // the caption of the search under way
};

} // namespace tarnwell::ui
