// Downloads started inside the web pages. A ".torrent" goes the way of a double-click on a
// catalogue row (fetched, stored in the repository folder, handed to the desktop); any other
// file is offered for saving, with its progress shown until it ends.
#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

class QWebEngineDownloadRequest;
class QWebEngineProfile;

namespace tarnwell::browsing {

class WebDownloads : public QObject {
    Q_OBJECT
  public:
    using OpenTorrent = std::function<void(const QUrl &url, const QString &fileName)>;
    // Where to save a file, given a proposed path; empty: not saved.
    using ChooseSavePath = std::function<QString(const QString &proposed)>;

    // chooseSavePath empty: a save dialog asks the user.
    WebDownloads(QWebEngineProfile *profile, OpenTorrent openTorrent, ChooseSavePath chooseSavePath,
                 QObject *parent = nullptr);

    static bool isTorrent(const QWebEngineDownloadRequest &download);

  signals:
    // A file other than a torrent ended: saved to path, or not (cancelled, failed).
    void fileEnded(const QString &path, bool saved);

  private:
    void requested(QWebEngineDownloadRequest *download);
    void save(QWebEngineDownloadRequest *download);

    OpenTorrent openTorrent_;
    ChooseSavePath chooseSavePath_;
};

} // namespace tarnwell::browsing
