/*
 * Builds the update client for the program and connects it: its messages go to the application's
 * ShowMessage, each window it creates is registered with the main window as "updat", and connectTo
 * binds it to a connection's connected and stopped signals.
 */
#include "shell/update_wiring.h"

#include "catalog/connection_controller.h"
#include "shell/main_window.h"
#include "shell/shell_app.h"

namespace tarnwell {

UpdateWiring::UpdateWiring(TarnwellApp &app, QNetworkAccessManager &network, UpdateClientOptions options,
                           QObject *parent)
    : QObject(parent)
{
    Form1 *form = app.form();
    // An owner given in the options wins; otherwise the main window, which is null before start()
    // has built it.
    if (!options.owner)
        options.owner = form;
    client_ = std::make_unique<UpdateClient>(app.state(), network, std::move(options));
    connect(client_.get(), &UpdateClient::message, &app, &TarnwellApp::ShowMessage);
    if (form)
        connect(client_.get(), &UpdateClient::windowCreated, form,
                [form](QWidget *window) { form->registerSecondaryWindow("updat", window); });
}

UpdateWiring::~UpdateWiring() = default;

void UpdateWiring::connectTo(catalog::ConnectionController &connection)
{
    connect(&connection, &catalog::ConnectionController::connected, client_.get(),
            &UpdateClient::onConnected);
    connect(&connection, &catalog::ConnectionController::stopped, client_.get(), &UpdateClient::onStopped);
}

} // namespace tarnwell
