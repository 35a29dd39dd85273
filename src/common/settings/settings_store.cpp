#include "common/settings/settings_store.h"

#include "common/settings/settings_format.h"

#include "common/log.h"

#include "tarnwell_config.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tarnwell::settings {

namespace {

using settings::Document;
using namespace Qt::Literals::StringLiterals;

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

QString systemReason()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// The lock of the settings file: flock() on "<file>.lock". The system drops it when its holder
// ends, however it ends, so a lock file left behind (empty after a kill, or naming a process
// that is gone) never holds up a write: only a live holder does.
class FileLock {
  public:
    FileLock() = default;
    // The file goes before the lock: whoever waits on it finds it gone once it has the lock,
    // and takes a new one.
    ~FileLock()
    {
        if (fd_ >= 0) {
            ::unlink(name_.constData());
            ::close(fd_);
        }
    }
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

    // Takes the lock, trying until `deadline`; an empty text once it is held, else why not.
    QString take(const QString &path, const QDeadlineTimer &deadline)
    {
        const QByteArray name = QFile::encodeName(path);
        for (;;) {
            const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            if (fd < 0)
                return u"cannot open "_s + path + u": "_s + systemReason();
            while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
                const int err = errno;
                if ((err != EWOULDBLOCK && err != EINTR) || deadline.hasExpired()) {
                    const QString why = err == EWOULDBLOCK ? u"another program holds "_s + path
                                                           : u"cannot lock "_s + path + u": "_s +
                                                                 QString::fromLocal8Bit(std::strerror(err));
                    ::close(fd);
                    return why;
                }
                // Writes are short: poll briefly rather than sleep whole seconds.
                QThread::msleep(5);
            }
            // A program that removes a lock file it takes for stale may have taken the name from
            // this one meanwhile: a lock on a file no longer there guards nothing.
            struct stat held {
            }, named{};
            if (::fstat(fd, &held) == 0 && ::stat(name.constData(), &named) == 0 &&
                held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
                fd_ = fd;
                name_ = name;
                return {};
            }
            ::close(fd);
        }
    }

  private:
    int fd_ = -1;
    QByteArray name_;
};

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

bool SettingsStore::regWriteString(const QString &keyPath, const QString &valueName, const QString &text)
{
    const auto failed = [&](const QString &why) {
        writeError_ = why;
        qCWarning(lcSettings, "%s\\%s not written: %s", qUtf8Printable(keyPath), qUtf8Printable(valueName),
                  qUtf8Printable(why));
        return false;
    };
    const QFileInfo info(path_);
    if (!QDir().mkpath(info.absolutePath()))
        return failed(u"cannot make "_s + info.absolutePath());

    // Tarnwell and engine may write at the same moment: read, change and replace the file
    // under one lock so neither loses the other's value.
    FileLock lock;
    const QString notLocked = lock.take(path_ + u".lock"_s, QDeadlineTimer(lockBlocked_ ? 0 : kLockWaitMs));
    lockBlocked_ = !notLocked.isEmpty();
    if (!notLocked.isEmpty())
        return failed(notLocked);

    Document doc;
    if (loadDocument(path_, doc) == Load::Unreadable) {
        // Never replaced by a file that would lack what this one holds.
        return failed(u"cannot read "_s + path_);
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
        const QString why = u"cannot write "_s + path_ + u": "_s + out.errorString();
        out.cancelWriting();
        return failed(why);
    }
    writeError_.clear();
    return true;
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
