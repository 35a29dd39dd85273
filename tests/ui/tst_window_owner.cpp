// Which window owns the secondary windows on a real X server (WM_TRANSIENT_FOR, read with
// xprop): the main window's native window at every moment, also after Qt replaced it to give
// the window an OpenGL surface (what the first web view does; a QOpenGLWidget here), for the
// windows shown before the replacement as for those shown after.

#include "common/clock.h"
#include "own_display_main.h"
#include "ui/download_window.h"
#include "ui/main_window.h"
#include "ui/message_window.h"

#include <QApplication>
#include <QOpenGLWidget>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTest>

using namespace Qt::StringLiterals;
using tarnwell::testing::runProgram;

namespace {

// The owner X records for window, 0 when it records none.
WId ownerOf(const QWidget *window)
{
    const auto out =
        runProgram(u"xprop"_s, {u"-id"_s, QString::number(window->winId()), u"WM_TRANSIENT_FOR"_s});
    if (!out)
        return 0;
    const QRegularExpressionMatch m = QRegularExpression(u"window id # (0x[0-9a-fA-F]+)"_s).match(*out);
    return m.hasMatch() ? m.captured(1).toULongLong(nullptr, 16) : 0;
}

} // namespace

class WindowOwnerTest : public QObject {
    Q_OBJECT

  private slots:
    void ownedByTheCurrentMainWindow()
    {
        tarnwell::ui::MainWindow form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const WId first = form.winId();

        auto *before = new tarnwell::ui::DownloadWindow(&form);
        before->show();
        QVERIFY(QTest::qWaitForWindowExposed(before));
        QTRY_COMPARE(ownerOf(before), first);

        // An OpenGL surface for the window: Qt gives it a new native window.
        form.findChild<QTabWidget *>(u"tabs"_s)->addTab(new QOpenGLWidget, u"GL"_s);
        form.findChild<QTabWidget *>(u"tabs"_s)->setCurrentIndex(5);
        QTRY_VERIFY(form.winId() != first);
        QVERIFY(QTest::qWaitForWindowExposed(&form));

        tarnwell::ManualClock clock;
        auto *after = new tarnwell::ui::MessageWindow(clock, 1000, &form);
        after->show();
        QVERIFY(QTest::qWaitForWindowExposed(after));
        QTRY_COMPARE(ownerOf(after), form.winId());
        QTRY_COMPARE(ownerOf(before), form.winId());
    }
};

int main(int argc, char **argv)
{
    return tarnwell::testing::runOnOwnDisplay<WindowOwnerTest>(argc, argv);
}

#include "tst_window_owner.moc"
