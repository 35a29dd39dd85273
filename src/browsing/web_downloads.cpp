/*
 * Listens to the profile's downloadRequested signal and routes each new request. Torrents,
 * recognised by MIME type or a .torrent suffix, are cancelled in the engine and handed to the
 * openTorrent callback by address and suggested name. Every other file goes to save, which picks a
 * path through chooseSavePath or a save dialog, points the request there, accepts it and shows a
 * self-deleting progress dialog whose Cancel cancels the download. When the request finishes,
 * fileEnded reports the path and whether the download completed.
 */
#include "browsing/web_downloads.h"

#include "common/log.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QProgressDialog>
#include <QStandardPaths>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>

namespace tarnwell::browsing {

WebDownloads::WebDownloads(QWebEngineProfile *profile, OpenTorrent openTorrent, ChooseSavePath chooseSavePath,
                           QObject *parent)
    : QObject(parent), openTorrent_(std::move(openTorrent)), chooseSavePath_(std::move(chooseSavePath))
{
    connect(profile, &QWebEngineProfile::downloadRequested, this, &WebDownloads::requested);
}

bool WebDownloads::isTorrent(const QWebEngineDownloadRequest &download)
{
    return download.mimeType() == QStringLiteral("application/x-bittorrent") ||
           download.suggestedFileName().endsWith(QStringLiteral(".torrent"), Qt::CaseInsensitive);
}

void WebDownloads::requested(QWebEngineDownloadRequest *download)
{
    // Only a request still waiting for an answer is handled; a request in any other state is left
    // alone.
    if (download->state() != QWebEngineDownloadRequest::DownloadRequested)
        return;
    // Without an openTorrent callback, a torrent is offered for saving like any other file.
    if (isTorrent(*download) && openTorrent_) {
        // The web engine's copy is not needed: the torrent fetch stores and hands it off.
        const QUrl url = download->url();
        const QString name = download->suggestedFileName();
        download->cancel();
        qCInfo(lcWeb, "torrent %s from a page", qUtf8Printable(url.toDisplayString()));
        openTorrent_(url, name);
        return;
    }
    save(download);
}

void WebDownloads::save(QWebEngineDownloadRequest *download)
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // Falls back to the home folder when the platform reports no download folder.
    if (folder.isEmpty())
        folder = QDir::homePath();
    const QString proposed = folder + QLatin1Char('/') + download->suggestedFileName();
    const QString path = chooseSavePath_
                             ? chooseSavePath_(proposed)
                             : QFileDialog::getSaveFileName(nullptr, QStringLiteral("Save File"), proposed);
    // An empty answer, whether from the callback or a dismissed dialog, cancels the download.
    if (path.isEmpty()) {
        download->cancel();
        return;
    }
    const QFileInfo target(path);
    download->setDownloadDirectory(target.absolutePath());
    download->setDownloadFileName(target.fileName());

    auto *progress = new QProgressDialog(QStringLiteral("Saving %1...").arg(target.fileName()),
                                         QStringLiteral("Cancel"), 0, 100);
    progress->setObjectName(QStringLiteral("webDownload"));
    progress->setWindowTitle(QStringLiteral("Download"));
    progress->setAttribute(Qt::WA_DeleteOnClose);
    progress->setMinimumDuration(0);
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    // The download can be gone by the time Cancel is pressed; the QPointer turns that case into
    // nothing.
    QPointer<QWebEngineDownloadRequest> guard(download);
    connect(progress, &QProgressDialog::canceled, download, [guard] {
        if (guard)
            guard->cancel();
    });
    const auto update = [progress, download] {
        const qint64 total = download->totalBytes();
        if (total > 0) {
            progress->setMaximum(100);
            // For example, 30000 of 120000 bytes gives 25. The product is a qint64, so large files
            // do not overflow before the division.
            progress->setValue(int(100 * download->receivedBytes() / total));
        } else {
            progress->setMaximum(0); // busy while the size is unknown
        }
    };
    connect(download, &QWebEngineDownloadRequest::receivedBytesChanged, progress, update);
    connect(download, &QWebEngineDownloadRequest::totalBytesChanged, progress, update);
    connect(download, &QWebEngineDownloadRequest::isFinishedChanged, this, [this, download, progress, path] {
        // The signal also fires when the finished state is cleared; only a finished download goes
        // on.
        if (!download->isFinished())
            return;
        const bool saved = download->state() == QWebEngineDownloadRequest::DownloadCompleted;
        if (!saved)
            qCInfo(lcWeb, "download to %s ended: %s", qUtf8Printable(path),
                   qUtf8Printable(download->interruptReasonString()));
        // Closing deletes the dialog, since WA_DeleteOnClose is set. Auto close and auto reset are
        // off, so reaching 100 does not hide or reset it before this point.
        progress->close();
        emit fileEnded(path, saved);
    });
    download->accept();
    progress->show();
}

} // namespace tarnwell::browsing
