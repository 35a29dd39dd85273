#pragma once

#include <QObject>
#include <QPointer>

namespace tarnwell {
class Clock;
}
namespace tarnwell::core {
class UpdateClient;
}

namespace tarnwell::ui {

using core::UpdateClient;
class SecondaryWindows;
class UpdateWindow;

// Shows the update client's offer in `updat`, one window at a time, closed in its turn when
// the main window closes.
class UpdatePresenter : public QObject {
    Q_OBJECT
  public:
    UpdatePresenter(UpdateClient &client, SecondaryWindows &windows, Clock &clock, QWidget *owner,
                    int progressIntervalMs, QObject *parent = nullptr);

    // The open `updat`, or null.
    UpdateWindow *window() const;
    // Shows `updat` for the client's offer, modeless.
    void showOffer(const QString &version);

  private:
    UpdateClient &client_;
    SecondaryWindows &windows_;
    Clock &clock_;
    QPointer<QWidget> owner_;
    int progressIntervalMs_;
};

} // namespace tarnwell::ui
