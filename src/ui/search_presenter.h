// The "Search" tab between its view and the core: the search with its checks, the results and
// their count, the description of the result chosen last.
#pragma once

#include <QObject>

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

  private:
    SearchView &view_;
    core::SearchController &search_;
};

} // namespace tarnwell::ui
