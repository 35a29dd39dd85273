/*
 * Ties the window to the connection. Closing is allowed only while disconnected and is kept in
 * step with connectedChanged. A refused close or a home-page request without a connection is
 * reported through message. While connected, a home-page request brings the Web Browser tab
 * forward and then emits homePageShown.
 */
#include "ui/window_presenter.h"

#include "core/connection_state.h"
#include "ui/main_window.h"

namespace tarnwell::ui {

WindowPresenter::WindowPresenter(MainWindow &window, const core::ConnectionState &connection, QObject *parent)
    : QObject(parent), window_(window), connection_(connection)
{
    // Set once here, because the signal only reports changes that come after.
    window_.setClosable(!connection_.isConnected());
    connect(&connection_, &core::ConnectionState::connectedChanged, &window_,
            [this](bool connected) { window_.setClosable(!connected); });
    connect(&window_, &MainWindow::closeRefused, this, [this] {
        emit message(QStringLiteral("Before closing the program click the push-button stop..."),
                     core::MessageKind::Notice);
    });
    connect(&window_, &MainWindow::homePageRequested, this, [this] {
        if (!connection_.isConnected()) {
            emit message(QStringLiteral("Click button Connect to view homepage..."),
                         core::MessageKind::Notice);
            return;
        }
        // The tab is shown before the signal, so handlers of homePageShown find it in front.
        window_.showTab(Tab::WebBrowser);
        emit homePageShown();
    });
}

} // namespace tarnwell::ui
