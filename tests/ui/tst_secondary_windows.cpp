// The secondary windows the program shows besides the main window: the message window `msgx`
// counting down and closing, and the download window `downtor` following a fetch and aborting
// it when closed. Real widgets on the offscreen platform; the countdown on a clock the test
// runs; the fetches against the demo server.

#include "common/clock.h"
#include "core/transfer.h"
#include "demo_server_process.h"
#include "ui/download_window.h"
#include "ui/message_window.h"
#include "ui/secondary_windows.h"
#include "window_controls.h"

#include <QGuiApplication>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace tarnwell;
using namespace tarnwell::core;
using namespace tarnwell::ui;
using namespace Qt::StringLiterals;
using tarnwell::testing::control;
using tarnwell::testing::DemoServerProcess;

namespace {

// Tick length in milliseconds for the message countdown. The tests advance the manual clock by
// multiples of it, so 10 * kTick (400 ms) spans a whole countdown that starts at 10.
constexpr int kTick = 40;

// Child widgets are found by object name through control; "Label1" holds the message text.
QLabel *text(const MessageWindow *w)
{
    return control<QLabel>(w, "Label1");
}

// "Command1" is the OK button, whose caption carries the seconds left, e.g. "OK (7 sec)".
QPushButton *okButton(const MessageWindow *w)
{
    return control<QPushButton>(w, "Command1");
}

// The countdown ticker "endauto": runTicks reads its interval and recordTicks listens to its
// timeout.
Ticker *ticker(const MessageWindow *w)
{
    return control<Ticker>(w, "endauto");
}

// Looks up one of the three picture labels by name. The tests use "esclamation" for Notice, "stop"
// for Error and "spunta" for Success, and check that only the matching one is visible.
QLabel *picture(const MessageWindow *w, const char *name)
{
    return control<QLabel>(w, name);
}

// The button captions of a message window, read after every tick of its countdown.
QStringList *recordTicks(MessageWindow *w)
{
    // Allocated on the heap so it outlives the window and stays readable once the window is
    // destroyed; the caller deletes it. The expected lists show the caption already changed by the
    // tick it is read on: the first tick of a countdown from 10 records "OK (9 sec)".
    auto *captions = new QStringList;
    // The window is the connection's context, so recording stops when the window is destroyed.
    QObject::connect(ticker(w), &Ticker::timeout, w, [w, captions] { *captions << okButton(w)->text(); });
    // This connection has no context object, so it lasts until the window emits destroyed. The
    // marker is then appended last, which shows that nothing was read after deletion.
    QObject::connect(w, &QObject::destroyed, [captions] { *captions << u"<destroyed>"_s; });
    return captions;
}

// Runs the clock for exactly `n` ticks of the countdown.
bool runTicks(ManualClock &clock, MessageWindow *w, int n)
{
    // The spy counts timeouts during the advance. An exact count catches a ticker that stopped
    // early or fired extra times.
    QSignalSpy spy(ticker(w), &Ticker::timeout);
    // E.g. n = 3 at a 40 ms interval advances the clock 120 ms.
    clock.advance(n * ticker(w)->interval());
    return spy.size() == n;
}

// A message center on a clock the test runs.
struct Messages {
    // Members are built in declaration order, so windows and clock exist before center receives
    // references to them, and center is destroyed first.
    explicit Messages(int tickMs) : center(windows, clock, tickMs) {}
    SecondaryWindows windows;
    ManualClock clock;
    MessageCenter center;
};

// Expected captions from "OK (from sec)" down to "OK (0 sec)". countdownCaptions(9) gives ten
// entries, one per tick of a countdown that starts at 10 and shows plain "OK" before its first
// tick.
QStringList countdownCaptions(int from)
{
    QStringList out;
    for (int n = from; n >= 0; --n)
        out << u"OK ("_s + QString::number(n) + u" sec)"_s;
    return out;
}

// How a transfer ended.
struct Outcome {
    bool finished = false;
    bool cancelled = false;
    TransferResult result;
    QList<QPair<qint64, qint64>> progress;
};

// Each lambda holds a copy of the shared_ptr, so the record lives as long as the connections or
// the test, whichever ends later. The connections have no context object and last as long as the
// transfer.
std::shared_ptr<Outcome> record(Transfer *t)
{
    auto out = std::make_shared<Outcome>();
    QObject::connect(t, &Transfer::finished, [out](const TransferResult &r) {
        out->finished = true;
        out->result = r;
    });
    QObject::connect(t, &Transfer::cancelled, [out] { out->cancelled = true; });
    // Each (received, total) pair is kept in order so the test can check that received never goes
    // down and that the last pair is complete.
    QObject::connect(t, &Transfer::progress, [out](qint64 r, qint64 total) {
        out->progress.append({r, total});
    });
    return out;
}

} // namespace

class SecondaryWindowsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<DemoServerProcess> server_;
    // One network manager serves the whole test case; each test builds its own TransferManager on
    // it.
    QNetworkAccessManager network_;

    // Absolute URL on the demo server, e.g. at("/tarnfold/list.php").
    QUrl at(const std::string &path) const { return QUrl(QString::fromStdString(server_->baseUrl() + path)); }

  private slots:
    // One server process serves every test.
    void initTestCase() { server_ = std::make_unique<DemoServerProcess>(); }

    // Each test sets its own misbehaviour; resetting first keeps one test's setting from reaching
    // the next.
    void init() { server_->reset(); }

    void messageCountsDownAndCloses()
    {
        Messages messages(kTick);
        MessageCenter &center = messages.center;
        // Notice shows the "esclamation" picture and no other.
        center.showMessage(u"No torrents found..."_s, core::MessageKind::Notice);
        QPointer<MessageWindow> w = center.window();
        QVERIFY(w);
        QStringList *captions = recordTicks(w);
        QVERIFY(w->isVisible());
        QCOMPARE(w->windowTitle(), u"Message"_s);
        QVERIFY(!w->parentWidget());
        QCOMPARE(w->windowModality(), Qt::NonModal);
        QCOMPARE(text(w)->text(), u"No torrents found..."_s);
        QCOMPARE(okButton(w)->text(), u"OK"_s);
        QVERIFY(picture(w, "esclamation")->isVisible());
        QVERIFY(picture(w, "stop")->isHidden());
        QVERIFY(picture(w, "spunta")->isHidden());
        // Equal minimum and maximum sizes mean the window cannot be resized.
        QCOMPARE(w->minimumSize(), w->maximumSize());
        const QPoint offCentre =
            w->geometry().center() - QGuiApplication::primaryScreen()->availableGeometry().center();
        // Centred as a whole; the window frame, unknown before it is shown, may shift it a little.
        QVERIFY2(offCentre.manhattanLength() <= 8, qPrintable(QString::number(offCentre.manhattanLength())));

        // Ten ticks take the countdown from 10 to 0. Deletion is deferred, so QTRY_VERIFY lets the
        // event loop run until the QPointer clears.
        messages.clock.advance(10 * kTick);
        QTRY_VERIFY(w.isNull());
        QCOMPARE(*captions, countdownCaptions(9) << u"<destroyed>"_s);
        // The center forgets the window once it is gone.
        QVERIFY(!center.window());
        delete captions;
    }

    void okClosesAtOnceAndTheNextMessageStartsAfresh()
    {
        Messages messages(kTick);
        MessageCenter &center = messages.center;
        center.showMessage(u"first"_s, core::MessageKind::Success);
        QPointer<MessageWindow> w = center.window();
        // Three ticks leave 10 - 3 = 7 seconds.
        QVERIFY(runTicks(messages.clock, w, 3));
        QCOMPARE(okButton(w)->text(), u"OK (7 sec)"_s);
        QTest::mouseClick(okButton(w), Qt::LeftButton);
        // Closed at once; the click may already have let the deferred delete run.
        QVERIFY(w.isNull() || (!w->isVisible() && !ticker(w)->isActive()));
        QTRY_VERIFY(w.isNull());

        // The old window is deleted, so the center builds a fresh one whose count starts again at
        // 10; Error shows the "stop" picture.
        center.showMessage(u"second"_s, core::MessageKind::Error);
        MessageWindow *fresh = center.window();
        QVERIFY(fresh);
        QCOMPARE(okButton(fresh)->text(), u"OK"_s);
        QCOMPARE(fresh->closeCountdown(), 10);
        QVERIFY(picture(fresh, "stop")->isVisible());
        QVERIFY(picture(fresh, "spunta")->isHidden());
        QVERIFY(picture(fresh, "esclamation")->isHidden());

        // Its own close box ends the countdown too.
        QPointer<MessageWindow> guard = fresh;
        fresh->close();
        QTRY_VERIFY(guard.isNull());
    }

    void messageArrivingAsTheWindowClosesGetsAWindowThatStays()
    {
        // A 4000 ms tick never fires in this test, so only close() ends the first window.
        Messages messages(kTick * 100);
        MessageCenter &center = messages.center;
        center.showMessage(u"first"_s, core::MessageKind::Notice);
        QPointer<MessageWindow> closed = center.window();
        closed->close();

        // Same turn of the event loop: the closed window is not deleted yet.
        center.showMessage(u"Search error try again later..."_s, core::MessageKind::Error);
        QPointer<MessageWindow> shown = center.window();
        // The center does not reuse a window that is closing; it creates another.
        QVERIFY(shown != closed);
        QTRY_VERIFY(closed.isNull());
        // The old window's pending delete takes only that window.
        QVERIFY(shown && shown->isVisible());
        QCOMPARE(text(shown)->text(), u"Search error try again later..."_s);
        QCOMPARE(shown->closeCountdown(), 10);
    }

    void secondMessageReplacesWithoutRestartingTheCount()
    {
        Messages messages(kTick);
        MessageCenter &center = messages.center;
        center.showMessage(u"Connection error try again later..."_s, core::MessageKind::Error);
        QPointer<MessageWindow> w = center.window();
        // Four ticks leave 6 seconds.
        QVERIFY(runTicks(messages.clock, w, 4));
        QCOMPARE(okButton(w)->text(), u"OK (6 sec)"_s);
        // Captions are recorded only from here, so the list starts at the fifth tick.
        QStringList *captions = recordTicks(w);

        // With the window still open, the second message reuses it: text and picture change, and
        // the countdown keeps its 6 seconds.
        center.showMessage(u"Download patch successfull,"_s, core::MessageKind::Success);
        QCOMPARE(center.window(), w.data());
        QCOMPARE(text(w)->text(), u"Download patch successfull,"_s);
        QVERIFY(picture(w, "spunta")->isVisible());
        QVERIFY(picture(w, "stop")->isHidden());
        QVERIFY(picture(w, "esclamation")->isHidden());
        QCOMPARE(okButton(w)->text(), u"OK (6 sec)"_s);
        QCOMPARE(w->closeCountdown(), 6);

        // This is more time than the six ticks left. The window closes after the sixth, so the
        // captions run from 5 to 0.
        messages.clock.advance(10 * kTick);
        QTRY_VERIFY(w.isNull());
        QCOMPARE(*captions, countdownCaptions(5) << u"<destroyed>"_s);
        delete captions;
    }

    void plainMessagesLeaveThePictures()
    {
        Messages messages(kTick * 100);
        MessageCenter &center = messages.center;
        // Plain changes only the text and leaves the pictures as they were, here all hidden.
        center.showMessage(u"plain"_s, core::MessageKind::Plain);
        MessageWindow *w = center.window();
        QCOMPARE(text(w)->text(), u"plain"_s);
        QVERIFY(picture(w, "stop")->isHidden() && picture(w, "esclamation")->isHidden() &&
                picture(w, "spunta")->isHidden());

        center.showMessage(u"notice"_s, core::MessageKind::Notice);
        // After a Notice, a Plain message keeps the exclamation picture.
        center.showMessage(u"still a notice picture"_s, core::MessageKind::Plain);
        QCOMPARE(text(w)->text(), u"still a notice picture"_s);
        QVERIFY(picture(w, "esclamation")->isVisible());
        QVERIFY(picture(w, "stop")->isHidden() && picture(w, "spunta")->isHidden());
    }

    void downloadWindowFollowsTheBytes()
    {
        // The server answers list.php with 3 MiB (3145728 bytes), long enough for several progress
        // reports.
        server_->misbehave("/tarnfold/list.php", "oversize", 3 * 1024 * 1024);
        TransferManager transfers(&network_);
        SecondaryWindows windows;
        DownloadWindowHost host(windows);
        Transfer *t = transfers.fetchBytes(Purpose::Torrent, at("/tarnfold/list.php"), kMaxTorrentBytes);
        auto out = record(t);
        // showFor opens the window for the transfer; "downbar" is its progress bar, at 0 before
        // any bytes arrive.
        QProgressBar *bar = control<QProgressBar>(host.showFor(t), "downbar");
        QCOMPARE(bar->value(), 0);
        QList<int> values;
        // Values are recorded from here on, to check that the bar only moves forward.
        connect(bar, &QProgressBar::valueChanged, [&values](int v) { values << v; });

        QTRY_VERIFY(out->finished);
        QVERIFY(out->result.ok());
        QCOMPARE(out->result.body.size(), 3 * 1024 * 1024);
        QVERIFY(!out->progress.isEmpty());
        // The last report is complete: 3145728 of 3145728 bytes.
        QCOMPARE(out->progress.last(), (QPair<qint64, qint64>(3 * 1024 * 1024, 3 * 1024 * 1024)));
        for (qsizetype i = 1; i < out->progress.size(); ++i)
            QVERIFY(out->progress[i].first >= out->progress[i - 1].first);
        // After the whole download the bar stands at 100.
        QCOMPARE(bar->value(), 100);
        QVERIFY(std::is_sorted(values.begin(), values.end()));
        // The finished fetch leaves the window to its owner.
        QVERIFY(host.window() && host.window()->isVisible());
        host.close();
        // The window is deleted later, so QTRY_VERIFY waits for the host to drop it.
        QTRY_VERIFY(!host.window());
    }

    void closingDownloadWindowAbortsItsFetch()
    {
        // A 3000 ms delay keeps the fetch open while the window is inspected and closed.
        server_->misbehave("/tarnfold/list.php", "delay", 3000);
        TransferManager transfers(&network_);
        SecondaryWindows windows;
        DownloadWindowHost host(windows);
        // Counts the windows the host creates, one per showFor here.
        QSignalSpy created(&windows, &SecondaryWindows::created);

        Transfer *t = transfers.fetchBytes(Purpose::Torrent, at("/tarnfold/list.php"), kMaxTorrentBytes);
        auto out = record(t);
        QPointer<DownloadWindow> w = host.showFor(t);
        QCOMPARE(created.size(), 1);
        QCOMPARE(w->objectName(), u"downtor"_s);
        QCOMPARE(w->windowTitle(), u"Status..."_s);
        QCOMPARE(control<QLabel>(w, "Label1")->text(), u"Download Torrent Please Wait..."_s);
        QCOMPARE(control<QProgressBar>(w, "downbar")->minimum(), 0);
        QCOMPARE(control<QProgressBar>(w, "downbar")->maximum(), 100);
        QVERIFY(w->isVisible());
        QVERIFY(!w->isModal());
        QCOMPARE(w->minimumSize(), w->maximumSize());
        // Neither a minimize nor a maximize button.
        QVERIFY(!(w->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));

        // Closing the window aborts the fetch at once. finished is already emitted, with the
        // Aborted error, before the event loop runs.
        w->close();
        QVERIFY(out->finished);
        QCOMPARE(int(out->result.error), int(TransferError::Aborted));
        QTRY_VERIFY(w.isNull());

        // Used again: a fresh window. A cancelled fetch closes it.
        Transfer *again = transfers.fetchBytes(Purpose::Torrent, at("/tarnfold/list.php"), kMaxTorrentBytes);
        auto againOut = record(again);
        // A second showFor after the first window is gone creates a new window, with its bar back
        // at 0.
        QPointer<DownloadWindow> w2 = host.showFor(again);
        QCOMPARE(created.size(), 2);
        QCOMPARE(control<QProgressBar>(w2, "downbar")->value(), 0);
        // Cancelling by purpose emits cancelled, not finished, and the window closes by itself.
        transfers.cancel(Purpose::Torrent);
        QVERIFY(againOut->cancelled);
        QTRY_VERIFY(w2.isNull());
        QVERIFY(!againOut->finished);
    }

    void fetchStartedAsTheWindowClosesGetsAWindowThatStays()
    {
        server_->misbehave("/tarnfold/list.php", "delay", 3000);
        TransferManager transfers(&network_);
        SecondaryWindows windows;
        DownloadWindowHost host(windows);
        Transfer *first = transfers.fetchBytes(Purpose::Torrent, at("/tarnfold/list.php"), kMaxTorrentBytes);
        QPointer<DownloadWindow> closed = host.showFor(first);
        // The window is closed but not yet deleted when the next fetch arrives.
        closed->close();

        // Same turn of the event loop: the closed window is not deleted yet.
        Transfer *second = transfers.fetchBytes(Purpose::Torrent, at("/tarnfold/list.php"), kMaxTorrentBytes);
        auto out = record(second);
        QPointer<DownloadWindow> shown = host.showFor(second);
        // The host does not reuse the closing window; it opens another.
        QVERIFY(shown != closed);
        QTRY_VERIFY(closed.isNull());
        QVERIFY(shown && shown->isVisible());
        QCOMPARE(host.window(), shown.data());
        // The new window follows the second transfer, not the first.
        QCOMPARE(shown->watched(), second);
        QVERIFY(!out->finished);
        // Closing through the host aborts the second fetch, which finishes at once.
        host.close();
        QVERIFY(out->finished);
    }
};

QTEST_MAIN(SecondaryWindowsTest)
#include "tst_secondary_windows.moc"
