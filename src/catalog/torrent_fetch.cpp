/*
 * Fetches the file of one torrent record as bytes under Purpose::Torrent, shows the download
 * window for it, and checks that the answer begins like a bencoded dictionary. It then writes the
 * answer into the repository folder under the record's display name and gives the path to the
 * hand-off function. current_ holds the one running transfer, and both its finished() and
 * cancelled() clear it. end() closes the window and reports the Outcome; a superseded or cancelled
 * fetch never reaches it.
 */
#include "catalog/torrent_fetch.h"
#include "catalog/wire.h"

#include "catalog/download_window.h"
#include "catalog/protocol/formatting.h"
#include "catalog/protocol/text.h"
#include "catalog/transfer.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>

namespace tarnwell::catalog {

namespace {

const QString kCorrupt = QStringLiteral("File torrent corrupt...");
const QString kNotStored = QStringLiteral("Error in torrent try again...");

// Every torrent file is a bencoded dictionary.
bool looksLikeTorrent(const QByteArray &body)
{
    // The empty check must come first, because front() on an empty QByteArray is undefined.
    return !body.isEmpty() && body != "errore" && body.front() == 'd';
}

} // namespace

bool SaveTextAsBytes(const QString &path, const QByteArray &bytes)
{
    // A rename would replace a read-only file as easily as any other, so honour the mark here.
    const QFileInfo existing(path);
    if (existing.exists() && !(existing.permissions() & QFileDevice::WriteOwner))
        return false;

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // On a short write, cancelWriting() drops the temporary file, so the old content of path stays
    // untouched.
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

void OpenWithDesktop(const QString &path)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

// catalogTag_ is read from endpoints_ after the move, which works because endpoints_ is declared
// before it. The hand-off stays OpenWithDesktop until setHandOff() replaces it.
TorrentFetchController::TorrentFetchController(AppState &state, TransferManager &transfers,
                                               DownloadWindowHost &downloads, protocol::Endpoints endpoints,
                                               QObject *parent)
    : QObject(parent), state_(state), transfers_(transfers), downloads_(downloads),
      endpoints_(std::move(endpoints)), catalogTag_(endpoints_.CatalogTag()), handOff_(&OpenWithDesktop)
{
}

QString TorrentFetchController::repositoryFolder() const
{
    // The trailing slash lets store() append the name directly: ProgramFolder "/opt/t" gives
    // "/opt/t/repository/".
    return state_.ProgramFolder + QStringLiteral("/repository/");
}

void TorrentFetchController::OpenTorrent(const protocol::TorrentRecord &record)
{
    // Disconnecting first keeps the old transfer's cancelled(), sent during fetchBytes() below,
    // from reaching this controller.
    if (Transfer *previous = current_.data())
        disconnect(previous, nullptr, this, nullptr);
    // The superseded fetch is cancelled below; the open window stays and follows the new one.
    if (DownloadWindow *window = downloads_.window())
        window->watch(nullptr);

    // fetchBytes() cancels any Torrent transfer still in flight, which is how a superseded fetch
    // ends. The answer is capped at kMaxTorrentBytes and uses the byte time-out.
    Transfer *t = transfers_.fetchBytes(
        Purpose::Torrent, WireUrl(endpoints_.TorrentUrl(record.Id, record.ServerFileName)), kMaxTorrentBytes);
    current_ = t;
    downloads_.showFor(t);
    // A copy: the list may be refilled before the answer comes.
    connect(t, &Transfer::finished, this, [this, record](const TransferResult &result) {
        // Cleared before onAnswer() so that isFetching() is already false in slots of message()
        // and finished(). The Transfer itself is only deleted later by deleteLater().
        current_.clear();
        onAnswer(record, result);
    });
    // Reached through Stop's cancelCatalogue() or a supersede; no message and no finished()
    // follow.
    connect(t, &Transfer::cancelled, this, [this] { current_.clear(); });
}

void TorrentFetchController::onAnswer(const protocol::TorrentRecord &record, const TransferResult &result)
{
    // Every transfer failure (time-out, HTTP status, size cap, abort) and every body that is not a
    // dictionary end as Corrupt with message kind 1.
    if (!result.ok() || !looksLikeTorrent(result.body)) {
        emit message(kCorrupt, 1);
        end(Outcome::Corrupt);
        return;
    }
    const Outcome outcome = store(record, result.body);
    // Only NotStored shows a message; Failed and HandedOff end silently.
    if (outcome == Outcome::NotStored)
        emit message(kNotStored, 1);
    end(outcome);
}

TorrentFetchController::Outcome TorrentFetchController::store(const protocol::TorrentRecord &record,
                                                              const QByteArray &body)
{
    const auto name = protocol::DisplayName(record.ServerFileName, catalogTag_);
    // An empty optional from DisplayName ends as Failed, with no message.
    if (!name)
        return Outcome::Failed;
    // A server-given name must not lead out of the repository folder.
    if (!protocol::IsSafeFileName(name.value()))
        return Outcome::NotStored;

    // A display name "Foo" gives ProgramFolder + "/repository/Foo.torrent". The folder is not
    // created, so a missing repository ends as NotStored.
    const QString path = repositoryFolder() + FromWire(name.value()) + QStringLiteral(".torrent");
    if (!SaveTextAsBytes(path, body))
        return Outcome::NotStored;
    emit handedOff(path);
    handOff_(path);
    return Outcome::HandedOff;
}

void TorrentFetchController::end(Outcome outcome)
{
    // The window closes before finished() is emitted, on every ending path.
    downloads_.close();
    emit finished(outcome);
}

} // namespace tarnwell::catalog
