// The installation folder: the only place that knows where Tarnwell keeps its pages, the
// stored torrents, its tools and a downloaded patch.
#pragma once

#include <QString>
#include <QUrl>

namespace tarnwell {

class Installation {
  public:
    // folder: where Tarnwell itself lies; a trailing "/" is dropped.
    explicit Installation(QString folder);
    // The installation of the running Tarnwell.
    static Installation ofProgram();
    // The installation whose tools folder holds the running program (the patcher).
    static Installation ofTool();

    const QString &folder() const { return folder_; }

    // A local help page ("web.htm", "null.htm").
    QString helpPage(const QString &fileName) const;
    QUrl helpPageUrl(const QString &fileName) const;

    // The module of the web pages, loaded on first need.
    QString webModule() const;

    QString repositoryFolder() const;
    // Where the torrent of display name `name` is stored.
    QString storedTorrent(const QString &name) const;

    QString toolsFolder() const;
    QString patcherProgram() const;
    QString torrentMakerProgram() const;
    // The downloaded patch and its detached signature, always under these names.
    QString patchFile() const;
    QString patchSignatureFile() const;

    friend bool operator==(const Installation &, const Installation &) = default;

  private:
    QString folder_;
};

} // namespace tarnwell
