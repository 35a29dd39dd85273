// An Xvfb display of the test's own, for suites that need a real X server (opening documents,
// driving another program's window). Xvfb picks a free display number itself, so suites that
// run in parallel never race for one.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>

namespace tarnwell::testing {

// What a helper program (xdotool, say) printed; nothing when it failed or ran too long.
inline std::optional<QString> runProgram(const QString &program, const QStringList &args,
                                         int timeoutMs = 15000)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return std::nullopt;
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return std::nullopt;
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

class VirtualDisplay {
  public:
    // False when Xvfb cannot be started or does not name its display within ten seconds.
    bool start(const QString &screen = QStringLiteral("1280x1024x24"))
    {
        xvfb_.start(QStringLiteral("Xvfb"),
                    {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                     QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"), screen});
        if (!xvfb_.waitForStarted(5000))
            return false;
        QElapsedTimer clock;
        clock.start();
        while (!xvfb_.canReadLine() && clock.elapsed() < 10000)
            xvfb_.waitForReadyRead(200);
        const QByteArray number = xvfb_.readLine().trimmed();
        if (number.isEmpty())
            return false;
        name_ = QStringLiteral(":") + QString::fromLatin1(number);
        return true;
    }

    ~VirtualDisplay()
    {
        if (xvfb_.state() == QProcess::NotRunning)
            return;
        xvfb_.terminate();
        if (!xvfb_.waitForFinished(5000))
            xvfb_.kill();
        xvfb_.waitForFinished();
    }

    // ":N", for DISPLAY.
    QString name() const { return name_; }

    // Starts the display and points this process's Qt at it (xcb); call before QApplication.
    bool startForThisProcess()
    {
        if (!start())
            return false;
        qputenv("DISPLAY", name_.toLatin1());
        qputenv("QT_QPA_PLATFORM", "xcb");
        return true;
    }

  private:
    QProcess xvfb_;
    QString name_;
};

} // namespace tarnwell::testing
