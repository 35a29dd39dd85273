// Writing a whole file: a write the disk cannot take leaves the old file, never a short one.
#include "common/files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

using namespace Qt::StringLiterals;

namespace {

// Files of this process can grow to `bytes` at most while it lives, as on a disk that is full.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        ok_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }
    bool ok() const { return ok_; }

  private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
    bool ok_ = false;
};

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class FilesTest : public QObject {
    Q_OBJECT

  private slots:
    void wholeFileOrTheOldOne()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(u"a.torrent"_s);
        QVERIFY(tarnwell::saveTextAsBytes(path, "old"));
        QCOMPARE(readAll(path), QByteArray("old"));

        // Small enough to sit in the file's buffer until it is flushed.
        const QByteArray big(10 * 1024, 'x');
        {
            FileSizeLimit full(4096);
            QVERIFY(full.ok());
            QVERIFY(!tarnwell::saveTextAsBytes(path, big));
        }
        QCOMPARE(readAll(path), QByteArray("old"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"a.torrent"_s});

        QVERIFY(tarnwell::saveTextAsBytes(path, big));
        QCOMPARE(readAll(path), big);
    }
};

QTEST_GUILESS_MAIN(FilesTest)
#include "tst_files.moc"
