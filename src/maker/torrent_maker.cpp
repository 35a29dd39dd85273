#include "maker/torrent_maker.h"

#include <libtorrent/bencode.hpp>
#include <libtorrent/create_torrent.hpp>
#include <libtorrent/error_code.hpp>
#include <libtorrent/file_storage.hpp>
#include <libtorrent/magnet_uri.hpp>
#include <libtorrent/posix_disk_io.hpp>
#include <libtorrent/settings_pack.hpp>
#include <libtorrent/torrent_info.hpp>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace tarnwell::maker {
namespace {

MakeResult failure(MakeError error, const QString &message)
{
    MakeResult r;
    r.error = error;
    r.message = message;
    return r;
}

QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

std::string toLocal(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

QString fromLocal(const std::string &path)
{
    return QFile::decodeName(QByteArray::fromStdString(path));
}

bool isTrackerAddress(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme();
    if (scheme == u"udp"_s)
        return url.port() > 0;
    return scheme == u"http"_s || scheme == u"https"_s;
}

bool isWebSeedAddress(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty() &&
           (url.scheme() == u"http"_s || url.scheme() == u"https"_s);
}

// What a file looked like when it was listed; compared again after hashing.
struct FileStamp {
    QString path;
    qint64 size = 0;
    timespec mtime{};
};

bool stampOf(const QString &path, FileStamp &stamp)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    stamp.path = path;
    stamp.size = st.st_size;
    stamp.mtime = st.st_mtim;
    return true;
}

// Thrown from libtorrent's progress callback: the only way to stop set_piece_hashes early. It
// unwinds through the io_context, and libtorrent stops its disk threads on the way out.
struct HashingCancelled {};

QString hex(const char *data, int size)
{
    return QString::fromLatin1(QByteArray(data, size).toHex());
}

} // namespace

QList<QStringList> parseTrackerTiers(const QString &text)
{
    QList<QStringList> tiers;
    QStringList tier;
    for (const QString &raw : text.split(u'\n')) {
        const QString line = raw.trimmed();
        if (line.isEmpty()) {
            if (!tier.isEmpty())
                tiers.append(tier);
            tier.clear();
            continue;
        }
        tier.append(line);
    }
    if (!tier.isEmpty())
        tiers.append(tier);
    return tiers;
}

QStringList parseLines(const QString &text)
{
    QStringList lines;
    for (const QString &raw : text.split(u'\n')) {
        const QString line = raw.trimmed();
        if (!line.isEmpty())
            lines.append(line);
    }
    return lines;
}

bool isValidPieceSize(qint64 bytes)
{
    return bytes >= 16 * 1024 && bytes <= 64 * 1024 * 1024 && (bytes & (bytes - 1)) == 0;
}

QString defaultOutputPath(const QString &folder, const QString &sourcePath)
{
    const QString name = QFileInfo(QDir::cleanPath(sourcePath)).fileName();
    return QDir::cleanPath(folder + u'/' + (name.isEmpty() ? u"torrent"_s : name) + u".torrent"_s);
}

MakeResult validateOptions(const MakerOptions &options)
{
    for (const QStringList &tier : options.trackerTiers)
        for (const QString &tracker : tier)
            if (!isTrackerAddress(tracker))
                return failure(
                    MakeError::InvalidTracker,
                    u"\"%1\" is not a tracker address (http://, https:// or udp://host:port/...)"_s.arg(
                        tracker));
    for (const QString &seed : options.webSeeds)
        if (!isWebSeedAddress(seed))
            return failure(MakeError::InvalidWebSeed,
                           u"\"%1\" is not a web seed address (http:// or https://)"_s.arg(seed));
    if (options.pieceSize != 0 && !isValidPieceSize(options.pieceSize))
        return failure(
            MakeError::InvalidPieceSize,
            u"The piece size %1 is not a power of two from 16 KiB to 64 MiB"_s.arg(options.pieceSize));

    if (options.outputPath.trimmed().isEmpty())
        return failure(MakeError::InvalidOutput, u"Choose where to save the torrent"_s);
    const QFileInfo output(options.outputPath);
    if (output.isDir())
        return failure(MakeError::InvalidOutput,
                       u"%1 is a folder, not a file name"_s.arg(native(output.filePath())));
    const QString folder = output.absolutePath();
    if (!QFileInfo(folder).isDir())
        return failure(MakeError::InvalidOutput, u"The folder %1 does not exist"_s.arg(native(folder)));
    // access() rather than permission bits: it also sees read-only mounts, and root.
    if (::access(QFile::encodeName(folder).constData(), W_OK) != 0) {
        const int error = errno;
        return failure(
            MakeError::WriteFailed,
            u"Cannot save in %1: %2"_s.arg(native(folder), QString::fromLocal8Bit(std::strerror(error))));
    }
    return {};
}

MakeResult makeTorrent(const MakerOptions &options,
                       const std::function<void(const MakeProgress &)> &onProgress,
                       const std::atomic_bool *cancel)
{
    if (options.sourcePath.trimmed().isEmpty())
        return failure(MakeError::MissingSource, u"Choose a file or a folder to share"_s);
    MakeResult checked = validateOptions(options);
    if (!checked.ok())
        return checked;

    const QString source = QDir::cleanPath(QFileInfo(options.sourcePath).absoluteFilePath());
    const QFileInfo sourceInfo(source);
    if (!sourceInfo.exists())
        return failure(MakeError::MissingSource, u"%1 does not exist"_s.arg(native(source)));
    if (!sourceInfo.isFile() && !sourceInfo.isDir())
        return failure(MakeError::UnreadableSource,
                       u"%1 is neither a file nor a folder"_s.arg(native(source)));
    if (sourceInfo.isDir() && ::access(QFile::encodeName(source).constData(), R_OK | X_OK) != 0) {
        const int error = errno;
        return failure(
            MakeError::UnreadableSource,
            u"Cannot read %1: %2"_s.arg(native(source), QString::fromLocal8Bit(std::strerror(error))));
    }

    // Links inside the folder are followed only to files that are themselves inside it; links to
    // folders are never followed, so the walk cannot loop.
    const QString canonicalRoot = sourceInfo.canonicalFilePath();
    const std::string sourceLocal = toLocal(source);
    // libtorrent skips a folder it cannot list without a word; that would leave files out.
    QString unlistable;
    auto keep = [&](const std::string &full) {
        if (full == sourceLocal)
            return true;
        const QFileInfo entry(fromLocal(full));
        if (entry.isSymLink()) {
            if (entry.isDir())
                return false;
            const QString target = entry.canonicalFilePath();
            if (target.isEmpty() || !target.startsWith(canonicalRoot + u'/'))
                return false;
        }
        if (entry.isDir() && unlistable.isEmpty() && ::access(full.c_str(), R_OK | X_OK) != 0)
            unlistable = u"Cannot read %1: %2"_s.arg(native(entry.filePath()),
                                                     QString::fromLocal8Bit(std::strerror(errno)));
        return entry.isDir() || entry.isFile();
    };
    lt::file_storage listed;
    lt::add_files(listed, sourceLocal, keep, {});
    if (!unlistable.isEmpty())
        return failure(MakeError::UnreadableSource, unlistable);

    // A stable order, whatever order the folder was read in.
    std::vector<lt::file_index_t> order;
    for (const lt::file_index_t i : listed.file_range())
        order.push_back(i);
    std::sort(order.begin(), order.end(), [&](lt::file_index_t a, lt::file_index_t b) {
        return listed.file_path(a) < listed.file_path(b);
    });
    lt::file_storage files;
    const QString parent = sourceInfo.absolutePath();
    std::vector<FileStamp> stamps;
    for (const lt::file_index_t i : order) {
        files.add_file(listed.file_path(i), listed.file_size(i), listed.file_flags(i), listed.mtime(i));
        const QString path = parent + u'/' + fromLocal(listed.file_path(i));
        QFile probe(path);
        FileStamp stamp;
        if (!probe.open(QIODevice::ReadOnly) || !stampOf(path, stamp))
            return failure(MakeError::UnreadableSource,
                           u"Cannot read %1: %2"_s.arg(native(path), probe.errorString()));
        stamps.push_back(stamp);
    }
    if (files.num_files() == 0 || files.total_size() == 0)
        return failure(MakeError::EmptySource,
                       sourceInfo.isDir() ? u"The folder %1 holds no files with content"_s.arg(native(source))
                                          : u"The file %1 is empty"_s.arg(native(source)));

    const lt::create_flags_t flags =
        options.format == TorrentFormat::V1 ? lt::create_torrent::v1_only : lt::create_flags_t{};
    std::unique_ptr<lt::create_torrent> torrent;
    try {
        torrent = std::make_unique<lt::create_torrent>(files, options.pieceSize, flags);
    } catch (const std::exception &e) {
        return failure(MakeError::InvalidPieceSize,
                       u"Cannot use that piece size: %1"_s.arg(QString::fromStdString(e.what())));
    }
    lt::create_torrent &ct = *torrent;
    ct.set_creator("Tarnwell Vururevirever");
    if (!options.comment.isEmpty())
        ct.set_comment(options.comment.toStdString().c_str());
    ct.set_priv(options.isPrivate);
    for (int tier = 0; tier < options.trackerTiers.size(); ++tier)
        for (const QString &tracker : options.trackerTiers.at(tier))
            ct.add_tracker(tracker.toStdString(), tier);
    for (const QString &seed : options.webSeeds)
        ct.add_url_seed(seed.toStdString());

    MakeProgress progress;
    progress.totalBytes = files.total_size();
    progress.pieceCount = ct.num_pieces();
    const qint64 pieceLength = ct.piece_length();
    QElapsedTimer clock;
    clock.start();
    qint64 lastReport = -1;
    auto onPiece = [&](lt::piece_index_t) {
        if (cancel && cancel->load())
            throw HashingCancelled{};
        ++progress.piecesDone;
        progress.bytesDone = std::min(progress.totalBytes, progress.piecesDone * pieceLength);
        const qint64 now = clock.elapsed();
        if (progress.piecesDone != progress.pieceCount && lastReport >= 0 && now - lastReport < 100)
            return;
        lastReport = now;
        if (now >= 200) {
            progress.bytesPerSecond = double(progress.bytesDone) * 1000.0 / double(now);
            progress.msecondsLeft = qint64(double(progress.totalBytes - progress.bytesDone) * 1000.0 /
                                           std::max(1.0, progress.bytesPerSecond));
        }
        if (onProgress)
            onProgress(progress);
    };

    // Plain reads rather than memory maps: a file cut short under a map would kill the process
    // with SIGBUS, where a read just fails.
    lt::settings_pack settings;
    const int threads = std::max(1, QThread::idealThreadCount());
    settings.set_int(lt::settings_pack::hashing_threads, threads);
    settings.set_int(lt::settings_pack::aio_threads, threads);
    lt::error_code ec;
    bool cancelled = false;
    try {
        lt::set_piece_hashes(ct, toLocal(parent), settings, lt::posix_disk_io_constructor, onPiece, ec);
    } catch (const HashingCancelled &) {
        cancelled = true;
    } catch (const std::exception &e) {
        return failure(MakeError::ReadFailed,
                       u"Could not read the content: %1"_s.arg(QString::fromStdString(e.what())));
    }
    if (cancelled || (cancel && cancel->load()))
        return failure(MakeError::Cancelled, u"Cancelled; nothing was saved"_s);

    for (const FileStamp &before : stamps) {
        FileStamp after;
        if (!stampOf(before.path, after))
            return failure(
                MakeError::ChangedWhileHashing,
                u"%1 disappeared while it was hashed; nothing was saved"_s.arg(native(before.path)));
        if (after.size != before.size)
            return failure(
                MakeError::ChangedWhileHashing,
                u"%1 changed size while it was hashed (%2 bytes, now %3); nothing was saved"_s.arg(
                    native(before.path), QString::number(before.size), QString::number(after.size)));
        if (after.mtime.tv_sec != before.mtime.tv_sec || after.mtime.tv_nsec != before.mtime.tv_nsec)
            return failure(
                MakeError::ChangedWhileHashing,
                u"%1 was modified while it was hashed; nothing was saved"_s.arg(native(before.path)));
    }
    if (ec)
        return failure(MakeError::ReadFailed,
                       u"Could not read the content: %1"_s.arg(QString::fromLocal8Bit(ec.message().c_str())));

    std::vector<char> encoded;
    MakeResult result;
    try {
        lt::bencode(std::back_inserter(encoded), ct.generate());
        const lt::torrent_info info(encoded, lt::from_span);
        const lt::info_hash_t hashes = info.info_hashes();
        if (hashes.has_v1())
            result.infoHash = hex(hashes.v1.data(), int(hashes.v1.size()));
        if (hashes.has_v2())
            result.infoHashV2 = hex(hashes.v2.data(), int(hashes.v2.size()));
        result.magnetLink = QString::fromStdString(lt::make_magnet_uri(info));
        result.name = QString::fromStdString(info.name());
        result.fileCount = info.num_files();
        result.pieceCount = info.num_pieces();
        result.pieceSize = info.piece_length();
        result.totalBytes = info.total_size();
    } catch (const std::exception &e) {
        return failure(MakeError::ReadFailed,
                       u"Could not build the torrent: %1"_s.arg(QString::fromStdString(e.what())));
    }

    QSaveFile out(options.outputPath);
    if (!out.open(QIODevice::WriteOnly))
        return failure(MakeError::WriteFailed,
                       u"Cannot save %1: %2"_s.arg(native(options.outputPath), out.errorString()));
    // QSaveFile reports a failed write as "Unknown error"; the system's reason is in errno.
    errno = 0;
    if (out.write(encoded.data(), qint64(encoded.size())) != qint64(encoded.size()) || !out.flush()) {
        const int error = errno;
        const QString reason = error != 0 ? QString::fromLocal8Bit(std::strerror(error)) : out.errorString();
        out.cancelWriting();
        return failure(MakeError::WriteFailed,
                       u"Cannot save %1: %2"_s.arg(native(options.outputPath), reason));
    }
    if (!out.commit())
        return failure(MakeError::WriteFailed,
                       u"Cannot save %1: %2"_s.arg(native(options.outputPath), out.errorString()));
    result.outputPath = QFileInfo(options.outputPath).absoluteFilePath();
    return result;
}

TorrentMaker::TorrentMaker(QObject *parent) : QObject(parent) {}

TorrentMaker::~TorrentMaker()
{
    if (thread_) {
        cancel_->store(true);
        thread_->wait();
        delete thread_;
    }
}

bool TorrentMaker::start(const MakerOptions &options)
{
    if (thread_)
        return false;
    cancel_ = std::make_shared<std::atomic_bool>(false);
    const std::shared_ptr<std::atomic_bool> flag = cancel_;
    thread_ = QThread::create([this, options, flag] {
        const MakeResult result = makeTorrent(
            options, [this](const MakeProgress &p) { emit progressChanged(p); }, flag.get());
        QMetaObject::invokeMethod(
            this,
            [this, result] {
                thread_->wait();
                delete thread_;
                thread_ = nullptr;
                emit finished(result);
            },
            Qt::QueuedConnection);
    });
    thread_->start();
    return true;
}

void TorrentMaker::cancel()
{
    if (cancel_)
        cancel_->store(true);
}

} // namespace tarnwell::maker
