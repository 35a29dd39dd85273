#pragma once
// What the torrent maker's tests share: content written into a temporary folder, and an
// independent read-back of a made torrent (libtorrent's reader, transmission-show, and every
// piece hashed again here with Qt's SHA-1).

#include <libtorrent/torrent_info.hpp>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

// Test failures print texts readably (QString lives in the global namespace, so here).
inline std::ostream &operator<<(std::ostream &os, const QString &s)
{
    return os << s.toStdString();
}

namespace tarnwell::maker::testing {

// Bytes that differ from piece to piece, the same on every run.
inline QByteArray patternBytes(qint64 size, std::uint32_t seed)
{
    std::mt19937 gen(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char(gen() & 0xff);
    return bytes;
}

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

// A file of this size without writing its blocks: reads give zeros, fast, and no disk is used.
inline void writeSparseFile(const QString &path, qint64 size)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || !f.resize(size))
        throw std::runtime_error("cannot create " + path.toStdString());
}

inline std::shared_ptr<lt::torrent_info> readTorrent(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot open " + path.toStdString());
    const QByteArray bytes = f.readAll();
    return std::make_shared<lt::torrent_info>(lt::span<const char>(bytes.constData(), bytes.size()),
                                              lt::from_span);
}

// Files as the torrent lists them (pad files left out): path below the name -> size.
inline std::map<std::string, std::int64_t> filesOf(const lt::torrent_info &ti)
{
    std::map<std::string, std::int64_t> files;
    const lt::file_storage &fs = ti.files();
    for (const lt::file_index_t i : fs.file_range())
        if (!fs.pad_file_at(i))
            files[fs.file_path(i)] = fs.file_size(i);
    return files;
}

// Hashes the data under contentParent (the folder that holds the torrent's name) piece by piece,
// across file ends as the torrent lays them out, and counts the pieces whose SHA-1 differs from
// the torrent's. Returns -1 when the number of pieces does not match.
inline int mismatchedPieces(const lt::torrent_info &ti, const QString &contentParent)
{
    const lt::file_storage &fs = ti.files();
    const qint64 pieceLength = ti.piece_length();
    QCryptographicHash hash(QCryptographicHash::Sha1);
    qint64 inPiece = 0;
    int piece = 0;
    int mismatches = 0;
    auto finishPiece = [&] {
        const lt::sha1_hash expected = ti.hash_for_piece(lt::piece_index_t(piece));
        const QByteArray want(reinterpret_cast<const char *>(expected.data()), int(expected.size()));
        if (hash.result() != want)
            ++mismatches;
        hash.reset();
        inPiece = 0;
        ++piece;
    };
    auto feed = [&](QByteArray data) {
        qint64 at = 0;
        while (at < data.size()) {
            const qint64 take = std::min(pieceLength - inPiece, qint64(data.size()) - at);
            hash.addData(QByteArrayView(data.constData() + at, take));
            inPiece += take;
            at += take;
            if (inPiece == pieceLength)
                finishPiece();
        }
    };
    for (const lt::file_index_t i : fs.file_range()) {
        if (fs.pad_file_at(i)) {
            feed(QByteArray(fs.file_size(i), '\0'));
            continue;
        }
        QFile f(contentParent + u'/' + QString::fromStdString(fs.file_path(i)));
        if (!f.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot read " + f.fileName().toStdString());
        while (!f.atEnd())
            feed(f.read(1 << 20));
    }
    if (inPiece > 0)
        finishPiece();
    return piece == ti.num_pieces() ? mismatches : -1;
}

struct ProgramRun {
    int exitCode = -1;
    QString out;
    QString err;
};

inline ProgramRun runProgram(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    ProgramRun run;
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        run.err = QStringLiteral("did not finish");
        return run;
    }
    run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(p.readAllStandardError());
    return run;
}

// Every file below folder, relative to it: what a run left behind.
inline QStringList filesBelow(const QString &folder)
{
    QStringList found;
    QDir dir(folder);
    for (const QFileInfo &info :
         dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        found.append(info.fileName());
    return found;
}

} // namespace tarnwell::maker::testing
