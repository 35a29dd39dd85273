// Fetched torrents sent to a BitTorrent client by its remote interface, through the whole
// program against the demo server and a real transmission-daemon or qbittorrent-nox on loopback:
// a double-click and the rows' "Fetch and open" reach the client over one log-in and the status
// names it; a client that is down is said, the file stays, and the desktop's application is the
// way out; the Preferences window tests the client and saves where torrents go, the password in
// the secret store (or for this run, without one) and never in the settings file.

#include "app_fixture.h"
#include "memory_secret_store.h"
#include "remote_daemons.h"

#include "core/remote_client.h"
#include "core/torrent_table_model.h"
#include "core/transfer.h"
#include "ui/vocabulary.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include <tuple>

using namespace app_test;
using remote_test::MemorySecretStore;
using remote_test::RemoteDaemon;
using tarnwell::testing::DemoServerProcess;
using Outcome = TorrentFetchController::Outcome;

// Registering the enum as a metatype is what lets it be a QTest data column and be read back with
// QFETCH.
Q_DECLARE_METATYPE(RemoteDaemon::Kind)

namespace {

const QString kUser = u"tarn"_s;
const QString kPassword = u"s3cret-Pa55-w0rd"_s;
// appWith writes the hand-off settings under this key, and the preferences test reads them back
// from the same key.
const QString kHandOffKey = u"Software\\Tarnwell\\HandOff"_s;

// The info-hash of a torrent file, as the client's own tools read it.
QString infoHash(const QString &path)
{
    // Uses the Transmission command-line tool, so the hash comes from a reader that is independent
    // of the program under test.
    QProcess show;
    show.start(u"transmission-show"_s, {path});
    // If the tool does not finish within 15 s, the empty string is returned, and the later
    // contains() checks on the daemon's list then fail.
    if (!show.waitForFinished(15000))
        return {};
    // Scans standard output line by line for a trimmed line starting "Hash: " and keeps what
    // follows. For "Hash: abc123", mid(6) skips the six prefix characters and gives "abc123"; with
    // no such line the result is empty.
    for (const QString &line : QString::fromUtf8(show.readAllStandardOutput()).split(u'\n'))
        if (line.trimmed().startsWith(u"Hash: "_s))
            return line.trimmed().mid(6);
    return {};
}

QString storedPath(CatalogApp &w, const tarnwell::protocol::CatalogRow &row)
{
    // The stored file is the repository directory plus the row's display name passed through the
    // model's toText, plus ".torrent". Its fileName() is what the status texts begin with.
    return w.repository() + u'/' + tarnwell::core::TorrentTableModel::toText(row.displayName()) +
           u".torrent"_s;
}

QString kindName(RemoteDaemon::Kind kind)
{
    // Gives the lowercase form written as the Kind setting and used as the first word of the
    // secret-store account name. Every kind other than Transmission maps to "qbittorrent".
    return kind == RemoteDaemon::Kind::Transmission ? u"transmission"_s : u"qbittorrent"_s;
}

} // namespace

class RemoteHandOffTest : public QObject {
    Q_OBJECT

    std::unique_ptr<DemoServerProcess> server_;

    // The program with the hand-off settings written as a user would leave them in the file.
    std::unique_ptr<CatalogApp> appWith(const QMap<QString, QString> &handOff, MemorySecretStore &store,
                                        int *asked = nullptr,
                                        tarnwell::ui::DesktopHooks desktop = quietDesktop(),
                                        bool ownPrompt = false)
    {
        // The callback captures the caller's map and store by reference, so both must still exist
        // whenever the program runs it. It writes each map entry as a string under kHandOffKey in
        // the run's settings file and points the program at the caller's secret store.
        return std::make_unique<CatalogApp>(
            server_->port(), tarnwell::core::TransferSettings{}, true, std::move(desktop),
            [&handOff, &store, asked, ownPrompt](tarnwell::ui::ShellOptions &options) {
                tarnwell::settings::SettingsStore file(options.settingsFile);
                for (auto it = handOff.begin(); it != handOff.end(); ++it)
                    file.regWriteString(kHandOffKey, it.key(), it.value());
                options.secretStore = &store;
                // With ownPrompt the password prompt is left as the program sets it, so its own
                // dialog appears; withoutSecretStoreTheDialogAsksOnce relies on that.
                if (ownPrompt)
                    return;
                // Otherwise the prompt is replaced by one that answers kPassword at once and, when
                // a counter was passed, adds one to it for each request.
                options.askPassword = [asked](const QString &,
                                              std::function<void(std::optional<QString>)> give) {
                    if (asked)
                        ++*asked;
                    give(kPassword);
                };
            });
    }

  private slots:
    // One demo server serves every test function; each test builds its own program and daemon
    // against it.
    void initTestCase() { server_ = std::make_unique<DemoServerProcess>(); }

    void rowsReachTheClientOverOneLogIn_data()
    {
        QTest::addColumn<RemoteDaemon::Kind>("kind");
        QTest::addColumn<QString>("clientName");
        QTest::addColumn<QString>("logInPath");
        QTest::addColumn<int>("logIns"); // for a double-click and then a batch of two
        // Transmission's handshake is its first request's 409; qBittorrent's log-in is its own.
        QTest::newRow("transmission")
            << RemoteDaemon::Kind::Transmission << u"Transmission"_s << u"/transmission/rpc"_s << 1 + 3;
        // qBittorrent has a log-in path of its own, which should be hit exactly once across all
        // three hand-offs.
        QTest::newRow("qbittorrent") << RemoteDaemon::Kind::QBittorrent << u"qBittorrent"_s
                                     << u"/api/v2/auth/login"_s << 1;
    }
    void rowsReachTheClientOverOneLogIn()
    {
        QFETCH(RemoteDaemon::Kind, kind);
        QFETCH(QString, clientName);
        QFETCH(QString, logInPath);
        QFETCH(int, logIns);
        RemoteDaemon daemon(kind, kUser, kPassword);
        QVERIFY2(daemon.isServing(), qPrintable(daemon.log()));
        MemorySecretStore store;
        // The account name is the kind, a space, then user@address. For Transmission at address A
        // it is "transmission tarn@A"; this must match what the program looks up in the store.
        const QString account = kindName(kind) + u' ' + kUser + u'@' + daemon.address();
        store.secrets.insert(account, kPassword);
        auto w = appWith({{u"Kind"_s, kindName(kind)}, {u"Address"_s, daemon.address()}, {u"User"_s, kUser}},
                         store);
        QVERIFY(w->ok());
        QStringList paths;
        // Records the URL path of every transfer the program starts, including its requests to the
        // daemon, so that log-ins can be counted at the end.
        connect(&w->client->transfers(), &tarnwell::core::TransferManager::started, this,
                [&paths](tarnwell::core::Transfer *t) { paths << t->url().path(); });
        QVERIFY(w->connectToServer());
        const auto rows = w->client->pages().catalogRows();
        // At least three rows are needed: one for the double-click and two for the batch.
        QVERIFY(rows.size() >= 3);

        // A double-click: stored, sent, and the status names where it went.
        QCOMPARE(w->fetchRow(w->ui().torrentList, 0), int(Outcome::HandedOff));
        const QString first = storedPath(*w, rows[0]);
        QTRY_COMPARE_WITH_TIMEOUT(w->ui().activityLabel->text(),
                                  QFileInfo(first).fileName() + u" sent to %1 at 127.0.0.1"_s.arg(clientName),
                                  kWaitMs);
        // A successful hand-off leaves the bar hidden; that bar only appears when sending fails.
        QVERIFY(!w->ui().handOffBar->isVisible());

        // Rows 1 and 2 through the rows' menu: the same session.
        QTreeView *list = w->ui().torrentList;
        // A plain click on row 1 followed by a Ctrl-click on row 2 selects both. The Menu key then
        // opens the rows' menu for that selection.
        CatalogApp::clickRow(list, 1);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier,
                          CatalogApp::rowCentre(list, 2));
        QTest::keyClick(list, Qt::Key_Menu);
        QMenu *menu = w->app->fetch()->rowMenu();
        QVERIFY(menu);
        menu->findChild<QAction *>(u"fetchAndOpen"_s)->trigger();
        const QString last = storedPath(*w, rows[2]);
        // Only the last row's status is awaited, because each hand-off overwrites the label.
        QTRY_COMPARE_WITH_TIMEOUT(w->ui().activityLabel->text(),
                                  QFileInfo(last).fileName() + u" sent to %1 at 127.0.0.1"_s.arg(clientName),
                                  kWaitMs);

        // Waits until the daemon holds all three torrents, since hand-offs finish after the fetch
        // returns.
        QTRY_COMPARE_WITH_TIMEOUT(daemon.torrents().size(), 3, kWaitMs);
        const auto held = daemon.torrents();
        for (int r = 0; r < 3; ++r) {
            const QString path = storedPath(*w, rows[r]);
            QVERIFY2(QFileInfo(path).isFile(), qPrintable(path)); // the repository keeps it
            // Comparing hashes read from the kept files with those the daemon holds shows the
            // client received the same files the repository stored.
            const QString hash = infoHash(path);
            QVERIFY2(held.contains(hash), qPrintable(path + u' ' + hash));
        }
        if (kind == RemoteDaemon::Kind::Transmission)
            QVERIFY(daemon.listedByTransmissionRemote().contains(infoHash(first)));
        QCOMPARE(paths.count(logInPath), logIns);
        // No message was raised at any point in the run.
        QCOMPARE(w->messageText(), QString());
    }

    // A client that is down: said, the file kept, the desktop's application offered.
    void clientDownOffersTheDesktop()
    {
        MemorySecretStore store;
        QStringList opened;
        tarnwell::ui::DesktopHooks desktop{[] { return u"Recorder"_s; },
                                           [&opened](const QUrl &url) {
                                               opened << url.toLocalFile();
                                               return true;
                                           }};
        // Nothing is started on this port, so connecting to the configured client fails.
        const QString address = u"http://127.0.0.1:%1"_s.arg(remote_test::freePort());
        auto w = appWith({{u"Kind"_s, u"qbittorrent"_s}, {u"Address"_s, address}}, store, nullptr, desktop);
        QVERIFY(w->ok());
        QVERIFY(w->connectToServer());
        const auto row = w->client->pages().catalogRows().at(0);
        // The fetch itself still reports HandedOff; the failure only appears afterwards, on the
        // bar.
        QCOMPARE(w->fetchRow(w->ui().torrentList, 0), int(Outcome::HandedOff));
        const QString path = storedPath(*w, row);
        QTRY_VERIFY_WITH_TIMEOUT(w->ui().handOffBar->isVisible(), kWaitMs);
        const QString text = control<QLabel>(w->ui().handOffBar, "handOffText")->text();
        // Only the start of the text is fixed, because the reason after the last colon comes from
        // the failed connection.
        QVERIFY2(text.startsWith(QFileInfo(path).fileName() +
                                 u" was not sent: qBittorrent at 127.0.0.1 cannot be reached: "_s),
                 qPrintable(text));
        QVERIFY(QFileInfo(path).isFile());
        // The desktop application is not used until the user asks for it.
        QVERIFY(opened.isEmpty());
        auto *desktopButton = control<QPushButton>(w->ui().handOffBar, "openWithDesktop");
        QVERIFY(desktopButton->isVisible());
        QTest::mouseClick(desktopButton, Qt::LeftButton);
        // The button opens the kept file through the desktop hook. The status then names the
        // application returned by the first hook, "Recorder".
        QCOMPARE(opened, QStringList{path});
        QCOMPARE(w->ui().activityLabel->text(), QFileInfo(path).fileName() + u" sent to Recorder"_s);
        QVERIFY(!w->ui().handOffBar->isVisible());
    }

    // Without a secret store the program's own dialog asks once this run; a password the client
    // refused is asked for again.
    void withoutSecretStoreTheDialogAsksOnce()
    {
        RemoteDaemon daemon(RemoteDaemon::Kind::Transmission, kUser, kPassword);
        QVERIFY2(daemon.isServing(), qPrintable(daemon.log()));
        MemorySecretStore store;
        // With no usable secret store, and ownPrompt set, each password has to come from the
        // program's own dialog.
        store.available = false;
        auto w =
            appWith({{u"Kind"_s, u"transmission"_s}, {u"Address"_s, daemon.address()}, {u"User"_s, kUser}},
                    store, nullptr, quietDesktop(), true);
        QVERIFY(w->ok());
        QVERIFY(w->connectToServer());
        const auto rows = w->client->pages().catalogRows();
        int prompts = 0;
        const auto status = [&](int r, const QString &said) {
            return QFileInfo(storedPath(*w, rows[r])).fileName() + said;
        };
        // Row 0 answers a wrong password and is refused. Row 1 is asked again and succeeds. Row 2
        // has an empty password, meaning no dialog is expected: the password accepted for row 1 is
        // reused.
        for (const auto &[row, password, said] :
             {std::tuple{0, u"wrong"_s,
                         u" not sent: Transmission at 127.0.0.1 refused the user name or password"_s},
              std::tuple{1, kPassword, u" sent to Transmission at 127.0.0.1"_s},
              std::tuple{2, QString(), u" sent to Transmission at 127.0.0.1"_s}}) {
            CatalogApp::doubleClickRow(w->ui().torrentList, row);
            if (!password.isEmpty()) {
                // A QPointer becomes null when the dialog is destroyed, so the later
                // QTRY_VERIFY(!prompt) waits for the dialog to be gone, not just hidden.
                QPointer<QInputDialog> prompt;
                QTRY_VERIFY_WITH_TIMEOUT((prompt = w->form->findChild<QInputDialog *>(u"passwordPrompt"_s)) &&
                                             prompt->isVisible(),
                                         kWaitMs);
                ++prompts;
                auto *box = prompt->findChild<QLineEdit *>();
                QCOMPARE(box->echoMode(), QLineEdit::Password);
                QTest::keyClicks(box, password);
                QTest::keyClick(box, Qt::Key_Return);
                QTRY_VERIFY(!prompt);
            }
            QTRY_COMPARE_WITH_TIMEOUT(w->ui().activityLabel->text(), status(row, said), kWaitMs);
        }
        // Exactly two dialogs appeared: one for the refused password and one for its retry.
        QCOMPARE(prompts, 2);
        QVERIFY(!w->form->findChild<QInputDialog *>(u"passwordPrompt"_s));
        // Only rows 1 and 2 reached the daemon, because row 0 was refused.
        QCOMPARE(daemon.listedByTransmissionRemote().size(), 2);
    }

    // Test and Save, with the desktop's secret store and without one.
    void preferencesTestAndSave_data()
    {
        QTest::addColumn<bool>("storeAvailable");
        QTest::addColumn<QString>("saved");
        QTest::newRow("secret store")
            << true
            << u"Saved: fetched torrents go to Transmission. The password is kept in the "
               "desktop's secret store."_s;
        QTest::newRow("no secret store")
            << false
            << u"Saved: fetched torrents go to Transmission. This desktop has no secret store: the password "
               u"is "
               "kept until Tarnwell ends, and asked for again at the next start."_s;
    }
    void preferencesTestAndSave()
    {
        QFETCH(bool, storeAvailable);
        QFETCH(QString, saved);
        RemoteDaemon daemon(RemoteDaemon::Kind::Transmission, kUser, kPassword);
        QVERIFY2(daemon.isServing(), qPrintable(daemon.log()));
        MemorySecretStore store;
        store.available = storeAvailable;
        int asked = 0;
        auto w = appWith({}, store, &asked);
        QVERIFY(w->ok());

        w->form->findChild<QAction *>(u"preferences"_s)->trigger();
        auto *prefs = w->form->secondaryWindows().window(tarnwell::ui::SecondaryWindow::Preferences);
        QVERIFY(prefs);
        QTRY_VERIFY(prefs->isVisible());
        // The desktop's application is the default, and the client's fields wait for the choice.
        QVERIFY(control<QAbstractButton>(prefs, "handOffDesktop")->isChecked());
        QVERIFY(!control<QWidget>(prefs, "remoteClient")->isEnabled());
        control<QAbstractButton>(prefs, "handOffRemote")->click();
        QVERIFY(control<QWidget>(prefs, "remoteClient")->isEnabled());
        auto *client = control<QComboBox>(prefs, "clientKind");
        client->setCurrentIndex(client->findText(u"Transmission"_s));
        auto *password = control<QLineEdit>(prefs, "clientPassword");
        QCOMPARE(password->echoMode(), QLineEdit::Password);
        QCOMPARE(password->accessibleName(), u"Password"_s);
        typeText(control<QLineEdit>(prefs, "clientAddress"), daemon.address());
        typeText(control<QLineEdit>(prefs, "clientUser"), kUser);
        typeText(password, u"wrong"_s);

        auto *testButton = control<QPushButton>(prefs, "clientTest");
        auto *result = control<QLabel>(prefs, "clientTestResult");
        // The first test uses the wrong password and must report the refusal.
        QTest::mouseClick(testButton, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(result->text(),
                                  u"Transmission at 127.0.0.1 refused the user name or password."_s, kWaitMs);
        // The box is cleared so that it holds only the right password before the second test.
        password->clear();
        typeText(password, kPassword);
        QTest::mouseClick(testButton, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(result->text(),
                                  u"Transmission at 127.0.0.1 answers and accepts the log-in."_s, kWaitMs);
        QVERIFY(daemon.torrents().isEmpty()); // a test adds nothing

        QTest::mouseClick(control<QPushButton>(prefs, "preferencesSave"), Qt::LeftButton);
        QTRY_COMPARE(control<QLabel>(prefs, "preferencesSaveResult")->text(), saved);
        // Reads the saved settings back from the file the program itself uses.
        const tarnwell::settings::SettingsStore file(w->app->settings().filePath());
        QCOMPARE(file.regReadString(kHandOffKey, u"Kind"_s), u"transmission"_s);
        QCOMPARE(file.regReadString(kHandOffKey, u"Address"_s), daemon.address());
        QCOMPARE(file.regReadString(kHandOffKey, u"User"_s), kUser);
        // Checks the raw bytes of the file, so the password cannot appear under any key.
        QVERIFY(!readAll(file.filePath()).contains(kPassword.toUtf8()));
        // With a store available, it holds exactly the one password; without one, nothing was put
        // into it.
        QCOMPARE(store.secrets.values(), storeAvailable ? QStringList{kPassword} : QStringList{});

        // The next double-click goes there, with the password just given: nobody is asked.
        QVERIFY(w->connectToServer());
        const auto row = w->client->pages().catalogRows().at(0);
        QCOMPARE(w->fetchRow(w->ui().torrentList, 0), int(Outcome::HandedOff));
        QTRY_COMPARE_WITH_TIMEOUT(
            w->ui().activityLabel->text(),
            QFileInfo(storedPath(*w, row)).fileName() + u" sent to Transmission at 127.0.0.1"_s, kWaitMs);
        QVERIFY(daemon.listedByTransmissionRemote().contains(infoHash(storedPath(*w, row))));
        QCOMPARE(asked, 0);
    }
};

// QTEST_MAIN supplies main(), which creates the application and runs each private slot in turn.
QTEST_MAIN(RemoteHandOffTest)
#include "tst_remote_hand_off.moc"
