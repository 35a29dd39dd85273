/*
 * Builds the fixed-size "Status..." window whose progress bar follows one Transfer, and a host
 * that keeps at most one such window at a time. The host makes the window on demand, hands it the
 * transfer, centres it if it is hidden and forgets it once it closes. The window deletes itself on
 * close and aborts the transfer it still watches, while a cancelled transfer closes the window.
 */
#include "catalog/download_window.h"

#include "catalog/icons/icons.h"
#include "catalog/transfer.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>

#include <cmath>

namespace tarnwell::catalog {

DownloadWindow::DownloadWindow(QWidget *parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("downtor"));
    setWindowTitle(QStringLiteral("Status..."));
    // Each close deletes this window, so the host holds it only through a QPointer that becomes
    // null when it goes.
    setAttribute(Qt::WA_DeleteOnClose);

    Image1 = new QLabel;
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(QIcon(QString::fromLatin1(icons::kDownloadPicture)).pixmap(QSize(32, 32)));
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    Label1 = new QLabel(QStringLiteral("Download Torrent Please Wait..."));
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setAlignment(Qt::AlignCenter);

    downbar = new QProgressBar;
    downbar->setObjectName(QStringLiteral("downbar"));
    downbar->setAccessibleName(QStringLiteral("Download progress"));
    downbar->setRange(0, 100);
    downbar->setValue(0);

    auto *text = new QVBoxLayout;
    text->addWidget(Label1);
    text->addWidget(downbar);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->addWidget(Image1, 0, Qt::AlignTop);
    layout->addLayout(text, 1);

    // 3744 by 972 twips, or what today's font needs if that is more.
    const QSize hint = sizeHint();
    // Dividing twips by 15 gives pixels at 96 dpi: 3744 / 15 = 249 and 972 / 15 = 64 in integer
    // division, so the window is never smaller than 249 by 64.
    setFixedSize(qMax(hint.width(), 3744 / 15), qMax(hint.height(), 972 / 15));
}

void DownloadWindow::watch(Transfer *t)
{
    // Dropping every connection from the previous transfer keeps its late progress or cancel
    // signals from reaching this window.
    if (watched_)
        disconnect(watched_, nullptr, this, nullptr);
    watched_ = t;
    downbar->setValue(0);
    if (!t)
        return;
    connect(t, &Transfer::progress, this, &DownloadWindow::setProgress);
    // A fetch cancelled by Stop or by a newer fetch leaves nothing to watch.
    connect(t, &Transfer::cancelled, this, &QWidget::close);
}

void DownloadWindow::setProgress(qint64 received, qint64 total)
{
    if (total <= 0)
        return;
    // Example: 512 of 2048 bytes gives 25, and 1 of 3 gives 33.33, rounded to 33 in the default
    // round-to-nearest mode.
    const double percent = std::nearbyint(100.0 * static_cast<double>(received) / static_cast<double>(total));
    // The clamp keeps a received count above the total, or below zero, inside the bar's 0..100
    // range.
    downbar->setValue(static_cast<int>(qBound(0.0, percent, 100.0)));
}

void DownloadWindow::closeEvent(QCloseEvent *event)
{
    // The pointer is cleared and the transfer disconnected before abort, so no signal the transfer
    // sends while aborting reaches this closing window.
    if (Transfer *t = watched_.data()) {
        watched_.clear();
        disconnect(t, nullptr, this, nullptr);
        t->abort();
    }
    event->accept();
    emit closing();
}

DownloadWindowHost::~DownloadWindowHost()
{
    // The window has no parent, so the host deletes it itself; the QPointer is null if the window
    // has already been deleted.
    delete window_.data();
}

DownloadWindow *DownloadWindowHost::showFor(Transfer *t)
{
    if (!window_) {
        window_ = new DownloadWindow;
        // Deletion of a closed window waits for the event loop; a fetch started before then
        // gets a fresh window instead of one that is about to go.
        connect(window_, &DownloadWindow::closing, this, [this, w = window_.data()] {
            if (window_ == w)
                window_.clear();
        });
        emit windowCreated(window_);
    }
    window_->watch(t);
    // Only a hidden window is moved, so one already on screen keeps its place; with no primary
    // screen the window opens wherever the system puts it.
    if (!window_->isVisible()) {
        if (QScreen *screen = QGuiApplication::primaryScreen()) {
            QRect frame = window_->frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            window_->move(frame.topLeft());
        }
    }
    window_->show();
    window_->raise();
    return window_;
}

void DownloadWindowHost::close()
{
    if (window_)
        window_->close();
}

} // namespace tarnwell::catalog
