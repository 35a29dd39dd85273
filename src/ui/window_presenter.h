// What the main window may do with the connection as it is: close only while not connected,
// and show the home page only while connected; each refusal is said.
#pragma once

#include "core/message_kind.h"

#include <QObject>

namespace tarnwell::core {
class ConnectionState;
}

namespace tarnwell::ui {

class MainWindow;

class WindowPresenter : public QObject {
    Q_OBJECT
  public:
    // The window and the connection state outlive the presenter.
    WindowPresenter(MainWindow &window, const core::ConnectionState &connection, QObject *parent = nullptr);

  signals:
    // "Homepage Tarnwell" while connected: the Web Browser tab is in front already.
    void homePageShown();
    void message(const QString &text, tarnwell::core::MessageKind kind);

  private:
    MainWindow &window_;
    const core::ConnectionState &connection_;
};

} // namespace tarnwell::ui
