/*
 * Drives Connect and Stop as a phase machine over Idle, AwaitingLogout, LoggingIn and FirstPage.
 * connectToCatalog sends the log-in, or waits for a log-out still running. onLoginAnswer turns the
 * answer into one of three outcomes and, on acceptance, asks the page controller for the first
 * page. That controller's pageFinished reaches onFirstPage, which acts only in phase FirstPage,
 * and finishConnect then sets the connected state and emits the signals. stop returns the phase to
 * Idle first, so late answers are ignored, then restores the idle controls and sends a log-out
 * whose end may start a waiting log-in.
 */
#include "core/connection_controller.h"
#include "common/wire.h"

#include "core/catalog_page_controller.h"
#include "core/transfer.h"
#include "protocol/answers.h"
#include "protocol/text.h"

#include <QUrl>

namespace tarnwell::core {

ConnectionController::ConnectionController(QString installId, TransferManager &transfers,
                                           CatalogControls &controls, CatalogPageController &pages,
                                           protocol::Endpoints endpoints, QObject *parent)
    : QObject(parent), installId_(std::move(installId)), transfers_(transfers), controls_(controls),
      pages_(pages), endpoints_(std::move(endpoints))
{
    // pageFinished fires for every page load, including Refresh, Prev and Next; onFirstPage
    // filters by phase.
    connect(&pages_, &CatalogPageController::pageFinished, this, &ConnectionController::onFirstPage);
}

std::string ConnectionController::installId() const
{
    return toWire(installId_);
}

void ConnectionController::connectToCatalog()
{
    // A Connect pressed while any phase is active does nothing, so at most one log-in is in
    // flight.
    if (phase_ != Phase::Idle)
        return;
    // ConnectToServer, up to its request.
    controls_.edit([](CatalogControlsState &s) {
        s.stopEnabled = true;
        s.connectEnabled = false;
    });
    emit bannerShown(true);
    // A log-out sent by Stop that is still running makes the log-in wait; the ended handler set up
    // in stop() sends it when that log-out finishes or is cancelled.
    if (Transfer *logout = logout_.data(); logout && logout->isRunning()) {
        // Answered, failed or timed out: only then may the new session begin.
        phase_ = Phase::AwaitingLogout;
        return;
    }
    sendLogin();
}

void ConnectionController::sendLogin()
{
    phase_ = Phase::LoggingIn;
    Transfer *t = transfers_.fetchText(Purpose::Login, wireUrl(endpoints_.loginUrl(installId())));
    login_ = t;
    connect(t, &Transfer::finished, this, &ConnectionController::onLoginAnswer);
}

void ConnectionController::onLoginAnswer(const TransferResult &result)
{
    login_.clear();
    // An answer that arrives after Stop or any other phase change is dropped.
    if (phase_ != Phase::LoggingIn)
        return;
    // A failed transfer counts as NoAnswer without its body being parsed.
    const auto outcome = result.ok()
                             ? protocol::parseLoginAnswer(std::string_view(
                                   result.body.constData(), static_cast<std::size_t>(result.body.size())))
                             : protocol::LoginOutcome::NoAnswer;
    // NoAnswer restores Connect and Stop and hides the banner; Refused only reports, so Connect
    // stays disabled and Stop enabled as connectToCatalog left them.
    switch (outcome) {
    case protocol::LoginOutcome::NoAnswer:
        controls_.enableCatalogCommands(false);
        emit message(QStringLiteral("The connection to Internet is not active, retry..."),
                     MessageKind::Error);
        controls_.edit([](CatalogControlsState &s) {
            s.connectEnabled = true;
            s.stopEnabled = false;
        });
        emit bannerShown(false);
        finishConnect(false);
        return;
    case protocol::LoginOutcome::Refused:
        emit message(QStringLiteral("Communication error tries again later..."), MessageKind::Error);
        finishConnect(false);
        return;
    case protocol::LoginOutcome::Accepted:
        break;
    }
    // Connected is set before the first page is requested, so catalogue commands work while it
    // loads; a failed first page clears it again in finishConnect.
    state_.setConnected(true);
    controls_.enableCatalogCommands(true);
    phase_ = Phase::FirstPage;
    pages_.showCatalogPage(CatalogPageController::Origin::Connect);
}

void ConnectionController::onFirstPage(bool loaded)
{
    // A Refresh pressed while the first page loads supersedes it; its page counts instead.
    if (phase_ != Phase::FirstPage)
        return;
    if (!loaded) {
        emit message(QStringLiteral("Connection error try again later..."), MessageKind::Error);
        finishConnect(false);
        return;
    }
    finishConnect(true);
}

void ConnectionController::finishConnect(bool ok)
{
    // The phase is Idle before any signal goes out, so a handler of connectFinished may start a
    // new Connect.
    phase_ = Phase::Idle;
    state_.setConnected(ok);
    if (ok) {
        controls_.edit([](CatalogControlsState &s) {
            s.connectEnabled = false;
            s.stopEnabled = true;
            s.panel1 = QStringLiteral("Tracker BitTorrent: Running...");
            s.panel4 = QStringLiteral("Web Browser: Active");
        });
    }
    emit connectFinished(ok);
    if (ok)
        emit connected();
}

void ConnectionController::stop()
{
    // Whatever Connect was waiting for, no later step of it runs.
    phase_ = Phase::Idle;
    if (Transfer *t = login_.data())
        disconnect(t, nullptr, this, nullptr);
    login_.clear();
    transfers_.cancelCatalogue();

    controls_.enableCatalogCommands(false);
    state_.setConnected(false);
    emit bannerShown(false);
    pages_.reset();
    controls_.edit([](CatalogControlsState &s) {
        s.connectEnabled = true;
        s.stopEnabled = false;
        // A default-constructed state supplies the idle panel texts.
        const CatalogControlsState idle;
        s.panel1 = idle.panel1;
        s.panel2 = idle.panel2;
        s.panel3 = idle.panel3;
        s.panel4 = idle.panel4;
    });
    emit stopped();

    // Its answer changes nothing, but a Connect waits for it to end.
    Transfer *logout = transfers_.fetchBytes(Purpose::Logout, wireUrl(endpoints_.logoutUrl(installId())),
                                             transfers_.settings().textCapBytes);
    logout_ = logout;
    // Runs on finish and on cancel alike, so a Connect pressed meanwhile does not stay in
    // AwaitingLogout.
    const auto ended = [this] {
        logout_.clear();
        if (phase_ == Phase::AwaitingLogout)
            sendLogin();
    };
    connect(logout, &Transfer::finished, this, ended);
    connect(logout, &Transfer::cancelled, this, ended);
}

} // namespace tarnwell::core
