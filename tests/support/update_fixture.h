// Helpers for the update tests: signed patches made by the server's own patch tool, and a
// look at a folder that shows hidden leftovers too.
#pragma once

#include <sodium.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace tarnwell::updatetest {

inline QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Every entry of a folder, hidden ones included, sorted.
inline QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

// Runs tarnwell-mkpatch; the empty text on success, else what went wrong.
inline QString makePatch(const QString &version, const QString &keyFile, const QString &out,
                         const QStringList &files)
{
    QProcess p;
    QStringList args{QStringLiteral("--version"), version, QStringLiteral("--key"), keyFile,
                     QStringLiteral("--out"),     out};
    args += files;
    p.start(QStringLiteral(TARNWELL_MKPATCH), args);
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QString::fromLocal8Bit(p.readAllStandardError()) + p.errorString();
    return {};
}

inline QString testSecretKeyFile()
{
    return QStringLiteral(TARNWELL_SOURCE_DIR "/server/test-keys/update-test-key.sec.hex");
}

// A fresh key pair's secret half in the tool's hex form: a signer we do not trust.
inline bool writeOtherSecretKey(const QString &path)
{
    if (sodium_init() < 0)
        return false;
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(pk, sk);
    char hex[2 * crypto_sign_SECRETKEYBYTES + 1];
    sodium_bin2hex(hex, sizeof hex, sk, sizeof sk);
    return writeBytes(path, QByteArray(hex) + '\n');
}

} // namespace tarnwell::updatetest
