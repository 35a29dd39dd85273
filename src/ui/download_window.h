// `downtor`: the small "Status..." window that shows a byte fetch moving, and the host that
// creates it on first use.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

class QLabel;
class QProgressBar;

namespace tarnwell {
class SecondaryWindows;
}

namespace tarnwell::catalog {

class TorrentFetchController;
class Transfer;

class DownloadWindow : public QWidget {
    Q_OBJECT
  public:
    explicit DownloadWindow(QWidget *parent = nullptr);

    // The bar follows t from 0; closing the window while t runs aborts it.
    void watch(Transfer *t);
    Transfer *watched() const { return watched_.data(); }
    // Whole percent of the bytes received; stays where it is while the total is unknown.
    void setProgress(qint64 received, qint64 total);

    QLabel *picture;
    QLabel *textLabel;
    QProgressBar *progressBar;

  protected:
    void closeEvent(QCloseEvent *event) override;

  private:
    QPointer<Transfer> watched_;
};

// Shows the one `downtor` while the torrent fetch controller fetches: made when first
// shown, deleted when closed, so each use starts from its design state.
class DownloadWindowHost : public QObject {
    Q_OBJECT
  public:
    explicit DownloadWindowHost(SecondaryWindows &windows, QObject *parent = nullptr);
    // Shows the window for every fetch of torrents and closes it when the fetch is over.
    DownloadWindowHost(TorrentFetchController &torrents, SecondaryWindows &windows,
                       QObject *parent = nullptr);

    // Shows the window (not modal, centred on the screen) watching t.
    DownloadWindow *showFor(Transfer *t);
    // Closes the window if it is open; a transfer it still watches is aborted.
    void close();
    DownloadWindow *window() const;

  private:
    SecondaryWindows &windows_;
};

} // namespace tarnwell::catalog
