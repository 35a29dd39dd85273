#include "core/torrent_fetch.h"

#include "base/files.h"
#include "common/wire.h"

#include "common/files.h"
#include "core/transfer.h"
#include "protocol/formatting.h"
#include "protocol/text.h"

#include <QUrl>

#include <algorithm>

namespace tarnwell::core {

namespace {

const QString kCorrupt = QStringLiteral("File torrent corrupt...");
const QString kNotStored = QStringLiteral("Error in torrent try again...");

// Every torrent file is a bencoded dictionary.
bool looksLikeTorrent(const QByteArray &body)
{
    return !body.isEmpty() && body != "errore" && body.front() == 'd';
}

} // namespace

TorrentFetchController::TorrentFetchController(Installation installation, TransferManager &transfers,
                                               protocol::Endpoints endpoints, QObject *parent)
    : QObject(parent), installation_(std::move(installation)), transfers_(transfers),
      endpoints_(std::move(endpoints)), catalogTag_(endpoints_.catalogTag())
{
}

void TorrentFetchController::openTorrent(const protocol::TorrentRecord &record)
{
    enqueue(Job{record, {}});
}

void TorrentFetchController::openTorrentAt(const QUrl &url, const QString &fileName)
{
    protocol::TorrentRecord record;
    record.id = -1;
    record.serverFileName = toWire(fileName);
    enqueue(Job{std::move(record), url});
}

void TorrentFetchController::enqueue(Job job)
{
    if (current_) {
        const auto same = [&job](const Job &j) {
            return job.url.isEmpty() ? j.url.isEmpty() && j.record.id == job.record.id : j.url == job.url;
        };
        if (same(currentJob_) || std::any_of(queue_.begin(), queue_.end(), same))
            return;
        queue_.push_back(std::move(job));
        emit queueChanged();
        return;
    }
    start(job);
}

QString TorrentFetchController::currentName() const
{
    if (!current_)
        return {};
    const auto name = protocol::displayName(currentJob_.record.serverFileName, catalogTag_);
    return name ? fromWire(name.value()) : fromWire(currentJob_.record.serverFileName);
}

void TorrentFetchController::dropQueue()
{
    if (queue_.empty())
        return;
    queue_.clear();
    emit queueChanged();
}

void TorrentFetchController::start(const Job &job)
{
    currentJob_ = job;
    const protocol::TorrentRecord &record = job.record;
    Transfer *t = transfers_.fetchBytes(
        Purpose::Torrent,
        job.url.isEmpty() ? wireUrl(endpoints_.torrentUrl(record.id, record.serverFileName)) : job.url,
        kMaxTorrentBytes);
    current_ = t;
    emit fetchStarted(t);
    emit queueChanged();
    // A copy: the list may be refilled before the answer comes.
    connect(t, &Transfer::finished, this, [this, record](const TransferResult &result) {
        current_.clear();
        onAnswer(record, result);
    });
    // Stop cancelled it, and with it everything that waited.
    connect(t, &Transfer::cancelled, this, [this] {
        current_.clear();
        queue_.clear();
        emit fetchEnded();
    });
}

void TorrentFetchController::onAnswer(const protocol::TorrentRecord &record, const TransferResult &result)
{
    if (!result.ok() || !looksLikeTorrent(result.body)) {
        emit message(kCorrupt, MessageKind::Error);
        end(Outcome::Corrupt);
        return;
    }
    const Outcome outcome = store(record, result.body);
    if (outcome == Outcome::NotStored)
        emit message(kNotStored, MessageKind::Error);
    end(outcome);
}

TorrentFetchController::Outcome TorrentFetchController::store(const protocol::TorrentRecord &record,
                                                              const QByteArray &body)
{
    const auto name = protocol::displayName(record.serverFileName, catalogTag_);
    if (!name)
        return Outcome::Failed;
    // A server-given name must not lead out of the repository folder.
    if (!base::isPlainFileName(name.value()))
        return Outcome::NotStored;

    const QString path = installation_.storedTorrent(fromWire(name.value()));
    if (!saveTextAsBytes(path, body))
        return Outcome::NotStored;
    emit handedOff(path);
    if (handOff_)
        handOff_(path);
    return Outcome::HandedOff;
}

void TorrentFetchController::end(Outcome outcome)
{
    if (queue_.empty()) {
        emit fetchEnded();
        emit finished(outcome);
        return;
    }
    emit finished(outcome);
    // finished() may have dropped the queue or started something itself.
    if (current_ || queue_.empty()) {
        if (!current_)
            emit fetchEnded();
        return;
    }
    const Job next = queue_.front();
    queue_.pop_front();
    start(next);
}

} // namespace tarnwell::core
