#include "common/files.h"

#include "common/log.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace tarnwell {

std::filesystem::path localPath(const QString &path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

bool syncFile(QFileDevice &file)
{
    return file.flush() && ::fsync(file.handle()) == 0;
}

bool renameOver(const QString &from, const QString &to)
{
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

bool saveTextAsBytes(const QString &path, const QByteArray &bytes)
{
    // A rename would replace a read-only file as easily as any other, so honour the mark here.
    const QFileInfo existing(path);
    if (existing.exists() && !(existing.permissions() & QFileDevice::WriteOwner)) {
        qCWarning(lcFiles, "not replacing read-only %s", qUtf8Printable(path));
        return false;
    }

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qCWarning(lcFiles, "cannot write %s: %s", qUtf8Printable(path), qUtf8Printable(file.errorString()));
        return false;
    }
    // The flush must succeed on its own: Qt 6.4's commit() does not report a failed one, and
    // would put a short file in place.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        qCWarning(lcFiles, "cannot write %s: %s", qUtf8Printable(path), qUtf8Printable(file.errorString()));
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        qCWarning(lcFiles, "cannot store %s: %s", qUtf8Printable(path), qUtf8Printable(file.errorString()));
        return false;
    }
    return true;
}

} // namespace tarnwell
