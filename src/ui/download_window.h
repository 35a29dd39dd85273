// `downtor`: the small "Status..." window that shows a byte fetch moving, and the host that
// creates it on first use.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

class QLabel;
class QProgressBar;

namespace tarnwell::core {
class TorrentFetchController;
class Transfer;
} // namespace tarnwell::core

namespace tarnwell::ui {

class SecondaryWindows;

using core::TorrentFetchController;
using core::Transfer;

class DownloadWindow : public QWidget {
    Q_OBJECT
  public:
    explicit DownloadWindow(QWidget *parent = nullptr);

    // The bar follows t from 0; closing the window while t runs aborts it.
    void watch(Transfer *t);
    Transfer *watched() const;
    // Whole percent of the bytes received; stays where it is while the total is unknown.
    void setProgress(qint64 received, qint64 total);

    // Which torrent runs and how many wait after it.
    void setQueue(const QString &current, int waiting);

  signals:
    // The user closes the window while its fetch runs; the fetch is aborted next.
    void abortRequested();

  protected:
    void closeEvent(QCloseEvent *event) override;

  private:
    QLabel *queue_;
    QProgressBar *progressBar_;
    QPointer<Transfer> watched_;
};

// Shows the one `downtor` while the torrent fetch controller fetches: made when first
// shown, deleted when closed, so each use starts from its design state.
class DownloadWindowHost : public QObject {
    Q_OBJECT
  public:
    // owner: the window `downtor` stays above and opens over; null for the screen's centre.
    explicit DownloadWindowHost(SecondaryWindows &windows, QWidget *owner = nullptr,
                                QObject *parent = nullptr);
    // Shows the window for every fetch of torrents and closes it when nothing is left to fetch;
    // closing it cancels the fetch and everything waiting.
    DownloadWindowHost(TorrentFetchController &torrents, SecondaryWindows &windows, QWidget *owner = nullptr,
                       QObject *parent = nullptr);

    // Shows the window (not modal, centred over its owner) watching t.
    DownloadWindow *showFor(Transfer *t);
    // Closes the window if it is open; a transfer it still watches is aborted.
    void close();
    DownloadWindow *window() const;

  private:
    void showQueue();

    SecondaryWindows &windows_;
    QPointer<QWidget> owner_;
    TorrentFetchController *torrents_ = nullptr;
};

} // namespace tarnwell::ui
