// The baseline of the start-up benchmark: the least a Qt Widgets program shows, with the
// OpenGL share attribute a program that loads a web engine later must set.
#include <QApplication>
#include <QLabel>

int main(int argc, char **argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QLabel label(QStringLiteral("A bare window"));
    label.show();
    return app.exec();
}
