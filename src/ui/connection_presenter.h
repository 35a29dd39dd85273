// The main window's toolbar and status bar as the connection drives them: Connect and Stop,
// the four panels, and while something the user waits for is under way (Connect, a page, a
// search), the busy pointer and what is going on.
#pragma once

#include <QHash>
#include <QObject>

namespace tarnwell::core {
class CatalogClient;
class Transfer;
enum class Purpose;
} // namespace tarnwell::core

namespace tarnwell::ui {

class MainWindow;

class ConnectionPresenter : public QObject {
    Q_OBJECT
  public:
    // The window and the client outlive the presenter.
    ConnectionPresenter(MainWindow &window, core::CatalogClient &client, QObject *parent = nullptr);
    ~ConnectionPresenter() override;

    // Whether something the user waits for is under way.
    bool isBusy() const { return !busy_.isEmpty(); }

  private:
    void apply();
    void follow(core::Transfer *transfer);
    void showBusy();

    MainWindow &window_;
    core::CatalogClient &client_;
    QHash<core::Transfer *, core::Purpose> busy_;
};

} // namespace tarnwell::ui
