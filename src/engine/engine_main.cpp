// engine: applies the signed patch that Tarnwell downloaded into its tools folder.
#include "engine/patcher_window.h"
#include "shell/settings/settings_store.h"

#include <tarnwell_config.h>

#include <QApplication>

using namespace Qt::Literals::StringLiterals;

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"engine"_s);

    tarnwell::SettingsStore store;
    tarnwell::PatcherWindow window(QCoreApplication::applicationDirPath(), store,
                                   tarnwell::config::UpdatePublicKeyHex);
    if (!window.Load())
        return 0;
    window.show();
    return app.exec();
}
