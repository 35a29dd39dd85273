// The "Search" tab: the query box, the category box, "Search...", the result count with what
// produced the results, the description of the result chosen last, and the list `search` with
// its filter.
#pragma once

#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace tarnwell::ui {

class ListFilterBar;
class TorrentListView;

class SearchView : public QWidget {
    Q_OBJECT
  public:
    explicit SearchView(QWidget *parent = nullptr);

    TorrentListView &list() { return *list_; }

    // The query box, focused with its text selected (Ctrl+F).
    void focusQuery();
    // The filter's words box (Ctrl+Shift+F).
    void focusFilter();

  public slots:
    void setSearchEnabled(bool enabled);
    void showQuery(const QString &text);
    void showCount(const QString &count);
    void showDescription(const QString &text);
    // The note over the list that a search found nothing.
    void showNothingFound(bool shown);
    // What produced the results, under their count; empty for nothing.
    void showResultsCaption(const QString &text);

  signals:
    // "Search..." pressed, or Enter in the query box while it can be: the query as typed and
    // the category box's text.
    void searchRequested(const QString &query, const QString &category);

  private:
    QLineEdit *queryBox_;
    QComboBox *categoryBox_;
    QPushButton *searchButton_;
    QLabel *count_;
    QLabel *resultsCaption_;
    QLabel *nothingFound_;
    QPlainTextEdit *description_;
    ListFilterBar *filter_;
    TorrentListView *list_;
};

} // namespace tarnwell::ui
