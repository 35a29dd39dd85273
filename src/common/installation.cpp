/*
 * Builds every location by appending a fixed relative part to folder_. The constructor keeps
 * folder_ free of a trailing slash, so each part begins with "/" and no doubled slash appears.
 */
#include "common/installation.h"

#include <QCoreApplication>
#include <QDir>

namespace tarnwell {

using namespace Qt::Literals::StringLiterals;

Installation::Installation(QString folder) : folder_(std::move(folder))
{
    // The size test keeps a lone "/" as the root: "/opt/t//" becomes "/opt/t", while "/" stays
    // "/".
    while (folder_.size() > 1 && folder_.endsWith(u'/'))
        folder_.chop(1);
}

Installation Installation::ofProgram()
{
    return Installation(QCoreApplication::applicationDirPath());
}

Installation Installation::ofTool()
{
    // cleanPath folds the "..": a program in "/opt/t/tools" gives the installation "/opt/t".
    return Installation(QDir::cleanPath(QCoreApplication::applicationDirPath() + u"/.."_s));
}

QString Installation::helpPage(const QString &fileName) const
{
    return folder_ + u"/help/"_s + fileName;
}

QUrl Installation::helpPageUrl(const QString &fileName) const
{
    return QUrl::fromLocalFile(helpPage(fileName));
}

QString Installation::webModule() const
{
    return folder_ + u"/lib/tarnwell-web.so"_s;
}

QString Installation::repositoryFolder() const
{
    return folder_ + u"/repository"_s;
}

QString Installation::storedTorrent(const QString &name) const
{
    // storedTorrent("Foo") gives folder + "/repository/Foo.torrent".
    return repositoryFolder() + u'/' + name + u".torrent"_s;
}

QString Installation::toolsFolder() const
{
    return folder_ + u"/tools"_s;
}

QString Installation::patcherProgram() const
{
    return toolsFolder() + u"/engine"_s;
}

QString Installation::torrentMakerProgram() const
{
    return toolsFolder() + u"/Vururevirever"_s;
}

QString Installation::patchFile() const
{
    return toolsFolder() + u"/Tarnwell.upd"_s;
}

QString Installation::patchSignatureFile() const
{
    return patchFile() + u".sig"_s;
}

} // namespace tarnwell
