// The maker's window through its real widgets, offscreen: a drop, the form, a run to its result
// and the hand-offs to the desktop, Cancel in the middle of a long run, and refused input.

#include "maker_window_test.h"

#include "common/settings/settings_store.h"
#include "maker/maker_memory.h"
#include "maker_fixtures.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <sys/stat.h>

using namespace Qt::Literals::StringLiterals;
using namespace tarnwell::maker;
using namespace tarnwell::maker::testing;

void MakerWindowTest::init()
{
    // A fresh folder, settings store and window for each test, so no setting or file carries from
    // one test into another.
    dir_ = new QTemporaryDir;
    QVERIFY(dir_->isValid());
    // Like an installation before its first torrent: repository/ is not there yet.
    repository_ = dir_->filePath(u"install/repository"_s);
    store_ = new tarnwell::settings::SettingsStore(dir_->filePath(u"config/settings.conf"_s));
    // The repository path is given through tools/.., yet output paths are expected under
    // repository_ as written without it, so the window must resolve the path before proposing
    // names.
    window_ = new MakerWindow(dir_->filePath(u"install/tools/../repository"_s), *store_);
    window_->show();
    window_->activateWindow();
    // Key clicks and the focus checks need an active window; QVERIFY here fails the test before
    // its body runs.
    QVERIFY(QTest::qWaitForWindowActive(window_));
}

void MakerWindowTest::cleanup()
{
    // The window holds a reference to the store, so it is destroyed first; the temporary folder
    // goes last and takes the files with it.
    delete window_;
    window_ = nullptr;
    delete store_;
    store_ = nullptr;
    delete dir_;
    dir_ = nullptr;
}

// Sends an enter and a drop aimed at the centre of the window, as a file manager would; a failed
// QVERIFY returns only from this helper, with the failure already recorded for the test.
void MakerWindowTest::drop(const QString &path)
{
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(path)});
    const QPoint at = window_->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window_, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent dropped(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window_, &dropped);
    QVERIFY(dropped.isAccepted());
}

void MakerWindowTest::droppedFolderRunsToAResultTheUserCanCopyAndOpen()
{
    const QString content = dir_->filePath(u"data"_s);
    // 200000 bytes plus the 12 of where.txt make 200012; at 32 KiB per piece, six full pieces hold
    // 196608 bytes and the last 3404, hence 7 pieces below.
    writeFile(content + u"/Field Recordings/rain.wav"_s, patternBytes(200000, 21));
    writeFile(content + u"/Field Recordings/notes/where.txt"_s, "by the river");
    // A named pipe in the folder is a special file that the run must leave out and report in the
    // skipped list.
    QVERIFY(::mkfifo((content + u"/Field Recordings/notes/control"_s).toLocal8Bit().constData(), 0600) == 0);
    drop(content + u"/Field Recordings"_s);
    QCOMPARE(child<QLineEdit>("sourceEdit")->text(), content + u"/Field Recordings"_s);
    // The proposed output is the dropped folder's name plus .torrent, in the repository folder,
    // which does not exist yet.
    const QString expectedOutput = repository_ + u"/Field Recordings.torrent"_s;
    QCOMPARE(child<QLineEdit>("outputEdit")->text(), expectedOutput);

    QTest::keyClicks(child<QPlainTextEdit>("trackersEdit"), u"http://a.example/announce"_s);
    // Two Returns leave a blank line between the addresses, and this makes b.example a second tier
    // (tier 1, checked below).
    QTest::keyClick(child<QPlainTextEdit>("trackersEdit"), Qt::Key_Return);
    QTest::keyClick(child<QPlainTextEdit>("trackersEdit"), Qt::Key_Return);
    QTest::keyClicks(child<QPlainTextEdit>("trackersEdit"), u"udp://b.example:80"_s);
    QTest::keyClicks(child<QLineEdit>("commentEdit"), u"Rain, mostly"_s);
    auto *pieceSize = child<QComboBox>("pieceSizeCombo");
    QCOMPARE(pieceSize->currentText(), u"Automatic"_s);
    // Items carry their size in bytes as data, so findData selects 32 KiB whatever text the item
    // shows.
    pieceSize->setCurrentIndex(pieceSize->findData(32 * 1024));
    QCOMPARE(child<QComboBox>("formatCombo")->currentData().toInt(), int(TorrentFormat::V1));
    child<QCheckBox>("privateCheck")->setChecked(true);

    // The spy must exist before the click, or a signal emitted during it would be missed.
    QSignalSpy finished(window_, &MakerWindow::runFinished);
    QTest::mouseClick(child<QPushButton>("createButton"), Qt::LeftButton);
    // The form is locked while the worker runs; only Cancel can be pressed.
    QVERIFY(!child<QPushButton>("createButton")->isEnabled());
    QVERIFY(!child<QLineEdit>("sourceEdit")->isEnabled());
    QVERIFY(child<QPushButton>("cancelButton")->isEnabled());
    QVERIFY(finished.wait(60000));
    // The first argument of the first emission is the run's MakeResult.
    const auto result = finished.at(0).at(0).value<MakeResult>();
    QVERIFY2(result.ok(), qPrintable(result.message));

    const auto ti = readTorrent(expectedOutput);
    QCOMPARE(ti->name(), std::string("Field Recordings"));
    QCOMPARE(ti->piece_length(), 32 * 1024);
    QCOMPARE(ti->num_pieces(), 7);
    // Each piece is hashed again from the files on disk; with the pipe skipped, every one must
    // match.
    QCOMPARE(mismatchedPieces(*ti, content), 0);
    QVERIFY(ti->priv());
    QCOMPARE(ti->comment(), std::string("Rain, mostly"));
    QCOMPARE(ti->trackers().size(), size_t(2));
    QCOMPARE(ti->trackers()[1].url, std::string("udp://b.example:80"));
    QCOMPARE(ti->trackers()[1].tier, 1);

    QVERIFY(child<QFrame>("resultFrame")->isVisible());
    QCOMPARE(child<QLineEdit>("resultPathEdit")->text(), expectedOutput);
    const lt::sha1_hash v1 = ti->info_hashes().v1;
    // The 20-byte v1 hash as 40 lowercase hex digits, the form QByteArray::toHex gives, which must
    // match both the hash field and the magnet link.
    const QString hash =
        QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(v1.data()), 20).toHex());
    QCOMPARE(child<QLineEdit>("infoHashEdit")->text(), hash);
    QVERIFY(child<QLineEdit>("magnetEdit")->text().startsWith(u"magnet:?xt=urn:btih:"_s + hash));
    QCOMPARE(child<QProgressBar>("progressBar")->value(), 1000);
    QVERIFY(child<QPlainTextEdit>("skippedList")->isVisible());
    // The skipped entry is named relative to the dropped folder's parent, followed by its kind in
    // brackets.
    QCOMPARE(child<QPlainTextEdit>("skippedList")->toPlainText(),
             u"Field Recordings/notes/control (a named pipe)"_s);
    QVERIFY(child<QLabel>("statusLabel")->text().endsWith(u" One link or special file was left out."_s));
    QVERIFY(child<QPushButton>("createButton")->isEnabled());
    QVERIFY(!child<QPushButton>("cancelButton")->isEnabled());

    QTest::mouseClick(child<QPushButton>("copyMagnetButton"), Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(), child<QLineEdit>("magnetEdit")->text());
    QTest::mouseClick(child<QPushButton>("copyInfoHashButton"), Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(), hash);

    QList<QUrl> opened;
    // Replaces the desktop opener so that nothing is launched; returning true reports success to
    // the window.
    window_->setUrlOpener([&opened](const QUrl &url) {
        opened << url;
        return true;
    });
    QTest::mouseClick(child<QPushButton>("showInFolderButton"), Qt::LeftButton);
    QTest::mouseClick(child<QPushButton>("openInClientButton"), Qt::LeftButton);
    // Show in folder opens the repository folder itself, and Open in client opens the .torrent
    // file, in the order clicked.
    QCOMPARE(opened, (QList<QUrl>{QUrl::fromLocalFile(repository_), QUrl::fromLocalFile(expectedOutput)}));
}

void MakerWindowTest::cancelInTheMiddleSavesNothingAndTheFormComesBack()
{
    const QString large = dir_->filePath(u"large.bin"_s);
    // 1 GiB of sparse data takes no disk space but reads as zeros for the whole length; at 16 KiB
    // per piece that is 65536 pieces, the total that the progress label shows.
    writeSparseFile(large, qint64(1) << 30);
    window_->setSource(large);
    auto *pieceSize = child<QComboBox>("pieceSizeCombo");
    pieceSize->setCurrentIndex(pieceSize->findData(16 * 1024));

    QSignalSpy finished(window_, &MakerWindow::runFinished);
    QTest::mouseClick(child<QPushButton>("createButton"), Qt::LeftButton);
    // The window keeps painting progress while the worker hashes.
    auto *progressText = child<QLabel>("progressLabel");
    // First the label must reach the total, then change again, which shows the window keeps
    // repainting while the worker hashes.
    QTRY_VERIFY_WITH_TIMEOUT(progressText->text().contains(u"of 65536"_s), 20000);
    const QString first = progressText->text();
    QTRY_VERIFY_WITH_TIMEOUT(progressText->text() != first, 20000);
    // The run is still going, so the Cancel below lands in the middle of hashing.
    QVERIFY(finished.isEmpty());

    QTest::mouseClick(child<QPushButton>("cancelButton"), Qt::LeftButton);
    QVERIFY(finished.wait(20000));
    const auto result = finished.at(0).at(0).value<MakeResult>();
    QCOMPARE(int(result.error), int(MakeError::Cancelled));
    QCOMPARE(child<QLabel>("statusLabel")->text(), u"Cancelled; nothing was saved"_s);
    // A cancel is reported in the status label without the error marking that refusals get.
    QCOMPARE(child<QLabel>("statusLabel")->property("isError").toBool(), false);
    QVERIFY(!child<QFrame>("resultFrame")->isVisible());
    QVERIFY(child<QPushButton>("createButton")->isEnabled());
    QVERIFY(child<QLineEdit>("sourceEdit")->isEnabled());
    QVERIFY(!child<QPushButton>("cancelButton")->isEnabled());
    // The output is written only at the end, so a cancelled run leaves the repository with no
    // file, not even a partial torrent.
    QCOMPARE(filesBelow(repository_), QStringList());
}

void MakerWindowTest::refusedInputIsShownAtItsField_data()
{
    QTest::addColumn<QString>("source"); // below the test folder
    QTest::addColumn<QString>("trackers");
    QTest::addColumn<QString>("webSeeds");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("field");
    // Refusals must come before the question about replacing an existing torrent; the last row
    // checks that order.
    QTest::addColumn<bool>("torrentExists"); // no question about replacing it comes first

    // With no source, an output path is filled in below, so the only thing missing is the source.
    QTest::newRow("nothing chosen") << QString() << QString() << QString() << u"Choose a file or a folder"_s
                                    << u"sourceEdit"_s << false;
    QTest::newRow("missing") << u"gone.bin"_s << QString() << QString() << u"gone.bin does not exist"_s
                             << u"sourceEdit"_s << false;
    QTest::newRow("empty folder") << u"empty"_s << QString() << QString() << u"holds no files with content"_s
                                  << u"sourceEdit"_s << false;
    // The broken address lacks its colon and sits after a blank line, so the check reaches the
    // second tier and quotes the bad line.
    QTest::newRow("bad tracker in the second tier")
        << u"file.bin"_s << u"http://ok.example/a\n\nhttp//broken.example"_s << QString()
        << u"\"http//broken.example\" is not a tracker address"_s << u"trackersEdit"_s << false;
    QTest::newRow("bad web seed") << u"file.bin"_s << QString() << u"seed.example/files"_s
                                  << u"\"seed.example/files\" is not a web seed address"_s
                                  << u"webSeedsEdit"_s << false;
    QTest::newRow("bad web seed, the torrent already there")
        << u"file.bin"_s << QString() << u"seed.example/files"_s
        << u"\"seed.example/files\" is not a web seed address"_s << u"webSeedsEdit"_s << true;
}

void MakerWindowTest::refusedInputIsShownAtItsField()
{
    QFETCH(QString, source);
    QFETCH(QString, trackers);
    QFETCH(QString, webSeeds);
    QFETCH(QString, message);
    QFETCH(QString, field);
    QFETCH(bool, torrentExists);
    // Every row gets the same file.bin and empty folder, so the rows differ only in the fetched
    // fields.
    writeFile(dir_->filePath(u"file.bin"_s), patternBytes(5000, 1));
    if (torrentExists)
        writeFile(repository_ + u"/file.bin.torrent"_s, "uploaded");
    QDir().mkpath(dir_->filePath(u"empty"_s));
    if (!source.isEmpty())
        window_->setSource(dir_->filePath(source));
    child<QPlainTextEdit>("trackersEdit")->setPlainText(trackers);
    child<QPlainTextEdit>("webSeedsEdit")->setPlainText(webSeeds);
    if (source.isEmpty())
        child<QLineEdit>("outputEdit")->setText(repository_ + u"/x.torrent"_s);

    QSignalSpy finished(window_, &MakerWindow::runFinished);
    QTest::mouseClick(child<QPushButton>("createButton"), Qt::LeftButton);
    // A refused run still emits runFinished, so the test waits on the signal as for a real run.
    QVERIFY(finished.wait(20000));
    auto *status = child<QLabel>("statusLabel");
    QVERIFY2(status->text().contains(message), qPrintable(status->text()));
    QVERIFY(status->property("isError").toBool());
    // Compared by object name; with no focused widget the empty string fails the comparison.
    QCOMPARE(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString(), field);
    QVERIFY(!child<QFrame>("resultFrame")->isVisible());
    QVERIFY(child<QPushButton>("createButton")->isEnabled());
    // Refusals appear in the status label, with no message box; with the torrent already present,
    // no replace question appears either.
    QVERIFY(!window_->findChild<QMessageBox *>());
    // Only what the test itself put there remains in the repository.
    QCOMPARE(filesBelow(repository_), torrentExists ? QStringList{u"file.bin.torrent"_s} : QStringList());
}

void MakerWindowTest::chosenOutputStaysWhenTheSourceChanges()
{
    auto *output = child<QLineEdit>("outputEdit");
    // The paths need not exist: the proposed name comes from the last path component, and it
    // follows each new source until the user edits the field.
    window_->setSource(u"/data/first"_s);
    QCOMPARE(output->text(), repository_ + u"/first.torrent"_s);
    window_->setSource(u"/data/second.iso"_s);
    QCOMPARE(output->text(), repository_ + u"/second.iso.torrent"_s);
    output->clear();
    // Typed with key clicks, as a user would, and from then on the window keeps this output across
    // source changes.
    QTest::keyClicks(output, u"/elsewhere/mine.torrent"_s);
    window_->setSource(u"/data/third"_s);
    QCOMPARE(output->text(), u"/elsewhere/mine.torrent"_s);
    QCOMPARE(window_->options().outputPath, u"/elsewhere/mine.torrent"_s);
}

// Creates the application object and runs each private slot of MakerWindowTest as a test, with
// init before and cleanup after each.
QTEST_MAIN(MakerWindowTest)

void MakerWindowTest::reopen()
{
    // The new window is built on the same store, so everything it shows must come from what the
    // previous window saved there.
    delete window_;
    window_ = new MakerWindow(dir_->filePath(u"install/repository"_s), *store_);
    window_->show();
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_));
}

void MakerWindowTest::clickCreateAndWait()
{
    // The spy is set before the click; the run must finish within 60 seconds and succeed, with its
    // message shown if not.
    QSignalSpy finished(window_, &MakerWindow::runFinished);
    QTest::mouseClick(child<QPushButton>("createButton"), Qt::LeftButton);
    QVERIFY(finished.wait(60000));
    const auto result = finished.at(0).at(0).value<MakeResult>();
    QVERIFY2(result.ok(), qPrintable(result.message));
}

void MakerWindowTest::anExistingTorrentIsReplacedOnlyAfterTheUserSaysSo()
{
    const QString source = dir_->filePath(u"film.mkv"_s);
    writeFile(source, patternBytes(50000, 4));
    window_->setSource(source);
    const QString output = repository_ + u"/film.mkv.torrent"_s;
    const QByteArray uploaded = "the torrent already uploaded";
    writeFile(output, uploaded);
    auto contentOf = [&] {
        QFile f(output);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    // The question is found by its object name among the window's children; a null result means it
    // is not there.
    auto question = [&] { return window_->findChild<QMessageBox *>(u"replaceQuestion"_s); };

    QSignalSpy finished(window_, &MakerWindow::runFinished);
    QTest::mouseClick(child<QPushButton>("createButton"), Qt::LeftButton);
    // The test goes on while the question is open, so the window shows it without blocking the
    // click; QTRY_VERIFY lets the event loop run until it appears.
    QTRY_VERIFY(question() && question()->isVisible());
    QVERIFY2(question()->text().contains(output), qPrintable(question()->text()));
    // The question comes before any work starts: no run is going while it waits.
    QVERIFY(!window_->isRunning());
    QTest::mouseClick(question()->findChild<QPushButton *>(u"keepButton"_s), Qt::LeftButton);
    // The box must be destroyed, not just hidden, since findChild also finds hidden children.
    QTRY_VERIFY(!question());
    QVERIFY(!window_->isRunning());
    // Keep ends without a run, so runFinished is never emitted and the uploaded file is untouched.
    QCOMPARE(finished.size(), 0);
    QCOMPARE(contentOf(), uploaded);
    // Focus goes to the output field, where the user can choose another name.
    QCOMPARE(window_->focusWidget(), child<QLineEdit>("outputEdit"));

    QTest::mouseClick(child<QPushButton>("createButton"), Qt::LeftButton);
    QTRY_VERIFY(question() && question()->isVisible());
    QTest::mouseClick(question()->findChild<QPushButton *>(u"replaceButton"_s), Qt::LeftButton);
    QVERIFY(finished.wait(60000));
    const auto result = finished.at(0).at(0).value<MakeResult>();
    QVERIFY2(result.ok(), qPrintable(result.message));
    QCOMPARE(readTorrent(output)->name(), std::string("film.mkv"));
}

void MakerWindowTest::choicesAreRememberedForTheNextRun()
{
    const QString data = dir_->filePath(u"data"_s);
    writeFile(data + u"/Album/01.flac"_s, patternBytes(80000, 7));
    writeFile(data + u"/other.iso"_s, patternBytes(30000, 8));

    // The first run, on a store that holds nothing yet.
    auto *recent = child<QComboBox>("recentTrackersCombo");
    // On an empty store, the recent trackers list holds one entry at index 0, and it is returned
    // to after each choice below.
    QCOMPARE(recent->count(), 1);
    window_->setSource(data + u"/Album"_s);
    child<QPlainTextEdit>("trackersEdit")->setPlainText(u"http://a.example/announce\n\nudp://b.example:80"_s);
    child<QPlainTextEdit>("webSeedsEdit")->setPlainText(u"http://seed.example/files/"_s);
    auto *pieceSize = child<QComboBox>("pieceSizeCombo");
    pieceSize->setCurrentIndex(pieceSize->findData(32 * 1024));
    auto *format = child<QComboBox>("formatCombo");
    format->setCurrentIndex(format->findData(int(TorrentFormat::Hybrid)));
    child<QCheckBox>("privateCheck")->setChecked(true);
    clickCreateAndWait();
    // The format is stored as the word "hybrid", not as the enum's number.
    QCOMPARE(store_->regReadString(u"Software\\Tarnwell\\Maker"_s, u"Format"_s), u"hybrid"_s);

    // The next start shows the choices again and offers the trackers.
    reopen();
    QCOMPARE(child<QPlainTextEdit>("webSeedsEdit")->toPlainText(), u"http://seed.example/files/"_s);
    QCOMPARE(child<QComboBox>("pieceSizeCombo")->currentData().toInt(), 32 * 1024);
    QCOMPARE(child<QComboBox>("formatCombo")->currentData().toInt(), int(TorrentFormat::Hybrid));
    QVERIFY(child<QCheckBox>("privateCheck")->isChecked());
    // The remembered folder is the one holding the source, not the source itself.
    QCOMPARE(loadMemory(*store_).lastFolder, data);
    auto *trackers = child<QPlainTextEdit>("trackersEdit");
    // The tracker field starts empty on a new start; earlier trackers are offered only through the
    // list.
    QCOMPARE(trackers->toPlainText(), QString());
    recent = child<QComboBox>("recentTrackersCombo");
    // Index 0 plus the two trackers of the last run, in the order they were entered.
    QCOMPARE(recent->count(), 3);
    QCOMPARE(recent->itemText(1), u"http://a.example/announce"_s);
    QCOMPARE(recent->itemText(2), u"udp://b.example:80"_s);
    // Each choice is a tier of its own, and comes once.
    for (const int index : {2, 1, 2})
        emit recent->activated(index);
    // Choosing b, then a, then b again gives b, a blank line, then a: each new choice starts a
    // tier, and b is not added twice.
    QCOMPARE(trackers->toPlainText(), u"udp://b.example:80\n\nhttp://a.example/announce"_s);
    QCOMPARE(recent->currentIndex(), 0);

    // A later run's tracker comes first; the unchecked box and v1 are remembered too.
    trackers->setPlainText(u"http://c.example/announce"_s);
    child<QCheckBox>("privateCheck")->setChecked(false);
    format = child<QComboBox>("formatCombo");
    format->setCurrentIndex(format->findData(int(TorrentFormat::V1)));
    window_->setSource(data + u"/other.iso"_s);
    clickCreateAndWait();
    reopen();
    recent = child<QComboBox>("recentTrackersCombo");
    // The second run used only c, yet a and b stay in the list behind it: the newest run comes
    // first and older entries are kept.
    QCOMPARE(recent->count(), 4);
    QCOMPARE(recent->itemText(1), u"http://c.example/announce"_s);
    QCOMPARE(recent->itemText(2), u"http://a.example/announce"_s);
    QVERIFY(!child<QCheckBox>("privateCheck")->isChecked());
    QCOMPARE(child<QComboBox>("formatCombo")->currentData().toInt(), int(TorrentFormat::V1));
}
