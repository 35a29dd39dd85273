/*
 * Shows the progress of a torrent fetch in a small fixed-size dialog, one of which is kept through
 * SecondaryWindows. A DownloadWindowHost given a TorrentFetchController opens or reuses the window
 * on each fetchStarted, points it at the new transfer, feeds it the queue line on queueChanged and
 * closes it on fetchEnded. The window follows one transfer at a time: its progress moves the bar
 * and its cancellation may close the window. Closing the window while that transfer runs first
 * asks for the queue to be dropped, then aborts the transfer.
 */
#include "ui/download_window.h"

#include "core/torrent_fetch.h"
#include "ui/secondary_windows.h"

#include "common/icons/icons.h"
#include "core/transfer.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>

#include <cmath>

namespace tarnwell::ui {

DownloadWindow::DownloadWindow(QWidget *parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(windowName(SecondaryWindow::Download));
    setWindowTitle(QStringLiteral("Status..."));

    auto *picture = new QLabel;
    picture->setObjectName(QStringLiteral("Image1"));
    picture->setPixmap(QIcon(QString::fromLatin1(icons::kDownloadPicture)).pixmap(QSize(32, 32)));
    picture->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto *textLabel = new QLabel(QStringLiteral("Download Torrent Please Wait..."));
    textLabel->setObjectName(QStringLiteral("Label1"));
    textLabel->setAlignment(Qt::AlignCenter);

    queue_ = new QLabel;
    queue_->setObjectName(QStringLiteral("queue"));
    queue_->setAlignment(Qt::AlignCenter);
    // Plain text, so a torrent name holding markup characters is shown as it is.
    queue_->setTextFormat(Qt::PlainText);
    queue_->setVisible(false);

    progressBar_ = new QProgressBar;
    progressBar_->setObjectName(QStringLiteral("downbar"));
    progressBar_->setAccessibleName(QStringLiteral("Download progress"));
    progressBar_->setRange(0, 100);
    progressBar_->setValue(0);

    auto *text = new QVBoxLayout;
    text->addWidget(textLabel);
    text->addWidget(queue_);
    text->addWidget(progressBar_);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->addWidget(picture, 0, Qt::AlignTop);
    layout->addLayout(text, 1);

    // 3744 by 972 twips, or what today's font needs if that is more; the queue line, when
    // shown, takes room of its own.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // With integer division this is 249 by 64 pixels.
    setMinimumSize(3744 / 15, 972 / 15);
}

void DownloadWindow::setQueue(const QString &current, int waiting)
{
    // Zero or fewer waiting hides the line and clears it, so an old name does not come back when
    // the line is next shown.
    if (waiting <= 0) {
        queue_->setVisible(false);
        queue_->clear();
        return;
    }
    // A current name "a.torrent" with 2 waiting reads "a.torrent (2 waiting)".
    queue_->setText(QStringLiteral("%1 (%2 waiting)").arg(current).arg(waiting));
    queue_->setVisible(true);
}

void DownloadWindow::watch(Transfer *t)
{
    // Drops every connection from the previous transfer, so its late progress or cancellation no
    // longer reaches this window.
    if (watched_)
        disconnect(watched_, nullptr, this, nullptr);
    watched_ = t;
    // The bar starts again at 0 for each transfer, null included.
    progressBar_->setValue(0);
    if (!t)
        return;
    connect(t, &Transfer::progress, this, &DownloadWindow::setProgress);
    // Cancelled by Stop, nothing is left to watch; superseded, the window follows the newer
    // fetch, which it is given in the same turn of the event loop.
    connect(t, &Transfer::cancelled, this, [this, cancelled = QPointer<Transfer>(t)] {
        // Queued so that when a newer fetch is handed in through watch() in the same turn, the
        // check sees the new watched_ and the window stays open.
        QMetaObject::invokeMethod(
            this,
            [this, cancelled] {
                if (watched_.isNull() || watched_ == cancelled)
                    close();
            },
            Qt::QueuedConnection);
    });
}

Transfer *DownloadWindow::watched() const
{
    return watched_.data();
}

void DownloadWindow::setProgress(qint64 received, qint64 total)
{
    // An unknown or zero total leaves the bar where it was and avoids a division by zero.
    if (total <= 0)
        return;
    // 1 of 3 received gives 33.33, rounded to 33; more received than total is held at 100.
    const double percent = std::nearbyint(100.0 * static_cast<double>(received) / static_cast<double>(total));
    progressBar_->setValue(static_cast<int>(qBound(0.0, percent, 100.0)));
}

void DownloadWindow::closeEvent(QCloseEvent *event)
{
    // Only a running transfer is aborted; with none, or one that has ended, the window just
    // closes.
    if (Transfer *t = watched_.data(); t && t->isRunning()) {
        // Emitted first, so queued fetches are dropped before the running one is aborted.
        emit abortRequested();
        // Cleared and disconnected before abort(), so a cancellation that abort() may send no
        // longer reaches this window.
        watched_.clear();
        disconnect(t, nullptr, this, nullptr);
        t->abort();
    }
    event->accept();
}

DownloadWindowHost::DownloadWindowHost(SecondaryWindows &windows, QWidget *owner, QObject *parent)
    : QObject(parent), windows_(windows), owner_(owner)
{
}

DownloadWindowHost::DownloadWindowHost(TorrentFetchController &torrents, SecondaryWindows &windows,
                                       QWidget *owner, QObject *parent)
    : DownloadWindowHost(windows, owner, parent)
{
    // Only this constructor sets torrents_; a host made by the other one shows no queue line and
    // connects no dropQueue.
    torrents_ = &torrents;
    connect(&torrents, &TorrentFetchController::fetchStarted, this, &DownloadWindowHost::showFor);
    connect(&torrents, &TorrentFetchController::fetchEnded, this, &DownloadWindowHost::close);
    connect(&torrents, &TorrentFetchController::queueChanged, this, &DownloadWindowHost::showQueue);
}

void DownloadWindowHost::showQueue()
{
    // Does nothing when no window is open or no controller is attached.
    if (DownloadWindow *w = window(); w && torrents_)
        w->setQueue(torrents_->currentName(), torrents_->waiting());
}

DownloadWindow *DownloadWindowHost::window() const
{
    return windows_.window<DownloadWindow>(SecondaryWindow::Download);
}

DownloadWindow *DownloadWindowHost::showFor(Transfer *t)
{
    // Checked before open(), so size and position are set only for a window made now; a reused one
    // stays where the user put it.
    const bool fresh = !window();
    DownloadWindow *w = windows_.open<DownloadWindow>(SecondaryWindow::Download, [this] {
        auto *made = new DownloadWindow(owner_);
        // Closing the window cancels what waits too, before the running fetch is aborted.
        if (torrents_)
            connect(made, &DownloadWindow::abortRequested, torrents_, &TorrentFetchController::dropQueue);
        return made;
    });
    // A reused window switches to the newer transfer and its bar starts again at 0.
    w->watch(t);
    showQueue();
    if (fresh) {
        w->adjustSize();
        centreOver(w, owner_);
    }
    w->show();
    w->raise();
    return w;
}

void DownloadWindowHost::close()
{
    // Closing goes through closeEvent, which aborts the transfer only if it is still running.
    if (DownloadWindow *w = window())
        w->close();
}

} // namespace tarnwell::ui
