#include "ui/shell_app.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarnwell"));
    tarnwell::TarnwellApp tarnwell;
    if (!tarnwell.start())
        return 0;
    return app.exec();
}
