/*
 * Fetches torrent files one at a time. enqueue refuses repeats and either starts a job or queues
 * it; start() issues the fetch and onAnswer sorts the result into an Outcome. A good answer is
 * stored in the repository folder and passed to the hand-off callback, and its time is noted in
 * handedOffAt_ so a repeat within kRepeatGuardMs is refused. end() reports the outcome and starts
 * the next queued job. current_ marks a fetch in flight and currentJob_ names its job; the repeat
 * check and end() read both.
 */
#include "core/torrent_fetch.h"

#include "base/files.h"
#include "common/wire.h"

#include "common/clock.h"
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
// The catalogue's own text for a request that got no whole answer.
const QString kRequestFailed = QStringLiteral("Connection error try again later...");

// Every torrent file is a bencoded dictionary.
bool looksLikeTorrent(const QByteArray &body)
{
    // Only the empty body, the exact body "errore" and a first byte other than 'd' are rejected;
    // the rest of the encoding is not checked.
    return !body.isEmpty() && body != "errore" && body.front() == 'd';
}

} // namespace

TorrentFetchController::TorrentFetchController(Installation installation, TransferManager &transfers,
                                               protocol::Endpoints endpoints, Clock &clock, QObject *parent)
    : QObject(parent), installation_(std::move(installation)), transfers_(transfers),
      endpoints_(std::move(endpoints)), clock_(clock), catalogTag_(endpoints_.catalogTag())
{
}

void TorrentFetchController::openTorrent(const protocol::TorrentRecord &record)
{
    enqueue(Job{record, {}});
}

void TorrentFetchController::openTorrentAt(const QUrl &url, const QString &fileName)
{
    protocol::TorrentRecord record;
    // id -1 goes with a job that carries its own url; keyOf uses the url for these, so the id
    // never tells them apart.
    record.id = -1;
    record.serverFileName = toWire(fileName);
    enqueue(Job{std::move(record), url});
}

QString TorrentFetchController::keyOf(const Job &job)
{
    // Catalogue rows are keyed by id and linked torrents by their fully encoded url; record 42
    // keys as "42".
    return job.url.isEmpty() ? QString::number(job.record.id) : job.url.toString(QUrl::FullyEncoded);
}

void TorrentFetchController::enqueue(Job job)
{
    const QString key = keyOf(job);
    const auto same = [&key](const Job &j) { return keyOf(j) == key; };
    std::optional<Repeat> repeat;
    // Checked in order running, waiting, recently handed off. Example: handed off at clock 10000
    // and asked again at 13000 gives 3000 < 5000, so JustHandedOff; asked again at 15000, it is
    // fetched again.
    if (current_ && same(currentJob_))
        repeat = Repeat::Running;
    else if (std::any_of(queue_.begin(), queue_.end(), same))
        repeat = Repeat::Waiting;
    else if (const auto it = handedOffAt_.constFind(key);
             it != handedOffAt_.cend() && clock_.now() - it.value() < kRepeatGuardMs)
        repeat = Repeat::JustHandedOff;
    if (repeat) {
        emit repeatRefused(nameOf(job), *repeat);
        return;
    }
    if (current_) {
        queue_.push_back(std::move(job));
        emit queueChanged();
        return;
    }
    start(job);
}

QString TorrentFetchController::nameOf(const Job &job) const
{
    const auto name = protocol::displayName(job.record.serverFileName, catalogTag_);
    return name ? fromWire(name.value()) : fromWire(job.record.serverFileName);
}

QString TorrentFetchController::currentName() const
{
    return current_ ? nameOf(currentJob_) : QString();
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
    // Set before the fetch so that nameOf and keyOf in onAnswer and end() refer to this job.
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
        // Cleared before onAnswer so that end() sees no fetch running and can start the next job.
        current_.clear();
        onAnswer(record, result);
    });
    // Nothing but a later fetch of the same purpose cancels it, and there is none while it runs;
    // should that change, what waited goes with it and `downtor` closes.
    connect(t, &Transfer::cancelled, this, [this] {
        current_.clear();
        queue_.clear();
        emit fetchEnded();
    });
}

void TorrentFetchController::onAnswer(const protocol::TorrentRecord &record, const TransferResult &result)
{
    switch (result.error) {
    case TransferError::None:
    // TooLarge is not a request failure: it goes on to the checks below, where a failing ok()
    // makes it Corrupt.
    case TransferError::TooLarge:
        break;
    case TransferError::Aborted: // the user closed `downtor`, and knows
        end(Outcome::Aborted);
        return;
    case TransferError::Timeout:
    case TransferError::Network:
    case TransferError::HttpStatus:
    case TransferError::Storage:
    case TransferError::Certificate:
    case TransferError::Insecure:
        emit message(kRequestFailed, MessageKind::Error);
        end(Outcome::RequestFailed);
        return;
    }
    // Any answer ok() rejects, or whose bytes fail looksLikeTorrent, ends as Corrupt with the
    // catalogue's message.
    if (!result.ok() || !looksLikeTorrent(result.body)) {
        emit message(kCorrupt, MessageKind::Error);
        end(Outcome::Corrupt);
        return;
    }
    const Outcome outcome = store(record, result.body);
    if (outcome == Outcome::NotStored)
        emit message(kNotStored, MessageKind::Error);
    // Only a hand-off starts the repeat guard, so a failed torrent can be asked for again at once;
    // currentJob_ still names this job here.
    if (outcome == Outcome::HandedOff)
        handedOffAt_[keyOf(currentJob_)] = clock_.now();
    end(outcome);
}

TorrentFetchController::Outcome TorrentFetchController::store(const protocol::TorrentRecord &record,
                                                              const QByteArray &body)
{
    const auto name = protocol::displayName(record.serverFileName, catalogTag_);
    // A record without a display name ends as Failed, with no message, unlike NotStored.
    if (!name)
        return Outcome::Failed;
    // A server-given name must not lead out of the repository folder; what is checked is the
    // name the file is stored under, which may be ".torrent" alone.
    if (!base::isPlainFileName(std::string(name.value()) + ".torrent"))
        return Outcome::NotStored;

    const QString path = installation_.storedTorrent(fromWire(name.value()));
    if (!saveTextAsBytes(path, body))
        return Outcome::NotStored;
    // Emitted whether or not a hand-off callback is set, and before it runs.
    emit handedOff(path);
    if (handOff_)
        handOff_(path);
    return Outcome::HandedOff;
}

void TorrentFetchController::end(Outcome outcome)
{
    if (queue_.empty()) {
        // With nothing queued, fetchEnded goes out before finished.
        emit fetchEnded();
        emit finished(outcome, nameOf(currentJob_));
        return;
    }
    emit finished(outcome, nameOf(currentJob_));
    // finished() may have dropped the queue or started something itself.
    if (current_ || queue_.empty()) {
        if (!current_)
            emit fetchEnded();
        return;
    }
    // The job is copied and popped before start, so the queue no longer holds it when start emits
    // queueChanged.
    const Job next = queue_.front();
    queue_.pop_front();
    start(next);
}

} // namespace tarnwell::core
