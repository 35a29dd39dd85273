// Vururevirever: the torrent maker. With arguments it works for scripts; without, it opens
// its window (Tarnwell's Tools -> Create Torrent starts it that way).
#include "common/installation.h"
#include "common/settings/settings_store.h"
#include "maker/command_line.h"
#include "maker/maker_window.h"

#include <QApplication>
#include <QDir>

using namespace Qt::Literals::StringLiterals;

int main(int argc, char **argv)
{
    if (argc > 1) {
        QCoreApplication app(argc, argv);
        return tarnwell::maker::runCommandLine(QCoreApplication::arguments());
    }
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"Vururevirever"_s);
    tarnwell::settings::SettingsStore store;
    tarnwell::maker::MakerWindow window(tarnwell::Installation::ofTool().repositoryFolder(), store);
    window.show();
    return app.exec();
}
