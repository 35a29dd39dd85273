#pragma once
// The torrent maker without its window: options in, a .torrent file out. This layer checks the
// input, lists the content, hashes it on every core, reports progress, cancels and writes the
// result whole or not at all; libtorrent lays out and encodes the torrent. Qt Core only, so the
// command line and the tests use it directly.

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

namespace tarnwell::maker {

enum class TorrentFormat { V1, Hybrid };

struct MakerOptions {
    QString sourcePath; // a file or a folder
    QString outputPath; // the .torrent to write
    QList<QStringList> trackerTiers;
    QStringList webSeeds;
    QString comment;
    bool isPrivate = false;
    int pieceSize = 0; // bytes; 0 chooses from the content size
    TorrentFormat format = TorrentFormat::V1;
    bool replaceExisting = false; // false: a file already at outputPath is an error
};

enum class MakeError {
    None,
    MissingSource,
    UnreadableSource,
    EmptySource,
    InvalidTracker,
    InvalidWebSeed,
    InvalidPieceSize,
    InvalidOutput,
    OutputExists,
    NameNotUtf8,
    ChangedWhileHashing,
    ReadFailed,
    WriteFailed,
    Cancelled,
};

// Something below the shared folder that the torrent leaves out, and why.
struct SkippedEntry {
    QString path; // as the torrent would name it: the shared folder's name first
    QString reason;

    bool operator==(const SkippedEntry &) const = default;
};

struct MakeResult {
    MakeError error = MakeError::None;
    QString message; // for the user; empty on success
    QString outputPath;
    QString name;
    QString infoHash;   // v1 info-hash, hex
    QString infoHashV2; // hybrid torrents only, hex
    QString magnetLink;
    qint64 totalBytes = 0;
    int fileCount = 0;
    int pieceCount = 0;
    int pieceSize = 0;
    QList<SkippedEntry> skipped; // links and special files, by path

    bool ok() const { return error == MakeError::None; }
};

enum class MakePhase { Listing, Hashing };

struct MakeProgress {
    MakePhase phase = MakePhase::Listing;
    int filesListed = 0; // the files found so far; final once hashing starts
    qint64 bytesListed = 0;
    qint64 bytesDone = 0;
    qint64 totalBytes = 0;
    int piecesDone = 0;
    int pieceCount = 0;
    double bytesPerSecond = 0; // 0 until it can be measured
    qint64 msecondsLeft = -1;  // -1 until it can be estimated
};

// Tracker text as typed: one address per line, a blank line starts the next tier.
QList<QStringList> parseTrackerTiers(const QString &text);
// One address per line; blank lines are ignored.
QStringList parseLines(const QString &text);

// Checks what can be checked before any file is read: the addresses, the piece size and the
// output path. The content itself is checked by makeTorrent.
MakeResult validateOptions(const MakerOptions &options);

// Piece sizes a user may choose: powers of two from 16 KiB to 64 MiB.
bool isValidPieceSize(qint64 bytes);

// "<folder>/<name>.torrent" for a source, the name being the file's or the folder's.
QString defaultOutputPath(const QString &folder, const QString &sourcePath);

// Makes the torrent; the pieces are hashed on every core, the rest happens on the calling
// thread. onProgress is called on that thread, at most about ten times a second, once when the
// listing is complete (before anything is hashed) and once at the end of hashing. A set cancel
// flag stops the run within a few pieces. A file whose size or modification time differs at the
// end of hashing from when it was listed fails the run. Nothing is written unless every step
// succeeded.
MakeResult makeTorrent(const MakerOptions &options,
                       const std::function<void(const MakeProgress &)> &onProgress,
                       const std::atomic_bool *cancel);

// Runs makeTorrent on a worker thread. Signals arrive on the thread that owns this object.
class TorrentMaker : public QObject {
    Q_OBJECT
  public:
    explicit TorrentMaker(QObject *parent = nullptr);
    ~TorrentMaker() override; // cancels and waits for the worker

    // False when a run is already going.
    bool start(const MakerOptions &options);
    void cancel();
    bool isRunning() const { return thread_ != nullptr; }

  signals:
    void progressChanged(const tarnwell::maker::MakeProgress &progress);
    // Ends every started run exactly once, cancelled runs too.
    void finished(const tarnwell::maker::MakeResult &result);

  private:
    QThread *thread_ = nullptr;
    std::shared_ptr<std::atomic_bool> cancel_;
};

} // namespace tarnwell::maker

Q_DECLARE_METATYPE(tarnwell::maker::MakeProgress)
Q_DECLARE_METATYPE(tarnwell::maker::MakeResult)
