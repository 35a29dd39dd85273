#include "common/installation.h"
#include "common/settings/settings_store.h"
#include "core/patch_session.h"
#include "ui/association.h"
#include "ui/shell_app.h"

#include <QApplication>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// As root the web engine refuses to start without its sandbox switch, and the first Connect,
// which shows the banner, ended the program with status 1. A user who runs Tarnwell as root (a
// container, a fresh machine) gets the switch set here, before anything loads the web engine,
// with one line that says so.
void turnWebSandboxOffForRoot()
{
    if (::geteuid() != 0)
        return;
    const char *current = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS");
    std::string flags = current ? current : "";
    if (flags.find("--no-sandbox") != std::string::npos || std::getenv("QTWEBENGINE_DISABLE_SANDBOX"))
        return; // the user has decided already
    flags += flags.empty() ? "--no-sandbox" : " --no-sandbox";
    ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.c_str(), 1);
    std::fputs("Tarnwell: running as root, so the web engine's sandbox is turned off "
               "(QTWEBENGINE_CHROMIUM_FLAGS=--no-sandbox); run Tarnwell as a normal user to keep it\n",
               stderr);
}

// With no session bus, Qt's users of D-Bus (the global menu, the accessibility bridge) would
// have libdbus start one through dbus-launch, which costs every start a fork and a wait for a
// bus nobody else shares. Without a bus there is nothing for them to reach: they are told so
// while the application starts. True when the environment was changed for that.
bool noSessionBusAutolaunch()
{
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        return false;
    if (const char *runtime = std::getenv("XDG_RUNTIME_DIR")) {
        struct stat st {};
        if (::stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
            return false; // the bus the desktop runs per user, which libdbus finds by itself
    }
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeMenuBar);
    return true;
}

// An update cut short is finished or undone before anything else. Should that have put a new
// Tarnwell in place of the one running, the new one is started in its place, so the version
// recorded at start is that of the files.
void recoverAndRestartIfReplaced(char **argv)
{
    const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    if (program.isEmpty())
        return;
    tarnwell::settings::SettingsStore store;
    const tarnwell::Installation installation(QFileInfo(program).absolutePath());
    const tarnwell::patch::Recovery recovery = tarnwell::core::recoverInterruptedApply(installation, store);
    const std::string self = program.toStdString();
    const bool replaced = std::any_of(recovery.renamed.begin(), recovery.renamed.end(),
                                      [&](const std::filesystem::path &p) { return p == self; });
    if (replaced) {
        ::execv(self.c_str(), argv);
        std::fprintf(stderr, "Tarnwell: cannot start the updated program: %s\n", std::strerror(errno));
    }
}

} // namespace

int main(int argc, char **argv)
{
    turnWebSandboxOffForRoot();
    recoverAndRestartIfReplaced(argv);
    const bool sessionBusDisabled = noSessionBusAutolaunch();
    // The desktop is asked about ".torrent" while the application connects to the display;
    // start() waits for the answer before anything is shown.
    std::future<bool> associated = std::async(std::launch::async, &tarnwell::ui::torrentTypeHasDefaultApp);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarnwell"));
    // Ties the windows to the installed desktop entry (its icon and name in the task bar).
    QGuiApplication::setDesktopFileName(QStringLiteral("org.tarnwell.Tarnwell"));
    tarnwell::ui::ShellOptions options;
    options.torrentAssociated = [&associated] { return associated.get(); };
    tarnwell::ui::TarnwellApp tarnwell(options);
    if (!tarnwell.start())
        return 0;
    // Qt has asked for its bus by now; the programs Tarnwell starts (the BitTorrent client, the
    // patcher) get the environment the user gave it.
    if (sessionBusDisabled)
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    return app.exec();
}
