/*
 * Turns a file or folder into a saved .torrent and runs that work off the GUI thread. makeTorrent
 * checks the options and walks the content with ContentLister. It then adds the listed files to a
 * file_storage in path order, sets trackers, web seeds and flags on a create_torrent, hashes it
 * with hashPieces, and checks that every file still has the size and time it was listed with.
 * Finally it bencodes the torrent, reads it back for its info hashes and magnet link, and writes
 * it through QSaveFile. Any step that fails returns a MakeResult with an error kind and a message,
 * and nothing is saved. TorrentMaker runs one makeTorrent at a time on a QThread, shares a cancel
 * flag with it, and reports progress and the result by signals.
 */
#include "maker/torrent_maker.h"

#include "maker/piece_hasher.h"

#include <libtorrent/bencode.hpp>
#include <libtorrent/create_torrent.hpp>
#include <libtorrent/file_storage.hpp>
#include <libtorrent/magnet_uri.hpp>
#include <libtorrent/torrent_info.hpp>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QThread>
#include <QUrl>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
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

// Paths go to the system calls in the local file name encoding and come back through the same
// encoding, so the names the lister reads round-trip to the same bytes.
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

// Length of the valid UTF-8 sequence at text[at], 0 when there is none: a stray continuation
// byte, a sequence cut short, an overlong form, a surrogate or a code point past U+10FFFF.
std::size_t utf8SequenceAt(const std::string &text, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    char32_t code = 0;
    if ((lead & 0xe0) == 0xc0) {
        length = 2;
        code = lead & 0x1f;
    } else if ((lead & 0xf0) == 0xe0) {
        length = 3;
        code = lead & 0x0f;
    } else if ((lead & 0xf8) == 0xf0) {
        length = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    // A lead byte whose sequence would run past the end of the string counts as cut short.
    if (at + length > text.size())
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xc0) != 0x80)
            return 0;
        code = (code << 6) | (byte(at + i) & 0x3f);
    }
    // kLeast is indexed by length. C0 80 decodes to 0, which is below 0x80, so that overlong form
    // is refused; ED A0 80 decodes to 0xD800 and is refused as a surrogate.
    static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kLeast[length] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
        return 0;
    return length;
}

bool isUtf8(const std::string &text)
{
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = utf8SequenceAt(text, at);
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

// A name that is not UTF-8 as a user can read it back: the bytes that are not UTF-8 as \xHH.
QString shownName(const std::string &text)
{
    QString shown;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = utf8SequenceAt(text, at);
        if (length == 0) {
            // Only bytes from 0x80 up can fail, since ASCII always decodes, so the hex always has
            // two digits.
            shown += u"\\x"_s + QString::number(static_cast<unsigned char>(text[at]), 16).toUpper();
            ++at;
        } else {
            shown += QString::fromUtf8(text.data() + at, qsizetype(length));
            at += length;
        }
    }
    return shown;
}

QString notUtf8Message(const QStringList &names)
{
    constexpr int kShown = 10;
    // At most ten names are listed: thirteen show ten, followed by "and 3 more".
    QString list = names.mid(0, kShown).join(u", "_s);
    if (names.size() > kShown)
        list += u" and %1 more"_s.arg(names.size() - kShown);
    return u"A torrent names its files in UTF-8, and %1 %2 not: %3. Rename %4 and try again; nothing was saved"_s
        .arg(names.size() == 1 ? u"this name"_s : u"these names"_s, names.size() == 1 ? u"is"_s : u"are"_s,
             list, names.size() == 1 ? u"it"_s : u"them"_s);
}

bool outputExists(const QString &path)
{
    const QFileInfo info(path);
    // isSymLink also catches a link to nothing, which exists() reports as absent, so a dangling
    // link at the output path still counts as taken.
    return info.exists() || info.isSymLink();
}

QString outputExistsMessage(const QString &path)
{
    return u"%1 already exists; nothing was replaced"_s.arg(native(path));
}

// A file to go into the torrent, as it was when it was listed.
struct ListedFile {
    std::string path; // below the parent of the shared file or folder, its name first
    qint64 size = 0;
    timespec mtime{};
    bool executable = false;
};

// Walks the shared file or folder with lstat. Links are followed only to files that are
// themselves inside the shared folder; links to folders are never followed, so the walk
// cannot loop. What is left out is said: links and special files in `skipped`, names that are
// not UTF-8 in `notUtf8`, and the first folder or file that cannot be read in `error`.
class ContentLister {
  public:
    ContentLister(std::string parent, std::string canonicalRoot, std::function<void(qint64)> onFile)
        : parent_(std::move(parent)), root_(std::move(canonicalRoot)), onFile_(std::move(onFile))
    {
    }

    void visit(const std::string &path)
    {
        // After the first error every further visit returns at once, so error names the first
        // entry that could not be read.
        if (!error.isEmpty())
            return;
        const std::string full = parent_ + '/' + path;
        const std::string::size_type slash = path.rfind('/');
        // Only the last part of the path is checked, because the parent folders were checked when
        // they were visited.
        if (!isUtf8(path.substr(slash == std::string::npos ? 0 : slash + 1))) {
            notUtf8.append(shownName(path));
            return;
        }
        struct stat st {};
        // The shared file or folder itself may be a link; what it points at is shared.
        const bool isTop = path.find('/') == std::string::npos;
        if ((isTop ? ::stat(full.c_str(), &st) : ::lstat(full.c_str(), &st)) != 0) {
            fail(path, errno);
            return;
        }
        if (S_ISDIR(st.st_mode)) {
            visitFolder(path, full);
        } else if (S_ISREG(st.st_mode)) {
            addFile(path, full);
        } else if (S_ISLNK(st.st_mode)) {
            visitLink(path, full);
        } else {
            skip(path, S_ISFIFO(st.st_mode)   ? u"a named pipe"_s
                       : S_ISSOCK(st.st_mode) ? u"a socket"_s
                                              : u"a device"_s);
        }
    }

    std::vector<ListedFile> files;
    QList<SkippedEntry> skipped;
    QStringList notUtf8;
    QString error;

  private:
    void visitFolder(const std::string &path, const std::string &full)
    {
        DIR *dir = ::opendir(full.c_str());
        if (!dir) {
            fail(path, errno);
            return;
        }
        std::vector<std::string> names;
        // errno is cleared first because readdir returns null both at the end of the folder and on
        // an error; only errno tells the two apart.
        errno = 0;
        while (const dirent *entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        const int readError = errno;
        ::closedir(dir);
        if (readError != 0) {
            fail(path, readError);
            return;
        }
        // The folder is closed before descending into it, so the recursion holds at most one open
        // folder at a time.
        for (const std::string &name : names)
            visit(path + '/' + name);
    }

    void visitLink(const std::string &path, const std::string &full)
    {
        struct stat target {};
        // The checks run in this order, so a link to nothing or to a folder is named as such
        // before its target's place is checked.
        if (::stat(full.c_str(), &target) != 0) {
            skip(path, u"a link to nothing"_s);
            return;
        }
        if (S_ISDIR(target.st_mode)) {
            skip(path, u"a link to a folder"_s);
            return;
        }
        char *resolved = ::realpath(full.c_str(), nullptr);
        const std::string canonical = resolved ? resolved : "";
        std::free(resolved);
        // The comparison uses the root plus a slash, so a target in /a/bc is not taken as inside
        // /a/b. A realpath failure gives an empty string, which is skipped as outside.
        if (canonical.compare(0, root_.size() + 1, root_ + '/') != 0) {
            skip(path, u"a link to outside the shared folder"_s);
            return;
        }
        if (!S_ISREG(target.st_mode)) {
            skip(path, u"a link to a special file"_s);
            return;
        }
        addFile(path, full);
    }

    void addFile(const std::string &path, const std::string &full)
    {
        // Opened, not only looked at: a file that cannot be read is named now, not after
        // hours of hashing. Its size and time are taken from the same open file.
        const int fd = ::open(full.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0) {
            fail(path, errno);
            if (fd >= 0)
                ::close(fd);
            return;
        }
        ::close(fd);
        if (!S_ISREG(st.st_mode)) {
            skip(path, u"a special file"_s);
            return;
        }
        // st_mtim keeps the nanoseconds, so the check after hashing can see a change made within
        // the same second.
        files.push_back({path, st.st_size, st.st_mtim, (st.st_mode & S_IXUSR) != 0});
        onFile_(st.st_size);
    }

    void skip(const std::string &path, const QString &reason) { skipped.append({fromLocal(path), reason}); }

    void fail(const std::string &path, int errorNumber)
    {
        // This overwrites error, but visit returns at once once error is set, so only the first
        // failure is ever recorded.
        error = u"Cannot read %1: %2"_s.arg(native(fromLocal(parent_ + '/' + path)),
                                            QString::fromLocal8Bit(std::strerror(errorNumber)));
    }

    std::string parent_;
    std::string root_;
    std::function<void(qint64)> onFile_;
};

QString hex(const char *data, int size)
{
    return QString::fromLatin1(QByteArray(data, size).toHex());
}

} // namespace

QList<QStringList> parseTrackerTiers(const QString &text)
{
    QList<QStringList> tiers;
    QStringList tier;
    // Blank lines end a tier, and repeated blank lines add no empty tier: the lines a, b, blank,
    // blank, c give two tiers, [a, b] and [c].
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
    // bytes & (bytes - 1) clears the lowest set bit, so it is zero only for a power of two: 49152
    // (48 KiB) fails and 65536 passes.
    return bytes >= 16 * 1024 && bytes <= 64 * 1024 * 1024 && (bytes & (bytes - 1)) == 0;
}

QString defaultOutputPath(const QString &folder, const QString &sourcePath)
{
    // cleanPath drops a trailing slash first, so /data/show/ gives show.torrent; a source with no
    // name, such as /, gives torrent.torrent.
    const QString name = QFileInfo(QDir::cleanPath(sourcePath)).fileName();
    return QDir::cleanPath(folder + u'/' + (name.isEmpty() ? u"torrent"_s : name) + u".torrent"_s);
}

MakeResult validateOptions(const MakerOptions &options)
{
    // Returns the first problem found, checking trackers, then web seeds, then piece size, then
    // the output. A piece size of 0 skips the piece size check.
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
    // absolutePath is the folder that would hold the file, with a relative name resolved against
    // the current folder.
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
    if (!options.replaceExisting && outputExists(options.outputPath))
        return failure(MakeError::OutputExists, outputExistsMessage(options.outputPath));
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

    // The source is made absolute and cleaned, so its parent and its name are well defined even
    // for a relative path or one ending in a slash.
    const QString source = QDir::cleanPath(QFileInfo(options.sourcePath).absoluteFilePath());
    const QFileInfo sourceInfo(source);
    if (!sourceInfo.exists())
        return failure(MakeError::MissingSource, u"%1 does not exist"_s.arg(native(source)));
    if (!sourceInfo.isFile() && !sourceInfo.isDir())
        return failure(MakeError::UnreadableSource,
                       u"%1 is neither a file nor a folder"_s.arg(native(source)));

    MakeProgress progress;
    QElapsedTimer clock;
    clock.start();
    qint64 lastReport = 0;
    // At most ten reports a second; `last` forces one.
    auto report = [&](bool last) {
        const qint64 now = clock.elapsed();
        if (!onProgress || (!last && now - lastReport < 100))
            return;
        lastReport = now;
        onProgress(progress);
    };

    const QString parent = sourceInfo.absolutePath();
    // The lister gets the canonical path so that links can be checked against the real folder,
    // while the listed paths keep the names as given.
    ContentLister lister(toLocal(parent), toLocal(sourceInfo.canonicalFilePath()), [&](qint64 bytes) {
        ++progress.filesListed;
        progress.bytesListed += bytes;
        report(false);
    });
    lister.visit(toLocal(sourceInfo.fileName()));
    if (!lister.error.isEmpty())
        return failure(MakeError::UnreadableSource, lister.error);
    // Sorted so the message names the same files in the same order on every run.
    lister.notUtf8.sort();
    if (!lister.notUtf8.isEmpty())
        return failure(MakeError::NameNotUtf8, notUtf8Message(lister.notUtf8));
    std::vector<ListedFile> &listed = lister.files;
    std::sort(lister.skipped.begin(), lister.skipped.end(),
              [](const SkippedEntry &a, const SkippedEntry &b) { return a.path < b.path; });
    // A folder holding only zero-byte files is refused as well as an empty folder, since there
    // would be nothing to hash.
    if (listed.empty() || progress.bytesListed == 0)
        return failure(MakeError::EmptySource,
                       sourceInfo.isDir() ? u"The folder %1 holds no files with content"_s.arg(native(source))
                                          : u"The file %1 is empty"_s.arg(native(source)));
    report(true);
    // Cancel is checked between listing and hashing; hashPieces takes the same flag as its stop
    // flag.
    if (cancel && cancel->load())
        return failure(MakeError::Cancelled, u"Cancelled; nothing was saved"_s);

    // A stable order, whatever order the folders were read in.
    std::sort(listed.begin(), listed.end(),
              [](const ListedFile &a, const ListedFile &b) { return a.path < b.path; });
    lt::file_storage files;
    for (const ListedFile &f : listed)
        files.add_file(f.path, f.size, f.executable ? lt::file_storage::flag_executable : lt::file_flags_t{},
                       f.mtime.tv_sec);

    // Any format other than V1 gets the default flags, which make a torrent with both v1 and v2
    // hashes.
    const lt::create_flags_t flags =
        options.format == TorrentFormat::V1 ? lt::create_torrent::v1_only : lt::create_flags_t{};
    std::unique_ptr<lt::create_torrent> torrent;
    try {
        // create_torrent throws on a piece size it cannot use, and that is reported as a piece
        // size error.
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
    // A tier's position in the list is its tier number, so the first block of lines becomes tier
    // 0.
    for (int tier = 0; tier < options.trackerTiers.size(); ++tier)
        for (const QString &tracker : options.trackerTiers.at(tier))
            ct.add_tracker(tracker.toStdString(), tier);
    for (const QString &seed : options.webSeeds)
        ct.add_url_seed(seed.toStdString());

    progress.phase = MakePhase::Hashing;
    progress.totalBytes = ct.files().total_size();
    progress.pieceCount = ct.num_pieces();
    const qint64 pieceLength = ct.piece_length();
    const qint64 hashStart = clock.elapsed();
    auto onPieces = [&](int done) {
        progress.piecesDone = done;
        // Progress is counted in pieces, so bytesDone is capped at the real total: 10 pieces of 1
        // MiB with 9.5 MiB of content report 9.5 MiB, not 10.
        progress.bytesDone = std::min(progress.totalBytes, done * pieceLength);
        const qint64 spent = clock.elapsed() - hashStart;
        // The rate and the time left wait for 200 ms of hashing, so the first estimates rest on
        // more than a few pieces.
        if (spent >= 200 && progress.bytesDone > 0) {
            progress.bytesPerSecond = double(progress.bytesDone) * 1000.0 / double(spent);
            progress.msecondsLeft =
                qint64(double(progress.totalBytes - progress.bytesDone) * 1000.0 / progress.bytesPerSecond);
        }
        // The report on the last piece is forced through the 100 ms limit, so a finished run
        // always shows its final count.
        report(done == progress.pieceCount);
    };
    const HashOutcome hashed =
        hashPieces(ct, toLocal(parent), std::max(1, QThread::idealThreadCount()), onPieces, cancel);
    if (cancel && cancel->load())
        return failure(MakeError::Cancelled, u"Cancelled; nothing was saved"_s);

    // Sizes and times as they were listed: the torrent holds those sizes, so any change since,
    // even one made before hashing began, leaves it describing content that is no longer there.
    for (const ListedFile &before : listed) {
        const QString path = parent + u'/' + fromLocal(before.path);
        struct stat now {};
        if (::stat((toLocal(parent) + '/' + before.path).c_str(), &now) != 0)
            return failure(
                MakeError::ChangedWhileHashing,
                u"%1 disappeared while the torrent was made; nothing was saved"_s.arg(native(path)));
        if (now.st_size != before.size)
            return failure(
                MakeError::ChangedWhileHashing,
                u"%1 changed size while the torrent was made (%2 bytes, now %3); nothing was saved"_s.arg(
                    native(path), QString::number(before.size), QString::number(now.st_size)));
        if (now.st_mtim.tv_sec != before.mtime.tv_sec || now.st_mtim.tv_nsec != before.mtime.tv_nsec)
            return failure(
                MakeError::ChangedWhileHashing,
                u"%1 was modified while the torrent was made; nothing was saved"_s.arg(native(path)));
    }
    // Changes are checked before read failures, so a file that shrank is reported with both of its
    // sizes wherever the size check catches it.
    if (hashed.kind != HashOutcome::Kind::Done) {
        const QString path = parent + u'/' + QString::fromStdString(ct.files().file_path(hashed.file));
        if (hashed.kind == HashOutcome::Kind::CutShort)
            return failure(
                MakeError::ChangedWhileHashing,
                u"%1 changed size while the torrent was made; nothing was saved"_s.arg(native(path)));
        return failure(MakeError::ReadFailed,
                       u"Could not read %1: %2"_s.arg(native(path),
                                                      QString::fromLocal8Bit(std::strerror(hashed.error))));
    }

    std::vector<char> encoded;
    MakeResult result;
    try {
        // The torrent is bencoded once and read back, so the info hashes and magnet link come from
        // the exact bytes that are saved.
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

    // Asked once before the listing; asked again now, as the file may have come since.
    if (!options.replaceExisting && outputExists(options.outputPath))
        return failure(MakeError::OutputExists, outputExistsMessage(options.outputPath));
    // QSaveFile writes to a temporary file and replaces the output only on commit, so a failed or
    // cancelled write leaves any older file in place.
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
    result.skipped = lister.skipped;
    return result;
}

TorrentMaker::TorrentMaker(QObject *parent) : QObject(parent) {}

// The worker is told to stop and is waited for before the object goes, since it emits through
// this. A queued finish call still pending has this object as its context, so Qt drops it along
// with the object.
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
    // Only one run at a time: start returns false while a worker exists, which lasts until the
    // queued finish has run.
    if (thread_)
        return false;
    // Each run gets a new flag. The worker holds its own shared_ptr copy, so the flag lives as
    // long as the worker does.
    cancel_ = std::make_shared<std::atomic_bool>(false);
    const std::shared_ptr<std::atomic_bool> flag = cancel_;
    thread_ = QThread::create([this, options, flag] {
        const MakeResult result = makeTorrent(
            options, [this](const MakeProgress &p) { emit progressChanged(p); }, flag.get());
        QMetaObject::invokeMethod(
            this,
            [this, result] {
                // Runs on this object's thread after the worker's function has returned. wait lets
                // the QThread finish before it is deleted, and thread_ is cleared before finished
                // is emitted, so a slot can start the next run.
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
    // Before the first start there is no flag and nothing happens; after a run it sets that run's
    // spent flag, which the next start replaces.
    if (cancel_)
        cancel_->store(true);
}

} // namespace tarnwell::maker
