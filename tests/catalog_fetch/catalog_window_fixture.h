// Shared by the fetch and search suites: the main window with the catalogue wiring on a demo
// server, an installation folder with its repository, the message window, and a desktop whose
// only ".torrent" handler records the path it was given.
#pragma once

#include "common/clock.h"
#include "core/catalog_client.h"
#include "demo_server_process.h"
#include "main_window_controls.h"
#include "protocol/endpoints.h"
#include "ui/catalog_wiring.h"
#include "ui/download_window.h"
#include "ui/main_window.h"
#include "ui/message_window.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QTreeView>

#include <memory>
#include <string>

namespace catalog_test {

using namespace Qt::StringLiterals;
using tarnwell::core::TorrentFetchController;
using tarnwell::protocol::Endpoints;

inline constexpr int kWaitMs = 15000;
inline const QString kInstallId = u"FetchTest7"_s;
inline const QString kCorrupt = u"File torrent corrupt..."_s;
inline const QString kNotStored = u"Error in torrent try again..."_s;
inline constexpr char kDownloadPath[] = "/modules/Bittorrent/download.php";
inline constexpr char kSearchPath[] = "/tarnfold/search.php";
inline constexpr char kTag[] = "[127.0.0.1]";

inline Endpoints endpointsFor(int port)
{
    const std::string host = "127.0.0.1:" + std::to_string(port);
    return Endpoints{host, host, host, host, "104729130583"};
}

inline QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// A small valid torrent whose "pieces" hold every byte from 128 to 255.
inline QByteArray highByteTorrent(const QByteArray &name = "high-bytes")
{
    QByteArray pieces;
    for (int b = 128; b < 256; ++b)
        pieces.append(char(b));
    for (int b = 0; b < 12; ++b)
        pieces.append(char(b));
    const QByteArray info = "d6:lengthi" + QByteArray::number(6 * 16384 + 1) + "e4:name" +
                            QByteArray::number(name.size()) + ':' + name + "12:piece lengthi16384e6:pieces" +
                            QByteArray::number(pieces.size()) + ':' + pieces + 'e';
    return "d8:announce25:http://127.0.0.1/announce4:info" + info + 'e';
}

// One record line of a search answer or page, as the server sends it.
inline std::string recordLine(int id, const std::string &serverFileName,
                              const std::string &description = "about it", int category = 6)
{
    const std::string f = "\x01";
    return std::to_string(id) + f + serverFileName + f + description + f + std::to_string(category) + f +
           "2048" + f + "2" + f + "9" + f + "5" + f + "12" + f + "\r";
}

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
        // xdg-open asks for a display before it looks up a handler; nothing connects to it.
        if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
            qputenv("DISPLAY", ":97");
    }

    bool ok() const { return dir_.isValid(); }

    QStringList recorded() const
    {
        QStringList lines = QString::fromUtf8(readAll(recordFile_)).split(u'\n');
        lines.removeAll(QString());
        return lines;
    }
    bool waitForRecords(int count) const
    {
        return QTest::qWaitFor([&] { return recorded().size() >= count; }, kWaitMs);
    }

  private:
    QTemporaryDir dir_;
    QString recordFile_;
};

// Key presses carrying each character, as a keyboard or an input method delivers them.
inline void typeText(QWidget *widget, const QString &text)
{
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// The main window bound to a catalogue client on the server's port, in a fresh installation
// folder with an empty repository.
struct CatalogWindow {
    QTemporaryDir programDir;
    QNetworkAccessManager network;
    std::unique_ptr<tarnwell::core::CatalogClient> client;
    std::unique_ptr<tarnwell::ui::Form1> form;
    std::unique_ptr<tarnwell::testing::MainWindowControls> controls;
    std::unique_ptr<tarnwell::ui::CatalogWiring> wiring;
    tarnwell::ManualClock clock; // the message window stays until a test closes it
    std::unique_ptr<tarnwell::ui::MessageCenter> messagesCenter;

    CatalogWindow(int port, tarnwell::core::TransferSettings settings = {}, bool withRepository = true,
                  tarnwell::ui::DesktopHooks desktop = {})
    {
        if (withRepository)
            QDir().mkpath(repository());
        client = std::make_unique<tarnwell::core::CatalogClient>(
            network, tarnwell::core::ClientIdentity{kInstallId, u"1.0"_s},
            tarnwell::Installation(programDir.path()),
            tarnwell::core::CatalogClient::Options{endpointsFor(port), settings, {}});
        form = std::make_unique<tarnwell::ui::Form1>(client->connection().state(), client->installation());
        controls = std::make_unique<tarnwell::testing::MainWindowControls>(form.get());
        wiring = std::make_unique<tarnwell::ui::CatalogWiring>(*form, *client, std::move(desktop));
        messagesCenter = std::make_unique<tarnwell::ui::MessageCenter>(form->secondaryWindows(), clock);
        QObject::connect(form.get(), &tarnwell::ui::Form1::message, messagesCenter.get(),
                         &tarnwell::ui::MessageCenter::showMessage);
        form->resize(1000, 700);
        form->show();
    }
    ~CatalogWindow()
    {
        messagesCenter.reset();
        wiring.reset();
        form.reset();
        client.reset();
    }

    const tarnwell::testing::MainWindowControls &ui() const { return *controls; }
    QString repository() const { return programDir.path() + u"/repository"_s; }
    QStringList storedFiles() const { return QDir(repository()).entryList(QDir::Files | QDir::Hidden); }
    TorrentFetchController &torrents() { return client->torrents(); }
    tarnwell::ui::DownloadWindowHost &downloads() { return wiring->downloads(); }
    const tarnwell::ui::MessageCenter &messages() const { return *messagesCenter; }

    // The toolbar's Connect, as a click; true once the first page is listed.
    bool connectToServer()
    {
        QSignalSpy done(&client->connection(), &tarnwell::core::ConnectionController::connectFinished);
        QTest::mouseClick(ui().toolbar->widgetForAction(ui().connectAction), Qt::LeftButton);
        return done.wait(kWaitMs) && done.first().first().toBool();
    }

    // Types the query, chooses the category and presses "Search..."; true once the answer was
    // listed (false for a failed request or answer, and when no request went out).
    bool search(const QString &query, const QString &category)
    {
        ui().queryBox->clear();
        typeText(ui().queryBox, query);
        ui().categoryBox->setCurrentIndex(ui().categoryBox->findText(category));
        QSignalSpy finished(&client->search(), &tarnwell::core::SearchController::searchFinished);
        QTest::mouseClick(ui().searchButton, Qt::LeftButton);
        if (!client->search().isSearching())
            return false;
        return finished.wait(kWaitMs) && finished.first().first().toBool();
    }

    static QPoint rowCentre(QTreeView *view, int row)
    {
        return view->visualRect(view->model()->index(row, 0)).center();
    }
    static void clickRow(QTreeView *view, int row)
    {
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rowCentre(view, row));
    }
    static void doubleClickRow(QTreeView *view, int row)
    {
        clickRow(view, row);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, rowCentre(view, row));
    }

    // Double-clicks a row and waits for the fetch to end; the outcome, or -1 when it did not end.
    int fetchRow(QTreeView *view, int row)
    {
        QSignalSpy finished(&torrents(), &TorrentFetchController::finished);
        doubleClickRow(view, row);
        if (finished.isEmpty() && !finished.wait(kWaitMs))
            return -1;
        return static_cast<int>(finished.first().first().value<TorrentFetchController::Outcome>());
    }

    QString messageText() const
    {
        return messages().window() && messages().window()->isVisible()
                   ? messages().window()->textLabel->text()
                   : QString();
    }
    void closeMessage()
    {
        if (messages().window())
            messages().window()->close();
    }
    bool downloadWindowOpen() const
    {
        return wiring->downloads().window() && wiring->downloads().window()->isVisible();
    }
};

// Requests the server saw whose target starts with prefix, targets as sent.
inline QStringList requestsTo(tarnwell::testing::DemoServerProcess &server, const std::string &prefix)
{
    QStringList out;
    for (const std::string &r : server.requests()) {
        const auto space = r.find(' ');
        if (space != std::string::npos && r.compare(space + 1, prefix.size(), prefix) == 0)
            out << QString::fromStdString(r.substr(space + 1));
    }
    return out;
}

} // namespace catalog_test
