#include "ui/association.h"
#include "ui/shell_app.h"

#include <QApplication>

#include <future>

int main(int argc, char **argv)
{
    // The web module comes after the application object; its engine shares OpenGL contexts
    // and cannot ask for that any later than here.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The desktop is asked about ".torrent" while the application connects to the display;
    // start() waits for the answer before anything is shown.
    std::future<bool> associated = std::async(std::launch::async, &tarnwell::TorrentTypeHasDefaultApp);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarnwell"));
    // Ties the windows to the installed desktop entry (its icon and name in the task bar).
    QGuiApplication::setDesktopFileName(QStringLiteral("org.tarnwell.Tarnwell"));
    tarnwell::ShellOptions options;
    options.torrentAssociated = [&associated] { return associated.get(); };
    tarnwell::TarnwellApp tarnwell(options);
    if (!tarnwell.start())
        return 0;
    return app.exec();
}
