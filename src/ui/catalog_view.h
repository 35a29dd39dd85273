// The "Torrents" tab: Refresh, Prev and Next with where the list is in the catalogue, View/Add
// Comment and Rate, the filter over the list `torrent`, the list, the description of the row
// chosen last and the tips.
#pragma once

#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace tarnwell::ui {

class ListFilterBar;
class TorrentListView;

class CatalogView : public QWidget {
    Q_OBJECT
  public:
    explicit CatalogView(QWidget *parent = nullptr);

    TorrentListView &list() { return *list_; }

    // The keyboard's Prev and Next: as if clicked. F5: the page listed now, loaded again
    // (reloadRequested()); false when Refresh is disabled.
    bool reloadNow();
    bool canGoBack() const;
    bool canGoForward() const;
    void goBackNow();
    void goForwardNow();
    // The filter's words box (Ctrl+Shift+F).
    void focusFilter();

  public slots:
    void setRefreshEnabled(bool enabled);
    void setPrevious(bool enabled, const QString &toolTip);
    void setNext(bool enabled, const QString &toolTip);
    void setCommentEnabled(bool enabled);
    void setRateEnabled(bool enabled);
    void showDescription(const QString &text);
    // Where the list is in the catalogue ("26–50 of 344"); empty for nothing.
    void showPosition(const QString &text);

  signals:
    void refreshClicked();
    void reloadRequested();
    void previousClicked();
    void nextClicked();
    void commentClicked();
    void rateClicked();

  private:
    QPushButton *refreshButton_;
    QPushButton *prevButton_;
    QPushButton *nextButton_;
    QLabel *position_;
    QPushButton *commentButton_;
    QPushButton *rateButton_;
    ListFilterBar *filter_;
    TorrentListView *list_;
    QPlainTextEdit *description_;
};

} // namespace tarnwell::ui
