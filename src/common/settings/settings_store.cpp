#include "common/settings/settings_store.h"

#include "common/settings/settings_format.h"

#include "common/log.h"

#include "tarnwell_config.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThread>

namespace tarnwell::settings {

namespace {

using settings::Document;

// Missing: no file (reads give empty texts, a write makes it). Unreadable: it is there but this
// user may not read it, or something other than a file sits at the path: it is left alone.
enum class Load { Missing, Ok, Unreadable };

Load loadDocument(const QString &path, Document &doc)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return Load::Missing;
    if (!info.isFile())
        return Load::Unreadable;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Load::Unreadable;
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return Load::Unreadable;
    doc = settings::parse(bytes);
    return Load::Ok;
}

// How long a write waits for the lock. A write holds it for one read and one small write of the
// file, milliseconds even with its flush on a slow disk, so a lock not free after half a second
// is held by a process that hangs (or a lock file left by another machine): waiting longer only
// keeps the window from coming up. Once a wait has run out, later writes of the same store only
// try once, so Tarnwell's three writes at start cost one bound, not three.
constexpr int kLockWaitMs = 500;

} // namespace

SettingsStore::SettingsStore() : path_(defaultFilePath()) {}

SettingsStore::SettingsStore(QString filePath) : path_(std::move(filePath)) {}

QString SettingsStore::defaultFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Tarnwell/settings.conf");
}

QString SettingsStore::regReadString(const QString &keyPath, const QString &valueName) const
{
    Document doc;
    if (loadDocument(path_, doc) != Load::Ok)
        return {};
    const settings::Value *v = doc.find(keyPath, valueName);
    if (!v)
        return {};
    const qsizetype nul = v->text.indexOf(QChar(u'\0'));
    return nul < 0 ? v->text : v->text.first(nul);
}

void SettingsStore::regWriteString(const QString &keyPath, const QString &valueName, const QString &text)
{
    const QFileInfo info(path_);
    if (!QDir().mkpath(info.absolutePath())) {
        qCWarning(lcSettings, "cannot make %s: %s\\%s not written", qUtf8Printable(info.absolutePath()),
                  qUtf8Printable(keyPath), qUtf8Printable(valueName));
        return;
    }

    // Tarnwell and engine may write at the same moment: read, change and replace the file
    // under one lock so neither loses the other's value.
    QLockFile lock(path_ + QStringLiteral(".lock"));
    lock.setStaleLockTime(30000);
    // QLockFile's own waiting backs off to whole seconds; writes are short, so poll briefly.
    QDeadlineTimer deadline(lockBlocked_ ? 0 : kLockWaitMs);
    while (!lock.tryLock(0)) {
        if (lock.error() != QLockFile::LockFailedError || deadline.hasExpired()) {
            lockBlocked_ = lock.error() == QLockFile::LockFailedError;
            qCWarning(lcSettings, "cannot lock %s: %s\\%s not written", qUtf8Printable(path_),
                      qUtf8Printable(keyPath), qUtf8Printable(valueName));
            return;
        }
        QThread::msleep(5);
    }
    lockBlocked_ = false;

    Document doc;
    if (loadDocument(path_, doc) == Load::Unreadable) {
        // Never replaced by a file that would lack what this one holds.
        qCWarning(lcSettings, "cannot read %s; %s\\%s not written", qUtf8Printable(path_),
                  qUtf8Printable(keyPath), qUtf8Printable(valueName));
        return;
    }
    if (const qsizetype kept = doc.keptLines())
        qCWarning(lcSettings, "%s has %lld line(s) that cannot be read; kept as they are",
                  qUtf8Printable(path_), static_cast<long long>(kept));
    doc.set(keyPath, valueName, text);

    QSaveFile out(path_);
    const QByteArray bytes = settings::serialize(doc);
    // A short write (a full disk) must not replace the file with a truncated one. write() only
    // fills Qt's buffer, and commit() goes ahead when the flush of that buffer failed (Qt 6.4),
    // so the flush is checked on its own.
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.flush() ||
        !out.commit()) {
        qCWarning(lcSettings, "cannot write %s: %s", qUtf8Printable(path_),
                  qUtf8Printable(out.errorString()));
        out.cancelWriting();
    }
}

QString appVersion()
{
    return QString::number(config::VersionMajor) + u'.' + QString::number(config::VersionMinor);
}

QString newInstallId()
{
    static constexpr QStringView kAlphabet =
        u"0123456789ABCDEFGHILMNOPQRSTUVZYWKJXabcdefghilmnopqrstuvzywkjx";
    static_assert(kAlphabet.size() == 62);
    QString id;
    id.reserve(40);
    QRandomGenerator *random = QRandomGenerator::system();
    for (int i = 0; i < 40; ++i)
        id += kAlphabet[random->bounded(62)];
    return id;
}

StartupIdentity readStartupIdentity(const SettingsStore &store)
{
    QString id = store.regReadString(QString::fromLatin1(kIdKey), QStringLiteral("String"));
    if (!id.isEmpty())
        return {id, false};
    return {newInstallId(), true};
}

void recordStartup(SettingsStore &store, const QString &appVersion, const QString &programFolder,
                   const StartupIdentity &identity)
{
    store.regWriteString(QString::fromLatin1(kVerKey), QStringLiteral("string"), appVersion);
    store.regWriteString(QString::fromLatin1(kPathKey), QStringLiteral("string"), programFolder);
    if (identity.isNew)
        store.regWriteString(QString::fromLatin1(kIdKey), QStringLiteral("String"), identity.installId);
}

} // namespace tarnwell::settings
