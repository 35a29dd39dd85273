#include "ui/shell_app.h"

#include <QApplication>

int main(int argc, char **argv)
{
    // The web module comes after the application object; its engine shares OpenGL contexts
    // and cannot ask for that any later than here.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarnwell"));
    // Ties the windows to the installed desktop entry (its icon and name in the task bar).
    QGuiApplication::setDesktopFileName(QStringLiteral("org.tarnwell.Tarnwell"));
    tarnwell::TarnwellApp tarnwell;
    if (!tarnwell.start())
        return 0;
    return app.exec();
}
