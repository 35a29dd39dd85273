/*
 * Ties the main window's two torrent lists, the client's fetch controller and the hand-off bar
 * together. Enter or a double-click in either list goes straight to the controller's openTorrent,
 * and a right-click builds a fresh row menu for the selection. Each stored file reaches handOff
 * through the controller's hand-off callback. handOff sends it to the remote client while one is
 * named, and to the desktop's handler otherwise. The outcome is reported in the status bar, or in
 * the hand-off bar when nobody took the file. Stored-torrent marks come from a scan of the
 * repository folder after every model reset, and from handedOff for single new files.
 */
#include "ui/fetch_presenter.h"

#include "common/processes.h"
#include "common/wire.h"
#include "core/catalog_client.h"
#include "core/remote_hand_off.h"
#include "tarnwell_config.h"
#include "ui/association.h"
#include "ui/catalog_view.h"
#include "ui/hand_off_bar.h"
#include "ui/main_window.h"
#include "ui/search_view.h"
#include "ui/torrent_list_view.h"

#include <QAction>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>

namespace tarnwell::ui {

namespace {

const QString kTorrentSuffix = QStringLiteral(".torrent");

} // namespace

// downloads_ is built from the controller here, so the download window follows every fetch from
// the moment the presenter exists.
FetchPresenter::FetchPresenter(MainWindow &window, core::CatalogClient &client, DesktopHooks desktop,
                               QObject *parent)
    : QObject(parent), window_(window), client_(client), desktop_(std::move(desktop)),
      downloads_(client.torrents(), window.secondaryWindows(), &window)
{
    core::TorrentFetchController &torrents = client_.torrents();
    // Both lists get the same wiring; the lambda keeps which list asked, since Rate and Comments
    // belong to the catalogue list only.
    for (TorrentListView *list : {&window_.catalogView().list(), &window_.searchView().list()}) {
        connect(list, &TorrentListView::openRequested, &torrents, &core::TorrentFetchController::openTorrent);
        connect(list, &TorrentListView::menuRequested, this,
                [this, list](const QPoint &pos) { showRowMenu(*list, pos); });
    }
    // Stored torrents are marked in both lists, from the folder at every new page.
    for (core::TorrentTableModel *model : {client_.pages().model(), client_.search().model()})
        connect(model, &QAbstractItemModel::modelReset, this, &FetchPresenter::rescanRepository);
    // Rows already in the models are marked now, before any reset has happened.
    rescanRepository();

    // The hand-off, and what the user sees of it.
    torrents.setHandOff([this](const QString &path) { handOff(path); });
    // A new hand-off marks its one row without a rescan of the folder.
    connect(&torrents, &core::TorrentFetchController::handedOff, this, &FetchPresenter::markStored);
    // The status bar tells the latest fetch's outcome, and why a row asked for again is not
    // fetched again.
    connect(&torrents, &core::TorrentFetchController::finished, this, &FetchPresenter::showOutcome);
    connect(&torrents, &core::TorrentFetchController::repeatRefused, this, &FetchPresenter::showRepeat);
    HandOffBar &bar = window_.handOffBar();
    connect(&bar, &HandOffBar::openFolderClicked, this, [this] {
        // The button opens the folder that holds the stored file, not the file itself.
        openUrl(QUrl::fromLocalFile(QFileInfo(window_.handOffBar().storedPath()).absolutePath()));
    });
    connect(&bar, &HandOffBar::saveAsClicked, this, &FetchPresenter::saveStoredAs);
    connect(&bar, &HandOffBar::getClientClicked, this,
            [this] { openUrl(QUrl(QString::fromLatin1(config::ClientDownloadAddress))); });
    connect(&bar, &HandOffBar::openWithDesktopClicked, this,
            [this] { handOffToDesktop(window_.handOffBar().storedPath()); });
}

FetchPresenter::~FetchPresenter()
{
    // The controller outlives this presenter; its hand-off must not call into it.
    client_.torrents().setHandOff({});
}

QMenu *FetchPresenter::rowMenu() const
{
    return rowMenu_.data();
}

bool FetchPresenter::openUrl(const QUrl &url) const
{
    // A test hook, when set, replaces the real desktop call.
    return desktop_.openUrl ? desktop_.openUrl(url) : openWithDesktop(url);
}

void FetchPresenter::setRemoteHandOff(core::RemoteHandOff *remote)
{
    // Dropping the old remote's connections keeps its late finished signals away from
    // remoteFinished.
    if (remote_)
        remote_->disconnect(this);
    remote_ = remote;
    // Passing null sends every later hand-off to the desktop.
    if (remote_)
        connect(remote_, &core::RemoteHandOff::finished, this, &FetchPresenter::remoteFinished);
}

void FetchPresenter::handOff(const QString &path)
{
    // remote_ is a QPointer, so a deleted remote counts as none and the desktop handler takes the
    // file.
    if (!remote_ || !remote_->isRemote()) {
        handOffToDesktop(path);
        return;
    }
    // This "sending to …" text stays until remoteFinished replaces it with the report.
    window_.showActivity(QFileInfo(path).fileName() + QStringLiteral(" sending to ") + remote_->where() +
                         QStringLiteral("\u2026"));
    remote_->handOff(path);
}

void FetchPresenter::remoteFinished(const QString &path, const core::RemoteReport &report)
{
    const QString fileName = QFileInfo(path).fileName();
    // On delivery any bar left from an earlier failure is hidden, and the report text follows the
    // file name.
    if (report.delivered()) {
        window_.handOffBar().hide();
        window_.showActivity(fileName + QLatin1Char(' ') + report.text);
        return;
    }
    // The file stays in the repository; the desktop's application is the way out.
    window_.showActivity(fileName + QStringLiteral(" not sent: ") + report.text);
    // true shows the bar's desktop button, so the user can still open the file locally.
    window_.handOffBar().showFor(
        path, fileName + QStringLiteral(" was not sent: ") + report.text + QLatin1Char('.'), true);
}

void FetchPresenter::handOffToDesktop(const QString &path)
{
    // The hook is used when set, and otherwise torrentHandlerName(), whose std::string is
    // converted here.
    const QString handler = desktop_.torrentHandlerName ? desktop_.torrentHandlerName()
                                                        : QString::fromStdString(torrentHandlerName());
    const QString fileName = QFileInfo(path).fileName();
    // With no handler nothing is opened; the bar offers the folder, Save as and a client instead.
    if (handler.isEmpty()) {
        window_.showActivity(fileName + QStringLiteral(" stored; no application opens .torrent files"));
        window_.handOffBar().showFor(path,
                                     QStringLiteral("No application on this desktop opens .torrent files."));
        return;
    }
    // Opening the file's URL hands it to the handler, and false means the handler could not be
    // started.
    if (!openUrl(QUrl::fromLocalFile(path))) {
        window_.showActivity(fileName + QStringLiteral(" could not be handed to ") + handler);
        window_.handOffBar().showFor(path, handler + QStringLiteral(" could not be started for ") + fileName +
                                               QLatin1Char('.'));
        return;
    }
    // On success any bar from an earlier hand-off is hidden.
    window_.handOffBar().hide();
    window_.showActivity(fileName + QStringLiteral(" sent to ") + handler);
}

void FetchPresenter::showOutcome(core::TorrentFetchController::Outcome outcome, const QString &name)
{
    using Outcome = core::TorrentFetchController::Outcome;
    // The name comes without its suffix: for "abc" and Aborted the status reads "abc.torrent not
    // fetched: cancelled".
    const QString file = name + kTorrentSuffix;
    switch (outcome) {
    case Outcome::HandedOff: // handOff() said where it went
        return;
    case Outcome::Corrupt:
        window_.showActivity(file + QStringLiteral(" not fetched: the server's answer is not a torrent"));
        return;
    case Outcome::RequestFailed:
        window_.showActivity(file + QStringLiteral(" not fetched: no answer from the server"));
        return;
    // Both cases end with the same message.
    case Outcome::NotStored:
    case Outcome::Failed:
        window_.showActivity(file + QStringLiteral(" could not be stored"));
        return;
    case Outcome::Aborted:
        window_.showActivity(file + QStringLiteral(" not fetched: cancelled"));
        return;
    }
}

void FetchPresenter::showRepeat(const QString &name, core::TorrentFetchController::Repeat why)
{
    using Repeat = core::TorrentFetchController::Repeat;
    // Each reason the controller gives for refusing a second request gets its own status text.
    const QString file = name + kTorrentSuffix;
    switch (why) {
    case Repeat::Waiting:
        window_.showActivity(file + QStringLiteral(" is already waiting its turn"));
        return;
    case Repeat::Running:
        window_.showActivity(file + QStringLiteral(" is being fetched already"));
        return;
    case Repeat::JustHandedOff:
        window_.showActivity(file + QStringLiteral(" was opened moments ago; not fetched again"));
        return;
    }
}

void FetchPresenter::saveStoredAs()
{
    // The path is read once and captured, so a later showFor cannot change what this dialog
    // copies.
    const QString source = window_.handOffBar().storedPath();
    auto *dialog = new QFileDialog(&window_, QStringLiteral("Save as"),
                                   QDir::homePath() + QLatin1Char('/') + QFileInfo(source).fileName(),
                                   QStringLiteral("Torrent files (*.torrent)"));
    dialog->setObjectName(QStringLiteral("saveAsDialog"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    // The dialog deletes itself after closing; open() shows it window-modal and returns at once,
    // so the copy happens in the fileSelected handler.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QFileDialog::fileSelected, this, [this, source](const QString &target) {
        // Saving onto the stored file itself is ignored, because the remove below would otherwise
        // delete the source.
        if (target == source)
            return;
        // QFile::copy does not overwrite, so any file at the target is removed first.
        QFile::remove(target);
        if (QFile::copy(source, target))
            window_.showActivity(QFileInfo(target).fileName() + QStringLiteral(" saved in ") +
                                 QDir::toNativeSeparators(QFileInfo(target).absolutePath()));
        else
            emit message(QStringLiteral("The torrent could not be saved there..."), core::MessageKind::Error);
    });
    dialog->open();
}

void FetchPresenter::rescanRepository()
{
    // Keys are file names without ".torrent" ("abc.torrent" becomes "abc"); values are the files'
    // modification times.
    QHash<QString, QDateTime> stored;
    const QDir folder(client_.torrents().repositoryFolder());
    // QDir::Hidden also counts stored files whose names begin with a dot.
    const auto entries = folder.entryInfoList({QStringLiteral("*.torrent")}, QDir::Files | QDir::Hidden);
    for (const QFileInfo &file : entries)
        stored.insert(file.fileName().chopped(kTorrentSuffix.size()), file.lastModified());
    // Both models get the same map, which replaces the marks they held.
    client_.pages().model()->setFetched(stored);
    client_.search().model()->setFetched(stored);
}

void FetchPresenter::markStored(const QString &path)
{
    QString name = QFileInfo(path).fileName();
    // Paths without the suffix are ignored; the mark carries the current time rather than the
    // file's.
    if (!name.endsWith(kTorrentSuffix))
        return;
    name.chop(kTorrentSuffix.size());
    const QDateTime when = QDateTime::currentDateTime();
    client_.pages().model()->markFetched(name, when);
    client_.search().model()->markFetched(name, when);
}

void FetchPresenter::showRowMenu(TorrentListView &list, const QPoint &pos)
{
    const std::vector<protocol::CatalogRow> rows = list.selectedRows();
    // With nothing selected no menu opens.
    if (rows.empty())
        return;

    // A menu still open is closed and deletes itself, and then rowMenu_ turns null.
    if (rowMenu_)
        rowMenu_->close();
    auto *menu = new QMenu(&list);
    menu->setObjectName(QStringLiteral("rowMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    rowMenu_ = menu;

    QStringList names;
    QStringList links;
    for (const auto &row : rows) {
        // Names and links are collected once, when the menu opens, and the copy actions capture
        // them by value.
        names << fromWire(row.displayName());
        links << wireUrl(client_.endpoints().torrentUrl(row.record.id, row.record.serverFileName))
                     .toString(QUrl::FullyEncoded);
    }

    const bool several = rows.size() > 1;
    // For three rows the label reads "Fetch and open 3 torrents".
    QAction *fetch = menu->addAction(several ? QStringLiteral("Fetch and open %1 torrents").arg(rows.size())
                                             : QStringLiteral("Fetch and open"));
    fetch->setObjectName(QStringLiteral("fetchAndOpen"));
    menu->setDefaultAction(fetch);
    // The rows are captured by value, so a selection change after the menu opened does not change
    // what is fetched.
    connect(fetch, &QAction::triggered, this, [this, rows] {
        // In list order; the fetch controller takes them one after the other.
        for (const auto &row : rows)
            client_.torrents().openTorrent(row.record);
    });
    menu->addSeparator();
    QAction *copyName = menu->addAction(several ? QStringLiteral("Copy names") : QStringLiteral("Copy name"));
    copyName->setObjectName(QStringLiteral("copyName"));
    connect(copyName, &QAction::triggered, this,
            [names] { QGuiApplication::clipboard()->setText(names.join(QLatin1Char('\n'))); });
    QAction *copyLink = menu->addAction(several ? QStringLiteral("Copy download links")
                                                : QStringLiteral("Copy download link"));
    copyLink->setObjectName(QStringLiteral("copyLink"));
    connect(copyLink, &QAction::triggered, this,
            [links] { QGuiApplication::clipboard()->setText(links.join(QLatin1Char('\n'))); });
    QAction *showStored = menu->addAction(QStringLiteral("Show in folder"));
    showStored->setObjectName(QStringLiteral("showInFolder"));
    // Enabled only when at least one selected row is stored; it opens the repository folder, not
    // one file.
    showStored->setEnabled(list.anySelectedStored());
    connect(showStored, &QAction::triggered, this,
            [this] { openUrl(QUrl::fromLocalFile(client_.torrents().repositoryFolder())); });
    // Rating and comments are about one torrent of the catalogue list, and need the connection
    // the buttons need.
    if (&list != &window_.catalogView().list()) {
        // The search list's menu ends here.
        list.popUp(menu, pos);
        return;
    }
    menu->addSeparator();
    const core::CatalogControlsState &commands = client_.controls().state();
    QAction *rate = menu->addAction(QStringLiteral("Rate"));
    rate->setObjectName(QStringLiteral("rateRow"));
    // Disabled for several rows, or while the controls state does not allow rating.
    rate->setEnabled(!several && commands.rateEnabled);
    connect(rate, &QAction::triggered, this,
            [this, record = rows.front().record] { emit rateRequested(record); });
    QAction *comments = menu->addAction(QStringLiteral("Comments"));
    comments->setObjectName(QStringLiteral("commentRow"));
    comments->setEnabled(!several && commands.commentEnabled);
    connect(comments, &QAction::triggered, this,
            [this, record = rows.front().record] { emit commentsRequested(record); });
    // The list's own actions come after Rate and Comments.
    list.addListActions(menu);

    list.popUp(menu, pos);
}

} // namespace tarnwell::ui
