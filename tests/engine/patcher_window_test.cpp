// The engine window driven as the user would: real settings file, real patch files in a
// scratch installation, real message boxes closed by a timer once they are on screen.
#include "patcher_window_test.h"

#include "common/installation.h"
#include "common/settings/settings_store.h"
#include "core/patch_session.h"
#include "engine/patcher_window.h"

#include "scratch_installation.h"

#include <QApplication>
#include <QLabel>
#include <QLockFile>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <optional>

using namespace Qt::Literals::StringLiterals;
using namespace tarnwell::patch::testing;
using tarnwell::core::PatchSession;
using tarnwell::engine::PatcherWindow;
using tarnwell::settings::SettingsStore;

namespace {

// What one message box showed, recorded before it is answered, so a test can check its title,
// text, icon and informative text afterwards.
struct Shown {
    QString title;
    QString text;
    QMessageBox::Icon icon;
    QString why; // the informative text below it
};

// Answers every message box with OK as soon as it is the active modal window, noting what it said.
class MessageCatcher : public QObject {
  public:
    // The timer polls instead of waiting for a signal. A modal box shown with exec spins a nested
    // event loop, and this 10 ms timer keeps firing inside it, so the box is answered while the
    // code under test is still blocked on it.
    MessageCatcher()
    {
        connect(&timer_, &QTimer::timeout, this, [this] {
            // A modal widget that is not a QMessageBox, or no modal widget at all, is left alone
            // until the next tick.
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                shown.append({box->windowTitle(), box->text(), box->icon(), box->informativeText()});
                // The record is appended before the click, so it is kept even though the click
                // closes the box and returns control to whatever showed it.
                box->button(QMessageBox::Ok)->click();
            }
        });
        timer_.start(10);
    }
    QList<Shown> shown;

  private:
    QTimer timer_;
};

// The version key as a QString, used to read the recorded version back through the store.
const QString kVer = QString::fromLatin1(tarnwell::settings::kVerKey);
const QString kPath = QString::fromLatin1(tarnwell::settings::kPathKey);

} // namespace

std::unique_ptr<PatcherWindow> PatcherWindowTest::window()
{
    // The session uses the test public key, so patches that publish signs with Signature::Good
    // load, as appliesThePatchThroughNext shows.
    auto *session = new PatchSession(tarnwell::Installation(q(inst())), store(), testPublicKeyHex());
    auto window = std::make_unique<PatcherWindow>(*session);
    // With the window as parent, Qt deletes the session together with the window, so the returned
    // unique_ptr is the only owner a test manages.
    session->setParent(window.get()); // lives as long as the window that shows it
    return window;
}

// Presses Next (by mouse or keyboard) and waits for the window to end.
void PatcherWindowTest::nextAndWait(PatcherWindow &w, bool keyboard)
{
    // A failing QVERIFY here returns from this helper only; the calling test records the failure
    // but goes on to its own checks.
    w.show();
    // Input is sent only once the window is exposed, so the click or key press reaches the button.
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto *next = w.findChild<QPushButton *>(u"Command1"_s);
    QVERIFY(next);
    if (keyboard)
        QTest::keyClick(next, Qt::Key_Return);
    else
        QTest::mouseClick(next, Qt::LeftButton);
    // Next is disabled by the press itself; this is checked while the window is still shown and
    // the apply may still be running.
    QVERIFY(!next->isEnabled());
    // The macro keeps processing events for up to 10 seconds, which lets the apply finish and the
    // catcher answer the closing message; the window hiding marks the end.
    QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), 10000);
}

void PatcherWindowTest::appliesThePatchThroughNext()
{
    install_->installed(u"1.0"_s);
    // Each entry gives a folder, a file name, a size text (left empty) and the content. The
    // asserts at the end show the bare name landing in the installation root, the backslash-rooted
    // one in tools, and the full Windows path in inst/help.
    install_->publish(patchBytes("1.3", {{"Tarnwell", "Tarnwell", "", "new program"},
                                         {"\\tools", "engine", "", "new engine"},
                                         {"C:\\Tarnwell\\help", "web.htm", "", "new help"}}));
    // The catcher exists before load because load can show a box of its own, which would otherwise
    // wait with nobody to answer it.
    MessageCatcher catcher;
    auto w = window();
    QVERIFY(w->load());
    // A load that accepts the patch shows nothing; the only message comes after Next.
    QVERIFY(catcher.shown.isEmpty());

    QCOMPARE(w->windowTitle(), u"Tarnwell Patcher"_s);
    // The labels and button are looked up by their object names as they stand, so renaming them in
    // the window breaks these checks.
    QCOMPARE(w->findChild<QLabel *>(u"titolo"_s)->text(), u"Upgrade to version 1.3"_s);
    QCOMPARE(
        w->findChild<QLabel *>(u"Label1"_s)->text(),
        u"This program update Tarnwell\r\nto version 1.3, some program critical BUGS were deleted\r\n\r\n"_s);
    QCOMPARE(w->findChild<QLabel *>(u"Label2"_s)->text(), u"Click Next to continue..."_s);
    QCOMPARE(w->findChild<QPushButton *>(u"Command1"_s)->text(), u"Next ->"_s);
    QVERIFY(!w->findChild<QLabel *>(u"Image1"_s)->pixmap().isNull());
    const Qt::WindowFlags flags = w->windowFlags();
    QVERIFY(
        !(flags & (Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));

    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    // close() returns false when the close event is ignored; the window stays visible while it
    // waits for Next.
    QVERIFY(!w->close()); // the close box does nothing while waiting for Next
    QVERIFY(w->isVisible());
    // Equal minimum and maximum sizes mean the window cannot be resized.
    QCOMPARE(w->minimumSize(), w->maximumSize());

    nextAndWait(*w);
    QCOMPARE(catcher.shown.size(), 1);
    QCOMPARE(catcher.shown[0].title, PatcherWindow::programTitle());
    QCOMPARE(catcher.shown[0].text, u"Update succesfull..."_s);
    QCOMPARE(catcher.shown[0].icon, QMessageBox::NoIcon);

    QCOMPARE(readFile(inst() / "Tarnwell"), std::string("new program"));
    QCOMPARE(readFile(tools() / "engine"), std::string("new engine"));
    QCOMPARE(readFile(inst() / "help" / "web.htm"), std::string("new help"));
    // The replaced program keeps its executable mode 0755.
    QVERIFY(fs::status(inst() / "Tarnwell").permissions() == fs::perms(0755));
    QCOMPARE(store().regReadString(kVer, u"String"_s), u"1.3"_s);
    // After a successful apply, neither the patch nor its signature is left.
    QVERIFY(!fs::exists(patch()));
    QVERIFY(!fs::exists(sig()));
}

void PatcherWindowTest::loadEndsWithAMessage_data()
{
    // One row per way the load can stop before the window is shown; signature travels as an int
    // and is cast back to Signature in the test.
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("withPath");
    QTest::addColumn<bool>("withPatch");
    QTest::addColumn<int>("signature");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");

    // Each row starts from this well-formed patch and the passing setup, and changes one column.
    const auto good = QByteArray::fromStdString(patchBytes("1.3", {{"\\tools", "x.txt", "", "ok"}}));
    const int ok = int(Signature::Good);
    // An empty version and an empty folder both read as no installation. Every problem with the
    // patch file or its signature reads the same, as Patch not found.
    QTest::newRow("ver empty") << QString() << true << true << ok << good << u"Tarnwell not found..."_s;
    QTest::newRow("path empty") << u"1.0"_s << false << true << ok << good << u"Tarnwell not found..."_s;
    QTest::newRow("no patch") << u"1.0"_s << true << false << ok << good << u"Patch not found..."_s;
    QTest::newRow("no signature") << u"1.0"_s << true << true << int(Signature::Missing) << good
                                  << u"Patch not found..."_s;
    QTest::newRow("signed with another key")
        << u"1.0"_s << true << true << int(Signature::OtherKey) << good << u"Patch not found..."_s;
    // The size text 2k is not a number, so the patch is refused even though its signature is good.
    QTest::newRow("size text no number")
        << u"1.0"_s << true << true << ok
        << QByteArray::fromStdString(patchBytes("1.3", {{"\\tools", "x.txt", "2k", "ok"}}))
        << u"Patch not found..."_s;
    // Only the first 12 bytes are kept, which cuts the patch off inside its header.
    QTest::newRow("header cut short")
        << u"1.0"_s << true << true << ok << good.left(12) << u"Patch not found..."_s;
}

// Every way the load can end: one stop-icon message, nothing changed, the patch kept.
void PatcherWindowTest::loadEndsWithAMessage()
{
    QFETCH(QString, version);
    QFETCH(bool, withPath);
    QFETCH(bool, withPatch);
    QFETCH(int, signature);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);

    // withPath false records an empty folder value, not a missing key.
    install_->installed(version, withPath);
    if (withPatch)
        install_->publish(bytes.toStdString(), Signature(signature));
    const auto before = snapshot(inst());

    MessageCatcher catcher;
    auto w = window();
    QVERIFY(!w->load());
    QVERIFY(!w->isVisible());
    QCOMPARE(catcher.shown.size(), 1);
    QCOMPARE(catcher.shown[0].text, text);
    QCOMPARE(catcher.shown[0].icon, QMessageBox::Critical);
    QCOMPARE(catcher.shown[0].title, PatcherWindow::programTitle());
    QCOMPARE(store().regReadString(kVer, u"String"_s), version);
    // The patch and signature live in tools, inside this snapshot, so an unchanged snapshot also
    // shows they were kept.
    QVERIFY(snapshot(inst()) == before);
}

void PatcherWindowTest::alreadyPatchedDeletesThePatch()
{
    install_->installed(u"1.3"_s);
    // Only the version is read for this answer: a broken rest does not matter.
    std::string bytes = patchBytes("1.3", {{"\\tools", "x.txt", "", "ok"}});
    bytes[4] = 9;
    install_->publish(bytes);
    {
        // The first catcher and window live in this block, so they are gone before the second
        // load, whose catcher records only its own message.
        MessageCatcher catcher;
        auto w = window();
        QVERIFY(!w->load());
        QCOMPARE(catcher.shown.size(), 1);
        QCOMPARE(catcher.shown[0].text, u"Tarnwell is already patched to ver 1.3"_s);
        QCOMPARE(catcher.shown[0].icon, QMessageBox::NoIcon);
    }
    QVERIFY(!fs::exists(patch()));
    QVERIFY(!fs::exists(sig()));
    QVERIFY(!fs::exists(tools() / "x.txt"));

    MessageCatcher catcher;
    auto again = window();
    // A second start finds no patch, which shows the deletion really happened.
    QVERIFY(!again->load());
    QCOMPARE(catcher.shown.size(), 1);
    QCOMPARE(catcher.shown[0].text, u"Patch not found..."_s);
}

void PatcherWindowTest::olderPatchIsRefusedAndRemoved()
{
    install_->installed(u"1.1"_s);
    install_->publish(patchBytes("1.0", {{"\\tools", "x.txt", "", "ok"}}));
    MessageCatcher catcher;
    auto w = window();
    QVERIFY(!w->load());
    QCOMPARE(catcher.shown.size(), 1);
    QCOMPARE(
        catcher.shown[0].text,
        u"Tarnwell is already at ver 1.1, newer than ver 1.0 of the patch: patch not applied and removed..."_s);
    QCOMPARE(catcher.shown[0].icon, QMessageBox::Critical);
    QVERIFY(!fs::exists(patch()));
    QVERIFY(!fs::exists(sig()));
    QVERIFY(!fs::exists(tools() / "x.txt"));
    QCOMPARE(store().regReadString(kVer, u"String"_s), u"1.1"_s);
}

// engine started after an apply that was cut short in its renames finishes it and says so.
void PatcherWindowTest::interruptedApplyIsFinishedAtStart()
{
    install_->installed(u"1.0"_s);
    install_->publish(
        patchBytes("1.3", {{"\\tools", "x.txt", "", "ok"}, {"\\tools", "y.txt", "", "ok too"}}));
    // killApplyAt stops an apply of this patch in its commit phase. The two checks that follow
    // show x.txt already in place and y.txt not yet.
    QVERIFY(killApplyAt(patch(), inst(), tarnwell::patch::journalPathIn(tools()),
                        tarnwell::patch::ApplyPhase::Commit, 1));
    QVERIFY(fs::exists(tools() / "x.txt"));
    QVERIFY(!fs::exists(tools() / "y.txt"));

    MessageCatcher catcher;
    auto w = window();
    // load completes the apply itself and returns false, so the window never waits for Next.
    QVERIFY(!w->load());
    QCOMPARE(catcher.shown.size(), 1);
    QCOMPARE(catcher.shown[0].text, u"Update to ver 1.3 was interrupted and is now completed..."_s);
    QCOMPARE(catcher.shown[0].icon, QMessageBox::NoIcon);
    QCOMPARE(readFile(tools() / "y.txt"), std::string("ok too"));
    QCOMPARE(store().regReadString(kVer, u"String"_s), u"1.3"_s);
    QVERIFY(!fs::exists(patch()));
    QVERIFY(!fs::exists(sig()));
    QVERIFY(!fs::exists(tarnwell::patch::journalPathIn(tools())));
}

// A patch that cannot be applied ends the load with a message that says why, and is removed.
void PatcherWindowTest::patchThatCannotBeAppliedIsRefusedAtLoad()
{
    // inst/linked points at a folder beside the installation, so the second entry would write
    // outside it.
    const fs::path outside = inst() / ".." / "outside";
    fs::create_directories(outside);
    fs::create_directory_symlink(outside, inst() / "linked");
    install_->installed(u"1.0"_s);
    install_->publish(
        patchBytes("1.3", {{"Tarnwell", "Tarnwell", "", "new program"}, {"\\linked", "x", "", "data"}}));

    MessageCatcher catcher;
    auto w = window();
    QVERIFY(!w->load());
    QVERIFY(!w->isVisible());
    QCOMPARE(catcher.shown.size(), 1);
    // Entries are counted from 1, and the message names the link and its target with the
    // installation path filled in.
    QCOMPARE(catcher.shown[0].text,
             u"The patch to ver 1.3 cannot be applied (entry 2: folder \"%1/linked\" is a "
             u"link to \"%1/../outside\", out of the installation): patch not applied "
             u"and removed..."_s.arg(q(inst())));
    QCOMPARE(catcher.shown[0].icon, QMessageBox::Critical);
    // The first entry, valid on its own, was not written either: the whole patch is refused before
    // any file changes.
    QCOMPARE(readFile(inst() / "Tarnwell"), std::string("old program"));
    QCOMPARE(store().regReadString(kVer, u"String"_s), u"1.0"_s);
    QVERIFY(!fs::exists(patch()));
    QVERIFY(!fs::exists(sig()));
    QVERIFY(fs::is_empty(outside));
}

// The user pressed Next: a version the settings store cannot take is said, with why, and
// the files are put back.
void PatcherWindowTest::versionThatCannotBeRecordedIsSaid()
{
    install_->installed(u"1.0"_s);
    install_->publish(patchBytes("1.3", {{"Tarnwell", "Tarnwell", "", "new program"}}));
    const auto before = snapshot(inst());
    // The lock file next to the settings file; the expected informative text names this same path.
    const QString lockFile = q(install_->settingsFile()) + u".lock"_s;
    QLockFile holder(lockFile); // another program that holds the store and hangs
    // tryLock(0) returns at once, and the lock is held before the window exists.
    QVERIFY(holder.tryLock(0));

    MessageCatcher catcher;
    auto w = window();
    // load still succeeds while the store is locked; the failure comes only when the new version
    // is recorded after Next.
    QVERIFY(w->load());
    nextAndWait(*w);
    QCOMPARE(catcher.shown.size(), 1);
    QCOMPARE(catcher.shown[0].text, u"Patch not applied, Tarnwell unchanged..."_s);
    QCOMPARE(catcher.shown[0].icon, QMessageBox::Critical);
    QCOMPARE(catcher.shown[0].why,
             u"the new version could not be recorded: another program holds "_s + lockFile);
    // The files were put back, so the installation matches the snapshot taken before load.
    QVERIFY(snapshot(inst()) == before);
    holder.unlock();
    QCOMPARE(store().regReadString(kVer, u"String"_s), u"1.0"_s);
}

// A signed patch without files is a version change only: it succeeds like any other.
void PatcherWindowTest::emptyPatchRecordsItsVersion()
{
    install_->installed(u"1.0"_s);
    // No entries at all. Pressing Return on Next drives this run instead of a mouse click.
    install_->publish(patchBytes("1.1", {}));
    MessageCatcher catcher;
    auto w = window();
    QVERIFY(w->load());
    nextAndWait(*w, /*keyboard=*/true);
    QCOMPARE(catcher.shown.size(), 1);
    QCOMPARE(catcher.shown[0].text, u"Update succesfull..."_s);
    QCOMPARE(store().regReadString(kVer, u"String"_s), u"1.1"_s);
    QVERIFY(!fs::exists(patch()));
}

// QTEST_MAIN creates the application object and runs every private slot of the class, calling init
// and cleanup around each test.
QTEST_MAIN(PatcherWindowTest)
