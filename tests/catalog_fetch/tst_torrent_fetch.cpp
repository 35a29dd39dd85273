// The double-click on a torrent, end to end: real widgets, the demo server on a loopback port,
// files in a temporary installation folder, and the hand-off through the real xdg-open to a
// recording ".torrent" handler. Every stored file is checked with transmission-show. The
// offscreen platform cannot open documents, so the suite runs on an X server of its own.

#include "catalog_window_fixture.h"
#include "virtual_display.h"

#include "core/transfer.h"
#include "protocol/formatting.h"
#include "protocol/text.h"

#include <QApplication>
#include <QDirIterator>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QTcpServer>

using namespace catalog_test;
using namespace std::string_literals;
using tarnwell::core::Purpose;
using tarnwell::core::Transfer;
using tarnwell::core::TransferManager;
using tarnwell::core::TransferSettings;
using tarnwell::testing::DemoServerProcess;
using tarnwell::ui::DownloadWindowHost;
using Outcome = TorrentFetchController::Outcome;

namespace {

// Short time-outs where a test waits for one; the delays below are longer.
const TransferSettings kQuick{3000, 800};

// A name no other program leaves in the temporary folder.
const QByteArray kEvil = "tarnwell-evil-7c31";

// Runs the transmission-show tool on the file. The file counts as accepted only when the tool
// finishes within kWaitMs, exits normally and returns code 0; a crash, a time-out or any non-zero
// code yields false.
bool transmissionAccepts(const QString &path)
{
    QProcess show;
    show.start(u"transmission-show"_s, {path});
    return show.waitForFinished(kWaitMs) && show.exitStatus() == QProcess::NormalExit && show.exitCode() == 0;
}

// True when at least one byte is 128 or above. The cast to unsigned char matters because plain
// char may be signed, and then those bytes would compare as negative and never reach 128.
bool hasHighBytes(const QByteArray &bytes)
{
    return std::any_of(bytes.begin(), bytes.end(),
                       [](char c) { return static_cast<unsigned char>(c) >= 128; });
}

// Gives the name a row's torrent is expected to have in the repository folder: the row's display
// name, turned from Windows-1252 into UTF-8, plus ".torrent". The serverFileNames data expects a
// "Caf\xE9 cr\xE8me" server name, for example, to end up as "Café crème.torrent".
QString displayFileName(const tarnwell::protocol::CatalogRow &row)
{
    return QString::fromStdString(tarnwell::protocol::windows1252ToUtf8(row.displayName())) + u".torrent"_s;
}

// Every file below folder, relative to it.
QStringList filesBelow(const QString &folder)
{
    QStringList out;
    // Hidden and System are included so that dot files and special files count as written too. The
    // list is sorted so that comparing it with an expected list does not depend on the iterator's
    // order.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(folder).relativeFilePath(it.next());
    out.sort();
    return out;
}

} // namespace

// Each test builds its own CatalogWindow. All of them share one demo server process and one
// recording desktop that live for the whole suite. Because the desktop's records only grow, init
// notes how many exist, and each test checks only the hand-offs it causes.
class TorrentFetchTest : public QObject {
    Q_OBJECT

  private:
    // Created once in initTestCase and never reset, so its record list keeps growing across tests;
    // tests read it from index recordsBefore_ onward.
    std::unique_ptr<RecordingDesktop> desktop_;
    std::unique_ptr<DemoServerProcess> server_;
    // The number of desktop records already checked. It advances by one for each verified
    // hand-off, so the next check looks at the next record.
    int recordsBefore_ = 0;

    // Asks the demo server for the download of id with only the id parameter. This gives the bytes
    // that a stored file must equal, without going through the window.
    QByteArray serverBytes(int id)
    {
        return QByteArray::fromStdString(server_->get(kDownloadPath + "?id="s + std::to_string(id)).body);
    }

    // The file was stored where the row's name says, handed to the desktop's handler, accepted
    // by a BitTorrent client's parser and equal to what the server sends.
    void checkHandedOff(CatalogWindow &w, const QString &path, const QByteArray &expected)
    {
        // The file must exist where the row's name says, and its bytes must match the server's
        // exactly.
        QVERIFY(QFileInfo(path).isFile());
        QCOMPARE(readAll(path), expected);
        // The handler is reached through a separate xdg-open process, so its record can arrive
        // after the fetch reports success; wait for it before reading it.
        QVERIFY(desktop_->waitForRecords(recordsBefore_ + 1));
        // The new record must be exactly the stored path, at the index this test expects next.
        QCOMPARE(desktop_->recorded().value(recordsBefore_), path);
        // Advanced only after the record matched, so a later checkHandedOff looks at the following
        // hand-off.
        ++recordsBefore_;
        QVERIFY(transmissionAccepts(path));
        // The download window closes by itself after the hand-off once events run, hence the
        // retrying check.
        QTRY_VERIFY(!w.downloadWindowOpen());
    }

  private slots:
    // The desktop is checked before the server starts; both are then reused by every test.
    void initTestCase()
    {
        desktop_ = std::make_unique<RecordingDesktop>();
        QVERIFY(desktop_->ok());
        server_ = std::make_unique<DemoServerProcess>();
    }

    void init()
    {
        // Reset and cleared before each test so that canned answers and the request log from the
        // previous test do not carry over.
        server_->reset();
        server_->clearRequests();
        // Hand-offs recorded before this test are ignored by checkHandedOff.
        recordsBefore_ = desktop_->recorded().size();
    }

    // search, click, description, double-click: the stored file reaches the desktop's handler.
    void searchToHandOff()
    {
        CatalogWindow w(server_->port());
        QVERIFY(w.connectToServer());
        // A query with a non-ASCII letter over all categories, so the path through the
        // Windows-1252 conversion is used.
        QVERIFY(w.search(u"Café"_s, u"All"_s));
        const auto &rows = w.client->search().searchRows();
        QVERIFY(!rows.empty());
        // The count label must show exactly the number of rows the client holds.
        QCOMPARE(w.ui().resultCount->text(), QString::number(rows.size()));

        CatalogWindow::clickRow(w.ui().searchList, 0);
        const auto &row = rows.front();
        // A single click shows the row's description, converted from Windows-1252 to UTF-8.
        QCOMPARE(w.ui().searchDescriptionBox->toPlainText(),
                 QString::fromStdString(tarnwell::protocol::windows1252ToUtf8(row.record.description)));

        // The spy is set up before fetchRow, because fetchRow returns only once the outcome is
        // known and the signal has already fired by then.
        QSignalSpy handedOff(&w.torrents(), &TorrentFetchController::handedOff);
        QCOMPARE(w.fetchRow(w.ui().searchList, 0), int(Outcome::HandedOff));
        const QString path = w.repository() + u'/' + displayFileName(row);
        QCOMPARE(handedOff.size(), 1);
        QCOMPARE(handedOff.first().first().toString(), path);
        // The address carries the id and the whole server file name, percent-encoded.
        const auto asked = requestsTo(*server_, kDownloadPath);
        QCOMPARE(asked.size(), 1);
        const std::string name = tarnwell::protocol::percentEncode(row.record.serverFileName);
        QCOMPARE(asked.first(), QString::fromStdString(kDownloadPath + "?id="s +
                                                       std::to_string(row.record.id) + "&filename=" + name));

        const QByteArray expected = serverBytes(row.record.id);
        // The served torrent must contain high bytes, so the byte comparison in checkHandedOff
        // also covers bytes that a text conversion could alter.
        QVERIFY(hasHighBytes(expected));
        checkHandedOff(w, path, expected);
        // A successful hand-off leaves the message window empty.
        QCOMPARE(w.messageText(), QString());
    }

    // The catalogue list: a double-click on one row, Enter on another.
    void catalogueListToHandOff()
    {
        CatalogWindow w(server_->port());
        QVERIFY(w.connectToServer());
        const auto &rows = w.client->pages().catalogRows();
        // Two rows are needed because the second one is opened with the keyboard.
        QVERIFY(rows.size() >= 2);
        QTreeView *list = w.ui().torrentList;

        QCOMPARE(w.fetchRow(list, 0), int(Outcome::HandedOff));
        checkHandedOff(w, w.repository() + u'/' + displayFileName(rows[0]), serverBytes(rows[0].record.id));

        // Row 1 is selected with a click first, so that Return acts on it rather than on row 0.
        CatalogWindow::clickRow(list, 1);
        QSignalSpy finished(&w.torrents(), &TorrentFetchController::finished);
        QTest::keyClick(list, Qt::Key_Return);
        // finished may already have fired while keyClick ran, so the test waits only when the spy
        // is still empty.
        QVERIFY(finished.size() == 1 || finished.wait(kWaitMs));
        QCOMPARE(finished.first().first().value<Outcome>(), Outcome::HandedOff);
        checkHandedOff(w, w.repository() + u'/' + displayFileName(rows[1]), serverBytes(rows[1].record.id));
    }

    // Every byte value from 128 to 255 comes through unchanged.
    void highBytesStoredExactly()
    {
        const QByteArray torrent = highByteTorrent();
        // Every download request now gets this body whatever its id, so row 0 is stored with
        // exactly these bytes.
        server_->misbehaveBody(kDownloadPath, torrent.toStdString());
        CatalogWindow w(server_->port());
        QVERIFY(w.connectToServer());
        QCOMPARE(w.fetchRow(w.ui().torrentList, 0), int(Outcome::HandedOff));
        checkHandedOff(w, w.repository() + u'/' + displayFileName(w.client->pages().catalogRows()[0]),
                       torrent);
    }

    // A larger file moves the bar up to 100 and is stored whole.
    void largeTorrentProgress()
    {
        // Adds a 3 MiB torrent to the demo server; the test depends on it being listed first.
        const auto id = server_->bigTorrent(3 * 1024 * 1024);
        CatalogWindow w(server_->port());
        QVERIFY(w.connectToServer()); // newest first: the big one is row 0
        const auto &row = w.client->pages().catalogRows()[0];
        // Confirms that row 0 really is the big torrent before its progress is measured.
        QCOMPARE(row.record.id, int32_t(id));

        QList<int> values;
        // The download window exists only once a fetch starts. Each secondary window is therefore
        // caught as it is created, and its "downbar" progress bar is hooked before any value
        // arrives.
        QObject::connect(&w.form->secondaryWindows(), &tarnwell::ui::SecondaryWindows::created, w.form.get(),
                         [&values](tarnwell::ui::SecondaryWindow, QWidget *window) {
                             QObject::connect(window->findChild<QProgressBar *>(u"downbar"_s),
                                              &QProgressBar::valueChanged, window,
                                              [&values](int v) { values << v; });
                         });
        QCOMPARE(w.fetchRow(w.ui().torrentList, 0), int(Outcome::HandedOff));
        // The bar must have moved, must have ended at 100, and must never have gone down.
        QVERIFY(!values.isEmpty());
        QCOMPARE(values.last(), 100);
        QVERIFY(std::is_sorted(values.begin(), values.end()));
        checkHandedOff(w, w.repository() + u'/' + displayFileName(row), serverBytes(row.record.id));
    }

    // Answers that are not a torrent, and transfers that fail: one message, nothing written.
    void fetchFailures_data()
    {
        // When mode is "body", body is sent as the answer; any other mode is passed with arg to
        // misbehave.
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<qint64>("arg");
        // A bencoded dictionary starts with a lower-case "d", so this body must be refused even
        // though the rest is well formed.
        QTest::newRow("upper-case D") << u"body"_s << QByteArray("D8:announce3:abce") << qint64(0);
        QTest::newRow("errore") << u"body"_s << QByteArray("errore") << qint64(0);
        QTest::newRow("empty") << u"body"_s << QByteArray() << qint64(0);
        QTest::newRow("HTML page") << u"body"_s << QByteArray("<html>no such torrent</html>") << qint64(0);
        QTest::newRow("HTTP 500") << u"status500"_s << QByteArray() << qint64(0);
        QTest::newRow("cut short") << u"truncate"_s << QByteArray() << qint64(40);
        // One byte past 100 MiB, to test the size limit right at its edge.
        QTest::newRow("over 100 MiB") << u"oversize"_s << QByteArray() << qint64(100 * 1024 * 1024 + 1);
        // A 3000 ms delay, which the window built with kQuick is expected to give up on.
        QTest::newRow("time-out") << u"delay"_s << QByteArray() << qint64(3000);
    }
    void fetchFailures()
    {
        QFETCH(QString, mode);
        QFETCH(QByteArray, body);
        QFETCH(qint64, arg);
        if (mode == u"body"_s)
            server_->misbehaveBody(kDownloadPath, body.toStdString());
        else
            server_->misbehave(kDownloadPath, mode.toStdString(), arg);

        // kQuick keeps the time-out case short.
        CatalogWindow w(server_->port(), kQuick);
        QVERIFY(w.connectToServer());
        QSignalSpy handedOff(&w.torrents(), &TorrentFetchController::handedOff);
        // Every failure in the table, whether from the answer's content or from the transfer, is
        // expected to end as Corrupt with the kCorrupt message.
        QCOMPARE(w.fetchRow(w.ui().torrentList, 0), int(Outcome::Corrupt));
        QCOMPARE(w.messageText(), kCorrupt);
        QVERIFY(!w.downloadWindowOpen());
        QCOMPARE(handedOff.size(), 0);
        // Nothing may be left below the installation folder, not even a partial file.
        QCOMPARE(filesBelow(w.programDir.path()), QStringList());
    }

    void refusedConnection()
    {
        // Binds a free loopback port and closes it again, so that connecting to that port is
        // refused instead of answered.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const int port = probe.serverPort();
        probe.close();

        // The controller is built by hand, without a CatalogWindow. The repository folder is
        // created so that the failure comes from the connection, not from a missing folder.
        QTemporaryDir program;
        QVERIFY(QDir().mkpath(program.path() + u"/repository"_s));
        QNetworkAccessManager network;
        TransferManager transfers(&network);
        TorrentFetchController fetch(tarnwell::Installation(program.path()), transfers, endpointsFor(port));
        tarnwell::ui::SecondaryWindows windows;
        DownloadWindowHost downloads(fetch, windows);
        QSignalSpy messages(&fetch, &TorrentFetchController::message);
        QSignalSpy finished(&fetch, &TorrentFetchController::finished);

        // Id 7 with a tagged server file name; the remaining fields are empty or zero.
        fetch.openTorrent({7, "Seven" + std::string(kTag) + ".torrent", "", 0, 0, 0});
        // The download window is shown at once, before any answer could arrive.
        QVERIFY(downloads.window() && downloads.window()->isVisible());
        QVERIFY(finished.wait(kWaitMs));
        QCOMPARE(finished.first().first().value<Outcome>(), Outcome::Corrupt);
        // Exactly one message, and it has the Error kind.
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.first().at(0).toString(), kCorrupt);
        QCOMPARE(messages.first().at(1).value<tarnwell::core::MessageKind>(),
                 tarnwell::core::MessageKind::Error);
        // The window is destroyed afterwards, not just hidden.
        QTRY_VERIFY(!downloads.window());
        QCOMPARE(filesBelow(program.path()), QStringList());
    }

    // The user closes `downtor` while the answer is still on its way.
    void closingTheWindowAborts()
    {
        // The answer is held back for 3000 ms, so the close comes well before it.
        server_->misbehave(kDownloadPath, "delay", 3000);
        CatalogWindow w(server_->port());
        QVERIFY(w.connectToServer());
        QSignalSpy finished(&w.torrents(), &TorrentFetchController::finished);
        CatalogWindow::doubleClickRow(w.ui().torrentList, 0);
        QVERIFY(w.downloadWindowOpen());
        // Waits until the request has reached the server, so that the close interrupts a real
        // transfer.
        QTRY_VERIFY(!requestsTo(*server_, kDownloadPath).isEmpty()); // on its way
        w.downloads().window()->close();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 2000); // well before the server answers
        QCOMPARE(finished.first().first().value<Outcome>(), Outcome::Corrupt);
        QCOMPARE(w.messageText(), kCorrupt);
        // After the abort the controller is idle, and nothing is written.
        QVERIFY(!w.torrents().isFetching());
        QCOMPARE(filesBelow(w.programDir.path()), QStringList());
    }

    // Server file names that would leave the repository folder, or name nothing, are refused;
    // the others are cut as the display name says.
    void serverFileNames_data()
    {
        QTest::addColumn<QByteArray>("serverFileName");
        QTest::addColumn<QString>("stored"); // empty: refused
        const QByteArray tag = kTag;
        // These names point outside the repository folder. kEvil marks them, so that a stray file
        // can be searched for one folder up and in /tmp.
        QTest::newRow("traversal") << "../" + kEvil + tag + ".torrent" << QString();
        QTest::newRow("deep traversal") << "../../../../tmp/" + kEvil + tag + ".torrent" << QString();
        QTest::newRow("backslash traversal") << "..\\" + kEvil + tag + ".torrent" << QString();
        QTest::newRow("absolute path") << "/tmp/" + kEvil + tag + ".torrent" << QString();
        QTest::newRow("inner separator") << "a/" + kEvil + tag + ".torrent" << QString();
        QTest::newRow("dot-dot") << ".." + tag + ".torrent" << QString();
        QTest::newRow("dot") << "." + tag + ".torrent" << QString();
        QTest::newRow("tag alone") << tag + ".torrent" << QString();
        // Eight characters leave nothing to store, so this name is refused.
        QTest::newRow("eight characters") << QByteArray("evil.tor") << QString();
        // Without the tag, "xyz.torrent" is kept as it is.
        QTest::newRow("no tag") << QByteArray("xyz.torrent") << u"xyz.torrent"_s;
        // A name with another ending is still cut: twelve characters give "abcd.torrent", four of
        // them kept.
        QTest::newRow("other ending") << QByteArray("abcdefghijkl") << u"abcd.torrent"_s;
        QTest::newRow("Windows-1252 letters")
            << "Caf\xE9 cr\xE8me" + tag + ".torrent" << u"Café crème.torrent"_s;
        // Leading dots are accepted when a name follows them.
        QTest::newRow("leading dots") << "..evil" + tag + ".torrent" << u"..evil.torrent"_s;
    }
    void serverFileNames()
    {
        QFETCH(QByteArray, serverFileName);
        QFETCH(QString, stored);
        // The search answer is a single record, id 41, carrying the server file name under test.
        server_->misbehaveBody(kSearchPath, recordLine(41, serverFileName.toStdString()));
        const QByteArray torrent = highByteTorrent();
        server_->misbehaveBody(kDownloadPath, torrent.toStdString());

        CatalogWindow w(server_->port());
        QVERIFY(w.connectToServer());
        QVERIFY(w.search(u"anything"_s, u"All"_s));
        QCOMPARE(w.ui().searchList->model()->rowCount(), 1);
        const int outcome = w.fetchRow(w.ui().searchList, 0);
        QVERIFY(!w.downloadWindowOpen());
        // The parent of the installation folder is where a one-step traversal would land.
        const QString parent = QFileInfo(w.programDir.path()).absolutePath();
        const QString evil = QString::fromLatin1(kEvil) + u".torrent"_s;
        QVERIFY(!QFile::exists(parent + u'/' + evil));
        QVERIFY(!QFile::exists(u"/tmp/"_s + evil));
        // For a refused name, nothing is written, the kNotStored message is shown, and no hand-off
        // is recorded.
        if (stored.isEmpty()) {
            QCOMPARE(outcome, int(Outcome::NotStored));
            QCOMPARE(w.messageText(), kNotStored);
            QCOMPARE(filesBelow(w.programDir.path()), QStringList());
            QCOMPARE(desktop_->recorded().size(), recordsBefore_);
        } else {
            QCOMPARE(outcome, int(Outcome::HandedOff));
            // For an accepted name, the only file written is the stored name inside repository.
            QCOMPARE(filesBelow(w.programDir.path()), QStringList{u"repository/"_s + stored});
            checkHandedOff(w, w.repository() + u'/' + stored, torrent);
        }
    }

    // DisplayName cannot cut a name shorter than tag + ".torrent": the fetch ends silently.
    void nameTooShortToCut()
    {
        server_->misbehaveBody(kDownloadPath, highByteTorrent().toStdString());
        CatalogWindow w(server_->port());
        QSignalSpy finished(&w.torrents(), &TorrentFetchController::finished);
        // Opened directly, without connecting or listing, with the three-character name "abc".
        w.torrents().openTorrent({3, "abc", "", 0, 0, 0});
        QVERIFY(finished.wait(kWaitMs));
        // The outcome is Failed, not Corrupt or NotStored, and no message is shown.
        QCOMPARE(finished.first().first().value<Outcome>(), Outcome::Failed);
        QCOMPARE(w.messageText(), QString());
        QVERIFY(!w.downloadWindowOpen());
        QCOMPARE(filesBelow(w.programDir.path()), QStringList());
    }

    void missingRepositoryFolder()
    {
        // An installation without a repository folder.
        CatalogWindow w(server_->port(), {}, /*withRepository=*/false);
        QVERIFY(w.connectToServer());
        QSignalSpy handedOff(&w.torrents(), &TorrentFetchController::handedOff);
        QCOMPARE(w.fetchRow(w.ui().torrentList, 0), int(Outcome::NotStored));
        QCOMPARE(w.messageText(), kNotStored);
        // The fetch does not create the missing folder.
        QVERIFY(!QFileInfo::exists(w.repository()));
        QCOMPARE(handedOff.size(), 0);
        QCOMPARE(filesBelow(w.programDir.path()), QStringList());
    }

    // A stored file the user made read-only stays as it is, for root too.
    void readOnlyStoredFile()
    {
        CatalogWindow w(server_->port());
        QVERIFY(w.connectToServer());
        const QString path = w.repository() + u'/' + displayFileName(w.client->pages().catalogRows()[0]);
        // A file with the stored name already exists, made read-only for everyone.
        QVERIFY(writeFile(path, "kept"));
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        QCOMPARE(w.fetchRow(w.ui().torrentList, 0), int(Outcome::NotStored));
        QCOMPARE(w.messageText(), kNotStored);
        // Its content must still be "kept". This holds even under root, where the permission bits
        // alone would not stop a write.
        QCOMPARE(readAll(path), QByteArray("kept"));
        // No second file, such as a renamed copy, appears beside it.
        QCOMPARE(w.storedFiles().size(), 1);
    }

    // A longer file of the same name leaves no tail; each fetch hands the file over again.
    void overwriteLongerFile()
    {
        CatalogWindow w(server_->port());
        QVERIFY(w.connectToServer());
        const auto &row = w.client->pages().catalogRows()[0];
        const QString path = w.repository() + u'/' + displayFileName(row);
        const QByteArray expected = serverBytes(row.record.id);
        // A file three times the expected size, all 'z'. The exact comparison in checkHandedOff
        // then fails if the old tail survives.
        QVERIFY(writeFile(path, QByteArray(expected.size() * 3, 'z')));
        // Two rounds, because a fetch of an existing name must hand the file off again.
        for (int round = 0; round < 2; ++round) {
            QCOMPARE(w.fetchRow(w.ui().torrentList, 0), int(Outcome::HandedOff));
            checkHandedOff(w, path, expected);
        }
        // Only one file remains, under the row's name.
        QCOMPARE(w.storedFiles(), QStringList{displayFileName(row)});
    }

    // Double-clicks while a fetch runs wait their turn: every torrent is fetched, stored and
    // handed off, in the order asked, under one window that says what runs and what waits.
    void doubleClicksQueueInOrder()
    {
        // A 300 ms delay keeps the first fetch running while the other rows are double-clicked.
        server_->misbehave(kDownloadPath, "delay", 300);
        CatalogWindow w(server_->port());
        QVERIFY(w.connectToServer());
        const auto &rows = w.client->pages().catalogRows();
        QVERIFY(rows.size() >= 3);
        QSignalSpy finished(&w.torrents(), &TorrentFetchController::finished);
        QSignalSpy handedOff(&w.torrents(), &TorrentFetchController::handedOff);
        CatalogWindow::doubleClickRow(w.ui().torrentList, 0);
        QVERIFY(w.downloadWindowOpen());
        QWidget *window = w.downloads().window();
        CatalogWindow::doubleClickRow(w.ui().torrentList, 1);
        CatalogWindow::doubleClickRow(w.ui().torrentList, 2);
        CatalogWindow::doubleClickRow(w.ui().torrentList, 1); // already waiting: not twice
        // Row 1 is counted once even though it was double-clicked twice.
        QCOMPARE(w.torrents().waiting(), 2);
        // The queued fetches reuse the same window rather than opening another.
        QCOMPARE(w.downloads().window(), window);
        const QLabel *queue = window->findChild<QLabel *>(u"queue"_s);
        QVERIFY(queue && queue->isVisible());
        // The label shows the running torrent's name without ".torrent", and how many wait. Here
        // that is rows[0]'s name followed by "(2 waiting)".
        QCOMPARE(queue->text(),
                 u"%1 (2 waiting)"_s.arg(displayFileName(rows[0]).chopped(8))); // less ".torrent"

        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 3, kWaitMs);
        for (const auto &f : finished)
            QCOMPARE(f.first().value<Outcome>(), Outcome::HandedOff);
        QStringList expected;
        for (int r = 0; r < 3; ++r)
            expected << w.repository() + u'/' + displayFileName(rows[r]);
        QStringList handed;
        for (const auto &h : handedOff)
            handed << h.first().toString();
        // handedOff fired in the order the rows were double-clicked: 0, 1, 2.
        QCOMPARE(handed, expected); // in the order asked
        for (int r = 0; r < 3; ++r)
            QCOMPARE(readAll(expected[r]), serverBytes(rows[r].record.id));
        QVERIFY(desktop_->waitForRecords(recordsBefore_ + 3));
        // The desktop received the three paths in the same order.
        QCOMPARE(desktop_->recorded().mid(recordsBefore_, 3), expected);
        recordsBefore_ += 3;
        QCOMPARE(w.messageText(), QString());
        QTRY_VERIFY(!w.downloadWindowOpen());
    }

    // Closing `downtor` cancels the running fetch and every one that waits.
    void closingTheWindowCancelsTheQueue()
    {
        server_->misbehave(kDownloadPath, "delay", 3000);
        CatalogWindow w(server_->port());
        QVERIFY(w.connectToServer());
        QSignalSpy finished(&w.torrents(), &TorrentFetchController::finished);
        for (int r = 0; r < 3; ++r)
            CatalogWindow::doubleClickRow(w.ui().torrentList, r);
        QCOMPARE(w.torrents().waiting(), 2);
        // Only the running fetch has reached the server.
        QTRY_COMPARE(requestsTo(*server_, kDownloadPath).size(), 1);
        w.downloads().window()->close();
        // Only the running fetch reports, once and during close itself; the waiting ones are
        // dropped without a finished signal.
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.first().first().value<Outcome>(), Outcome::Corrupt);
        QVERIFY(!w.torrents().isFetching());
        QCOMPARE(w.torrents().waiting(), 0);
        QTRY_VERIFY(!w.downloadWindowOpen());
        // Nothing else was asked for: the waiting ones never started.
        QCOMPARE(requestsTo(*server_, kDownloadPath).size(), 1);
        QCOMPARE(w.storedFiles(), QStringList());
    }

    // Stop drops a fetch under way: the window closes, nothing is written or said.
    void stopDropsTheFetch()
    {
        server_->misbehave(kDownloadPath, "delay", 800);
        CatalogWindow w(server_->port());
        QVERIFY(w.connectToServer());
        QSignalSpy finished(&w.torrents(), &TorrentFetchController::finished);
        CatalogWindow::doubleClickRow(w.ui().torrentList, 0);
        CatalogWindow::doubleClickRow(w.ui().torrentList, 1); // waits, and goes with the Stop
        QCOMPARE(w.torrents().waiting(), 1);
        QVERIFY(w.torrents().isFetching());
        // The spy is attached while the torrent transfer is still in flight, before Stop removes
        // it.
        QSignalSpy cancelled(w.client->transfers().inFlight(Purpose::Torrent), &Transfer::cancelled);
        QTest::mouseClick(w.ui().toolbar->widgetForAction(w.ui().stopAction), Qt::LeftButton);
        QVERIFY(!w.torrents().isFetching());
        QCOMPARE(cancelled.size(), 1); // the late answer has no way in
        QCOMPARE(w.torrents().waiting(), 0);
        QTRY_VERIFY(!w.downloadWindowOpen());
        // Unlike closing the window, Stop emits no finished signal and shows no message.
        QCOMPARE(finished.size(), 0);
        QCOMPARE(w.messageText(), QString());
        QCOMPARE(filesBelow(w.programDir.path()), QStringList());
    }

    // Nothing to open: no window, no request.
    void emptyListsDoNothing()
    {
        // No connectToServer, so both lists are empty.
        CatalogWindow w(server_->port());
        for (QTreeView *list : {w.ui().torrentList, w.ui().searchList}) {
            // A double-click and a Return on each empty list must start nothing.
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, QPoint(20, 10));
            list->setFocus();
            QTest::keyClick(list, Qt::Key_Return);
        }
        QVERIFY(!w.downloads().window());
        QVERIFY(!w.torrents().isFetching());
        QCOMPARE(requestsTo(*server_, kDownloadPath), QStringList());
    }
};

// Starts an Xvfb display and points DISPLAY and QT_QPA_PLATFORM at it before QApplication exists,
// because the platform plugin is chosen when QApplication is constructed.
int main(int argc, char **argv)
{
    tarnwell::testing::VirtualDisplay display;
    if (!display.start()) {
        std::fprintf(stderr, "cannot start Xvfb\n");
        // Without a display the suite cannot run at all, so it exits with 1 rather than reporting
        // test failures.
        return 1;
    }
    qputenv("DISPLAY", display.name().toLatin1());
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    TorrentFetchTest test;
    // Lets QFINDTESTDATA resolve paths relative to this source file.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_torrent_fetch.moc"
