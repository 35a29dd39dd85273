// The "Upload" and "# New Corva #" tabs: their page each time the tab is selected while
// connected, the local empty page at Stop.
#pragma once

#include <QObject>
#include <QUrl>

namespace tarnwell::core {
class ConnectionState;
}

namespace tarnwell::ui {

class WebSlot;
class WebTabView;

class WebTabPresenter : public QObject {
    Q_OBJECT
  public:
    // The view, the page slot and the connection state outlive the presenter.
    WebTabPresenter(WebTabView &view, WebSlot &page, const core::ConnectionState &connection, QUrl pageUrl,
                    QUrl emptyPage, QObject *parent = nullptr);

    // The tab was selected: while connected its page loads (again).
    void tabSelected();
    // Stop: the local empty page (remembered only, while there is no view).
    void returnToEmptyPage();

  private:
    WebTabView &view_;
    WebSlot &page_;
    const core::ConnectionState &connection_;
    QUrl pageUrl_;
    QUrl emptyPage_;
};

} // namespace tarnwell::ui
