#include "ui/update_presenter.h"

#include "core/update_client.h"
#include "ui/secondary_windows.h"
#include "ui/update_window.h"

namespace tarnwell::ui {

UpdatePresenter::UpdatePresenter(UpdateClient &client, SecondaryWindows &windows, Clock &clock,
                                 QWidget *owner, int progressIntervalMs, QObject *parent)
    : QObject(parent), client_(client), windows_(windows), clock_(clock), owner_(owner),
      progressIntervalMs_(progressIntervalMs)
{
    connect(&client_, &UpdateClient::offered, this, &UpdatePresenter::showOffer);
}

UpdateWindow *UpdatePresenter::window() const
{
    return windows_.window<UpdateWindow>(SecondaryWindow::Update);
}

void UpdatePresenter::showOffer(const QString &version)
{
    UpdateWindow *w = windows_.open<UpdateWindow>(SecondaryWindow::Update, [this] {
        return new UpdateWindow(client_, clock_, progressIntervalMs_, owner_);
    });
    w->showOffer(version);
    w->show();
    w->raise();
    w->activateWindow();
}

} // namespace tarnwell::ui
