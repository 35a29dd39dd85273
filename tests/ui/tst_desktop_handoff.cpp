// The hand-off of a fetched torrent to the desktop, end to end: the whole program on the demo
// server, the real GIO lookup of the ".torrent" handler and the real xdg-open, to a handler
// that records the path it was given. The offscreen platform cannot open documents, so the
// suite runs on an X server of its own.

#include "app_fixture.h"
#include "own_display_main.h"

#include "core/torrent_table_model.h"

#include <QApplication>
#include <QFileInfo>

using namespace app_test;
using tarnwell::testing::DemoServerProcess;
using Outcome = TorrentFetchController::Outcome;

namespace {

// A desktop for this process and its children: XDG folders of its own, no desktop
// environment named, so xdg-open takes its generic road (xdg-mime, mimeapps.list, the
// .desktop file's Exec). The handler appends each argument it gets to a file.
class RecordingDesktop {
  public:
    RecordingDesktop()
    {
        const QString root = dir_.path();
        QDir().mkpath(root + u"/data/applications"_s);
        QDir().mkpath(root + u"/config"_s);
        recordFile_ = root + u"/record.txt"_s;
        const QString script = root + u"/recorder.sh"_s;
        writeFile(script, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + recordFile_.toUtf8() + "'\n");
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        writeFile(root + u"/data/applications/recorder.desktop"_s,
                  "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + script.toUtf8() +
                      " %f\nMimeType=application/x-bittorrent;\nNoDisplay=true\n");
        writeFile(root + u"/config/mimeapps.list"_s,
                  "[Default Applications]\napplication/x-bittorrent=recorder.desktop\n");

        qputenv("XDG_DATA_HOME", (root + u"/data"_s).toUtf8());
        qputenv("XDG_CONFIG_HOME", (root + u"/config"_s).toUtf8());
        for (const char *name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                                 "GNOME_DESKTOP_SESSION_ID", "MATE_DESKTOP_SESSION_ID", "BROWSER"})
            qunsetenv(name);
    }

    bool ok() const { return dir_.isValid(); }

    QStringList recorded() const
    {
        QStringList lines = QString::fromUtf8(readAll(recordFile_)).split(u'\n');
        lines.removeAll(QString());
        return lines;
    }

  private:
    QTemporaryDir dir_;
    QString recordFile_;
};

} // namespace

class DesktopHandOffTest : public QObject {
    Q_OBJECT

    std::unique_ptr<RecordingDesktop> desktop_;
    std::unique_ptr<DemoServerProcess> server_;

    // The file of that row was stored and reached the desktop's handler, which the status
    // bar names.
    void checkHandedOff(CatalogApp &w, const tarnwell::protocol::CatalogRow &row, int recordsBefore)
    {
        const QString path = w.repository() + u'/' +
                             tarnwell::core::TorrentTableModel::toText(row.displayName()) + u".torrent"_s;
        QVERIFY(QFileInfo(path).isFile());
        QTRY_COMPARE_WITH_TIMEOUT(desktop_->recorded().size(), recordsBefore + 1, kWaitMs);
        QCOMPARE(desktop_->recorded().last(), path);
        QCOMPARE(w.ui().activityLabel->text(), QFileInfo(path).fileName() + u" sent to Recorder"_s);
        QVERIFY(!w.ui().handOffBar->isVisible());
        QTRY_VERIFY(!w.downloadWindowOpen());
    }

  private slots:
    void initTestCase()
    {
        desktop_ = std::make_unique<RecordingDesktop>();
        QVERIFY(desktop_->ok());
        server_ = std::make_unique<DemoServerProcess>();
    }

    // A double-click in the catalogue list, and Enter on a search result.
    void rowsReachTheDesktopsHandler()
    {
        CatalogApp w(server_->port(), {}, true, tarnwell::ui::DesktopHooks{});
        QVERIFY(w.connectToServer());
        const auto row = w.client->pages().catalogRows().at(0);
        int records = int(desktop_->recorded().size());
        QCOMPARE(w.fetchRow(w.ui().torrentList, 0), int(Outcome::HandedOff));
        checkHandedOff(w, row, records);

        QVERIFY(w.search(u"Café"_s, u"All"_s));
        const auto result = w.client->search().searchRows().at(0);
        CatalogApp::clickRow(w.ui().searchList, 0);
        records = int(desktop_->recorded().size());
        QSignalSpy finished(&w.torrents(), &TorrentFetchController::finished);
        QTest::keyClick(w.ui().searchList, Qt::Key_Return);
        QVERIFY(finished.size() == 1 || finished.wait(kWaitMs));
        QCOMPARE(finished.first().first().value<Outcome>(), Outcome::HandedOff);
        checkHandedOff(w, result, records);
        QCOMPARE(w.messageText(), QString());
    }
};

int main(int argc, char **argv)
{
    return tarnwell::testing::runOnOwnDisplay<DesktopHandOffTest>(argc, argv);
}

#include "tst_desktop_handoff.moc"
