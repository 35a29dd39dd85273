/*
 * Sends a torrent file to, or tests a connection with, a remote Transmission or qBittorrent web
 * interface. send() and test() queue jobs, and next() starts one at a time. run() builds the
 * request for the client kind, request() hands it to the TransferManager, and onAnswer() sorts out
 * transport errors before onTransmission() or onQBittorrent() reads the reply. Each path ends in
 * finish(), which turns the outcome into a RemoteReport, emits tested() or sent(), and starts the
 * next queued job. The Transmission session id and the qBittorrent SID cookie stay in members
 * across jobs. A job redoes a 409 handshake or an expired log-in at most once, tracked by its
 * retried flag.
 */
#include "core/remote_client.h"

#include "common/log.h"
#include "core/transfer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

namespace tarnwell::core {

namespace {

const QByteArray kSessionIdHeader = "X-Transmission-Session-Id";
const QByteArray kJson = "application/json";
const QByteArray kForm = "application/x-www-form-urlencoded";

// "user:password" is encoded as UTF-8, then base64: user "a" and password "b" give "Basic YTpi".
QByteArray basicAuthorization(const QString &user, const QString &password)
{
    return "Basic " + (user + QLatin1Char(':') + password).toUtf8().toBase64();
}

// The SID pair of a Set-Cookie header, without its attributes.
QByteArray sessionCookie(const QByteArray &setCookie)
{
    for (const QByteArray &line : setCookie.split('\n')) {
        const QByteArray pair = line.split(';').front().trimmed();
        if (pair.startsWith("SID="))
            return pair;
    }
    return {};
}

// One multipart field ending in CRLF; run() appends the closing "--boundary--" line after the last
// one.
QByteArray formPart(const QByteArray &boundary, const QByteArray &name, const QByteArray &value)
{
    return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value +
           "\r\n";
}

} // namespace

QString remoteClientName(RemoteClientKind kind)
{
    // Any kind other than Transmission is named qBittorrent.
    return kind == RemoteClientKind::Transmission ? QStringLiteral("Transmission")
                                                  : QStringLiteral("qBittorrent");
}

QString addressProblem(const QUrl &address)
{
    if (!address.isValid() || address.host().isEmpty())
        return QStringLiteral("The address needs a host, as in https://nas.local:9091.");
    if (address.scheme() != u"http" && address.scheme() != u"https")
        return QStringLiteral("The address must begin with http:// or https://.");
    if (!address.userInfo().isEmpty())
        return QStringLiteral("Put the user name and password in their own boxes, not in the address.");
    return {};
}

RemoteClient::RemoteClient(TransferManager &transfers, RemoteClientConfig config, Purpose purpose,
                           QObject *parent)
    : QObject(parent), transfers_(transfers), config_(std::move(config)), purpose_(purpose)
{
    // Registered so RemoteReport can travel through queued signal connections.
    qRegisterMetaType<RemoteReport>();
}

RemoteClient::~RemoteClient()
{
    // Disconnecting before cancel() keeps the cancelled handler from calling finish() and emitting
    // from an object being destroyed.
    if (transfer_) {
        transfer_->disconnect(this);
        transfer_->cancel();
    }
}

QString RemoteClient::where() const
{
    // For example "Transmission at nas.local".
    return remoteClientName(config_.kind) + QStringLiteral(" at ") + config_.address.host();
}

void RemoteClient::send(const QString &name, const QByteArray &torrent)
{
    queue_.push_back(Job{false, name, torrent});
    next();
}

void RemoteClient::test()
{
    queue_.push_back(Job{true, {}, {}});
    next();
}

void RemoteClient::next()
{
    // A set current_ means a job is in flight; the queued job starts when finish() calls next().
    if (current_ || queue_.empty())
        return;
    current_ = std::move(queue_.front());
    queue_.pop_front();
    const QString problem = addressProblem(config_.address);
    // This is checked per job, and finish() calls next() again, so with a bad address every queued
    // job gets its own BadAddress report and no request is sent.
    if (!problem.isEmpty()) {
        finish(RemoteOutcome::BadAddress, problem);
        return;
    }
    run();
}

QUrl RemoteClient::endpoint(const QString &path) const
{
    QUrl url = config_.address;
    QString base = url.path();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    url.setPath(base + path);
    return url;
}

void RemoteClient::run()
{
    const Job &job = *current_;
    if (config_.kind == RemoteClientKind::Transmission) {
        QUrl url = config_.address;
        // The RPC path is filled in only when the address has none; any other path is used as
        // given.
        if (url.path().isEmpty() || url.path() == u"/")
            url.setPath(QStringLiteral("/transmission/rpc"));
        QJsonObject call;
        if (job.isTest) {
            call.insert(u"method", QStringLiteral("session-get"));
        } else {
            QJsonObject arguments;
            // Transmission takes the torrent inline as base64 metainfo, not as a file upload.
            arguments.insert(u"metainfo", QString::fromLatin1(job.torrent.toBase64()));
            arguments.insert(u"paused", config_.paused);
            if (!config_.savePath.isEmpty())
                arguments.insert(u"download-dir", config_.savePath);
            call.insert(u"method", QStringLiteral("torrent-add"));
            call.insert(u"arguments", arguments);
        }
        request(Step::Main, url, QJsonDocument(call).toJson(QJsonDocument::Compact), kJson);
        return;
    }

    // Without a user name no log-in is attempted and requests go without a cookie. After a
    // successful log-in, onQBittorrent() calls run() again, which then skips this step.
    if (cookie_.isEmpty() && !config_.user.isEmpty()) {
        request(Step::Login, endpoint(QStringLiteral("/api/v2/auth/login")),
                "username=" + QUrl::toPercentEncoding(config_.user) +
                    "&password=" + QUrl::toPercentEncoding(config_.password),
                kForm);
        return;
    }
    if (job.isTest) {
        // The version endpoint only shows that the client answers and, after a log-in, accepts the
        // cookie; its body is not read.
        request(Step::Main, endpoint(QStringLiteral("/api/v2/app/version")), {}, {}, "GET");
        return;
    }
    // A random 64-bit hex suffix makes it unlikely that the boundary occurs inside the torrent
    // bytes.
    const QByteArray boundary = "tarnwell" + QByteArray::number(QRandomGenerator::global()->generate64(), 16);
    QByteArray body = "--" + boundary +
                      "\r\nContent-Disposition: form-data; name=\"torrents\"; filename=\"upload.torrent\"\r\n"
                      "Content-Type: application/x-bittorrent\r\n\r\n" +
                      job.torrent + "\r\n";
    if (!config_.savePath.isEmpty())
        body += formPart(boundary, "savepath", config_.savePath.toUtf8());
    if (!config_.category.isEmpty())
        body += formPart(boundary, "category", config_.category.toUtf8());
    // Versions 5 and later call it stopped.
    const QByteArray paused = config_.paused ? "true" : "false";
    body += formPart(boundary, "paused", paused) + formPart(boundary, "stopped", paused);
    body += "--" + boundary + "--\r\n";
    request(Step::Main, endpoint(QStringLiteral("/api/v2/torrents/add")), body,
            "multipart/form-data; boundary=" + boundary);
}

void RemoteClient::request(Step step, const QUrl &url, const QByteArray &body, QByteArray contentType,
                           QByteArray method)
{
    OutgoingRequest out{url, std::move(method), {}, body};
    if (!contentType.isEmpty())
        out.headers.append({"Content-Type", contentType});
    // Transmission gets Basic authorization on every request, plus the session id once the 409
    // handshake has supplied one; qBittorrent relies on the log-in cookie instead.
    if (config_.kind == RemoteClientKind::Transmission) {
        if (!config_.user.isEmpty())
            out.headers.append({"Authorization", basicAuthorization(config_.user, config_.password)});
        if (!sessionId_.isEmpty())
            out.headers.append({kSessionIdHeader, sessionId_});
    } else if (!cookie_.isEmpty()) {
        out.headers.append({"Cookie", cookie_});
    }
    // The answer is capped at kMaxHandOffAnswerBytes; a longer one arrives as TooLarge and is
    // reported as NotTheClient.
    Transfer *t = transfers_.send(purpose_, std::move(out), kMaxHandOffAnswerBytes);
    // Kept so the destructor can cancel a request still running.
    transfer_ = t;
    // The step is captured so each answer is routed to the stage that sent it: Login, Main or
    // Label.
    connect(t, &Transfer::finished, this,
            [this, step](const TransferResult &result) { onAnswer(step, result); });
    // Superseded by another request of the same purpose: this one is not answered.
    connect(t, &Transfer::cancelled, this, [this] {
        if (current_)
            finish(RemoteOutcome::Unreachable, QStringLiteral("the request was cancelled"));
    });
}

void RemoteClient::onAnswer(Step step, const TransferResult &result)
{
    // If a cancellation has already finished the job, current_ is empty and the late answer is
    // ignored.
    transfer_.clear();
    if (!current_)
        return;
    switch (result.error) {
    case TransferError::None:
    // HTTP errors go on to the per-client handlers, which read specific statuses such as 409, 401
    // and 403.
    case TransferError::HttpStatus:
        break;
    case TransferError::Timeout:
        finish(RemoteOutcome::TimedOut);
        return;
    case TransferError::Certificate:
        finish(RemoteOutcome::Certificate, result.errorText);
        return;
    case TransferError::Insecure: // the rule of trust: plain http only to this computer in this build
        finish(
            RemoteOutcome::BadAddress,
            QStringLiteral("This build sends nothing in clear text (http://) to another computer: give the "
                           "client's https:// address."));
        return;
    case TransferError::TooLarge:
        finish(RemoteOutcome::NotTheClient, QStringLiteral("its answer is far too long"));
        return;
    case TransferError::Network:
    case TransferError::Aborted:
    case TransferError::Storage:
        finish(RemoteOutcome::Unreachable, result.errorText);
        return;
    }
    // Redirects are reported rather than followed, so credentials are never sent to another
    // address.
    if (result.httpStatus >= 300 && result.httpStatus <= 399) {
        finish(RemoteOutcome::NotTheClient,
               QStringLiteral("it sends the request elsewhere (HTTP status %1), which is not followed")
                   .arg(result.httpStatus));
        return;
    }
    if (config_.kind == RemoteClientKind::Transmission)
        onTransmission(step, result);
    else
        onQBittorrent(step, result);
}

void RemoteClient::onTransmission(Step step, const TransferResult &result)
{
    if (result.error == TransferError::HttpStatus) {
        const QByteArray id = result.header(kSessionIdHeader);
        // A second 409 on the same job is not retried and falls through to NotTheClient below.
        if (result.httpStatus == 409 && !id.isEmpty() && !current_->retried) {
            // The handshake: the client names the session id that later requests must carry.
            sessionId_ = id;
            current_->retried = true;
            // A 409 on the label request saves the new id but does not resend the label; the
            // torrent is already added.
            if (step == Step::Label)
                finish(RemoteOutcome::Added);
            else
                run();
            return;
        }
        // A label failure is only logged: the torrent itself was added, so the job still ends as
        // Added.
        if (step == Step::Label) {
            qCInfo(lcTransfer, "%s did not take the label: HTTP status %d", qUtf8Printable(where()),
                   result.httpStatus);
            finish(RemoteOutcome::Added);
            return;
        }
        if (result.httpStatus == 401)
            finish(RemoteOutcome::WrongPassword);
        else if (result.httpStatus == 403)
            finish(RemoteOutcome::Refused, QStringLiteral("it does not take requests from this computer"));
        else
            finish(RemoteOutcome::NotTheClient, QStringLiteral("HTTP status %1").arg(result.httpStatus));
        return;
    }
    // A body that is not a JSON object gives an empty result string, which is reported as
    // NotTheClient below.
    const QJsonObject answer = QJsonDocument::fromJson(result.body).object();
    const QString said = answer.value(u"result").toString();
    if (step == Step::Label) {
        if (said != u"success")
            qCInfo(lcTransfer, "%s did not take the label: %s", qUtf8Printable(where()),
                   qUtf8Printable(said));
        finish(RemoteOutcome::Added);
        return;
    }
    if (said.isEmpty()) {
        finish(RemoteOutcome::NotTheClient, QStringLiteral("its answer is not Transmission's"));
        return;
    }
    if (said != u"success") {
        finish(RemoteOutcome::Refused, said);
        return;
    }
    if (current_->isTest) {
        finish(RemoteOutcome::Reachable);
        return;
    }
    const QJsonObject arguments = answer.value(u"arguments").toObject();
    if (arguments.contains(u"torrent-duplicate")) {
        finish(RemoteOutcome::AlreadyThere);
        return;
    }
    addedHash_ = arguments.value(u"torrent-added").toObject().value(u"hashString").toString();
    // A label is set only when a category is configured and the answer named the added torrent's
    // hash.
    if (config_.category.isEmpty() || addedHash_.isEmpty()) {
        finish(RemoteOutcome::Added);
        return;
    }
    QJsonObject arguments2;
    arguments2.insert(u"ids", QJsonArray{addedHash_});
    arguments2.insert(u"labels", QJsonArray{config_.category});
    QJsonObject call;
    call.insert(u"method", QStringLiteral("torrent-set"));
    call.insert(u"arguments", arguments2);
    QUrl url = config_.address;
    if (url.path().isEmpty() || url.path() == u"/")
        url.setPath(QStringLiteral("/transmission/rpc"));
    // Reset so a 409 on the label request is still recognised and its session id saved.
    current_->retried = false;
    request(Step::Label, url, QJsonDocument(call).toJson(QJsonDocument::Compact), kJson);
}

void RemoteClient::onQBittorrent(Step step, const TransferResult &result)
{
    const QByteArray said = result.body.trimmed();
    if (step == Step::Login) {
        if (result.error == TransferError::HttpStatus) {
            if (result.httpStatus == 403)
                finish(RemoteOutcome::Refused,
                       QStringLiteral("it has banned this computer after failed log-ins"));
            else
                finish(RemoteOutcome::NotTheClient, QStringLiteral("HTTP status %1").arg(result.httpStatus));
            return;
        }
        // qBittorrent answers a bad password with HTTP success and the body "Fails.".
        if (said == "Fails.") {
            finish(RemoteOutcome::WrongPassword);
            return;
        }
        cookie_ = sessionCookie(result.header("Set-Cookie"));
        // A log-in counts only with both the "Ok." body and an SID cookie; either one alone means
        // something else answered.
        if (said != "Ok." || cookie_.isEmpty()) {
            finish(RemoteOutcome::NotTheClient, QStringLiteral("its answer is not qBittorrent's"));
            return;
        }
        run();
        return;
    }
    if (result.error == TransferError::HttpStatus) {
        // After one retry the cookie is set again, so a second 403 skips this branch and reports
        // WrongPassword.
        if (result.httpStatus == 403 && !cookie_.isEmpty() && !current_->retried) {
            // The log-in expired: once more with a new one.
            cookie_.clear();
            current_->retried = true;
            run();
            return;
        }
        if (result.httpStatus == 403 || result.httpStatus == 401)
            finish(RemoteOutcome::WrongPassword);
        else if (result.httpStatus == 415)
            finish(RemoteOutcome::Refused, QStringLiteral("it does not take this file as a torrent"));
        else
            finish(RemoteOutcome::NotTheClient, QStringLiteral("HTTP status %1").arg(result.httpStatus));
        return;
    }
    // Any non-error answer to the version request counts as reachable.
    if (current_->isTest) {
        finish(RemoteOutcome::Reachable);
        return;
    }
    if (said == "Ok.")
        finish(RemoteOutcome::Added);
    else if (said == "Fails.")
        finish(RemoteOutcome::Refused, QStringLiteral("it has the torrent already, or does not take it"));
    else
        finish(RemoteOutcome::NotTheClient, QStringLiteral("its answer is not qBittorrent's"));
}

RemoteReport RemoteClient::report(RemoteOutcome outcome, const QString &detail) const
{
    const QString host = config_.address.host();
    const QString where = this->where();
    // The detail is appended as ": detail" only for the outcomes that use more; a Refused with
    // detail "x" reads "Transmission at nas refused: x".
    const QString more = detail.isEmpty() ? QString() : QStringLiteral(": ") + detail;
    switch (outcome) {
    case RemoteOutcome::Added:
        return {outcome, QStringLiteral("sent to ") + where};
    case RemoteOutcome::AlreadyThere:
        return {outcome, QStringLiteral("already in ") + where};
    case RemoteOutcome::Reachable:
        return {outcome,
                where + (config_.user.isEmpty() ? QStringLiteral(" answers")
                                                : QStringLiteral(" answers and accepts the log-in"))};
    case RemoteOutcome::WrongPassword:
        return {outcome, where + QStringLiteral(" refused the user name or password")};
    case RemoteOutcome::Refused:
        return {outcome, where + QStringLiteral(" refused") + more};
    case RemoteOutcome::Unreachable:
        return {outcome, where + QStringLiteral(" cannot be reached") + more};
    case RemoteOutcome::TimedOut:
        return {outcome, where + QStringLiteral(" did not answer in time")};
    case RemoteOutcome::Certificate:
        return {outcome,
                QStringLiteral("the certificate of ") + host + QStringLiteral(" was not accepted") + more};
    case RemoteOutcome::NotTheClient:
        return {outcome, host + QStringLiteral(" does not answer as ") + remoteClientName(config_.kind) +
                             QStringLiteral(" does") + more};
    case RemoteOutcome::BadAddress:
        return {outcome, detail};
    case RemoteOutcome::NoPassword:
        return {outcome, QStringLiteral("no password was given for ") + where};
    }
    // Reached only for a value outside the listed outcomes.
    return {outcome, where};
}

void RemoteClient::finish(RemoteOutcome outcome, const QString &detail)
{
    // current_ is cleared before the signal, so a slot may call send() or test() and start that
    // job at once; the next() below then finds it running and does nothing.
    const Job job = std::move(*current_);
    current_.reset();
    const RemoteReport r = report(outcome, detail);
    qCDebug(lcTransfer, "%s: %s", qUtf8Printable(where()), qUtf8Printable(r.text));
    if (job.isTest)
        emit tested(r);
    else
        emit sent(job.name, r);
    next();
}

} // namespace tarnwell::core
