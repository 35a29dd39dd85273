// engine: applies the signed patch that Tarnwell downloaded into its tools folder.
#include "common/installation.h"
#include "common/settings/settings_store.h"
#include "core/patch_session.h"
#include "engine/patcher_window.h"

#include <tarnwell_config.h>

#include <QApplication>

using namespace Qt::Literals::StringLiterals;

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"engine"_s);

    tarnwell::settings::SettingsStore store;
    // The session gets the compiled-in update key, so only a patch signed for it can be prepared.
    tarnwell::core::PatchSession session(tarnwell::Installation::ofTool(), store,
                                         tarnwell::config::UpdatePublicKeyHex);
    tarnwell::engine::PatcherWindow window(session);
    // When load returns false, it has already shown the ending box, so the program exits with 0
    // and never enters the event loop.
    if (!window.load())
        return 0;
    window.show();
    return app.exec();
}
