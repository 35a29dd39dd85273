/*
 * Keeps the toolbar and the status bar in step with the catalogue client. The constructor sends
 * toolbar clicks to Connect or Stop, applies the controls' state again on each change, and follows
 * every transfer the manager starts. Running login, page and search transfers are kept in busy_
 * with their purpose. The first to arrive sets the busy pointer and the last to leave restores it,
 * and showBusy() sets the lists' busy flag and the activity text again after each change.
 */
#include "ui/connection_presenter.h"

#include "core/catalog_client.h"
#include "ui/catalog_view.h"
#include "ui/main_window.h"
#include "ui/search_view.h"
#include "ui/torrent_list_view.h"

#include <QGuiApplication>

#include <algorithm>

namespace tarnwell::ui {

namespace {

// Ends the activity texts this presenter shows; other texts (a hand-off's outcome) stay.
const QChar kEllipsis(0x2026);

} // namespace

ConnectionPresenter::ConnectionPresenter(MainWindow &window, core::CatalogClient &client, QObject *parent)
    : QObject(parent), window_(window), client_(client)
{
    core::ConnectionController *connection = &client_.connection();
    connect(&window_, &MainWindow::toolbarClicked, connection, [connection](ToolbarButton button) {
        // Any button other than Connect is taken as Stop.
        if (button == ToolbarButton::Connect)
            connection->connectToCatalog();
        else
            connection->stop();
    });
    connect(&client_.controls(), &core::CatalogControls::changed, this, &ConnectionPresenter::apply);
    connect(&client_.transfers(), &core::TransferManager::started, this, &ConnectionPresenter::follow);
    // Applied once here so the window matches the state before the first changed signal arrives.
    apply();
}

ConnectionPresenter::~ConnectionPresenter()
{
    // Restores the pointer this presenter still holds when it goes away with transfers under way,
    // so the override cursor stack stays balanced.
    if (!busy_.isEmpty())
        QGuiApplication::restoreOverrideCursor();
}

void ConnectionPresenter::apply()
{
    const core::CatalogControlsState &s = client_.controls().state();
    window_.setConnectEnabled(s.connectEnabled);
    window_.setStopEnabled(s.stopEnabled);
    window_.showPanels({s.panel1, s.panel2, s.panel3, s.panel4});
}

void ConnectionPresenter::follow(core::Transfer *transfer)
{
    const core::Purpose purpose = transfer->purpose();
    if (purpose != core::Purpose::Login && purpose != core::Purpose::Page && purpose != core::Purpose::Search)
        return;
    // A transfer that has already ended sends no further end signal, so adding it would leave it
    // in busy_ for good.
    if (!transfer->isRunning())
        return;
    if (busy_.isEmpty())
        QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    busy_.insert(transfer, purpose);
    // Whichever way it ends: answered, cancelled, superseded or deleted.
    const auto done = [this, transfer] {
        // Two or all three connections can fire for one transfer (finished, then destroyed);
        // remove() returning false makes the later calls do nothing, so the cursor is restored
        // once.
        if (!busy_.remove(transfer))
            return;
        if (busy_.isEmpty())
            QGuiApplication::restoreOverrideCursor();
        showBusy();
    };
    connect(transfer, &core::Transfer::finished, this, done);
    connect(transfer, &core::Transfer::cancelled, this, done);
    connect(transfer, &QObject::destroyed, this, done);
    showBusy();
}

void ConnectionPresenter::showBusy()
{
    const bool busy = !busy_.isEmpty();
    window_.catalogView().list().setBusy(busy);
    window_.searchView().list().setBusy(busy);
    if (!busy) {
        // Only a text ending in the ellipsis is this presenter's, so a hand-off's outcome is left
        // on screen.
        if (window_.activity().endsWith(kEllipsis))
            window_.showActivity(QString());
        return;
    }
    // The first of what is under way, in the order Connect, page, search.
    const QList<core::Purpose> purposes = busy_.values();
    // busy_ is not empty here, so the smallest purpose exists; with a login and a search running,
    // "Connecting…" is shown.
    switch (*std::min_element(purposes.begin(), purposes.end())) {
    case core::Purpose::Login:
        window_.showActivity(QStringLiteral("Connecting") + kEllipsis);
        break;
    case core::Purpose::Page:
        window_.showActivity(QStringLiteral("Loading the catalogue page") + kEllipsis);
        break;
    default:
        window_.showActivity(QStringLiteral("Searching") + kEllipsis);
        break;
    }
}

} // namespace tarnwell::ui
