/*
 * Connects the main window's catalogue controls, search tab, both torrent lists and hand-off
 * controls to the catalogue client's controllers. Changes from the controllers come back through
 * apply() and applySearch(), which copy their state objects onto the widgets. List resets rescan
 * the repository folder, so rows show when their .torrent was stored. Login, page and search
 * transfers are followed from start to end to show a busy cursor and activity text. The fetch
 * controller gets a hand-off callback that opens a stored file with the desktop's handler; the
 * destructor clears it. The lists' context menus act on copies of the selected rows.
 */
#include "ui/catalog_wiring.h"

#include "common/wire.h"
#include "core/transfer.h"
#include "tarnwell_config.h"
#include "ui/association.h"
#include "ui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolBar>
#include <QTreeView>

#include <algorithm>

namespace tarnwell::ui {

using core::CatalogControls;
using core::CatalogPageController;
using core::ConnectionController;
using core::SearchController;
using core::TorrentFetchController;
using core::Transfer;

namespace {

// Both rescanRepository and markStored match this suffix case-sensitively and chop it by its
// length.
const QString kTorrentSuffix = QStringLiteral(".torrent");

// Rows of the view's selection in the order the list shows them, copied: the list may be
// refilled while the menu is open.
std::vector<protocol::CatalogRow> selectedRows(const TorrentList &list)
{
    // selectedRows() gives rows in the order they were selected, so they are sorted by view row;
    // each view row is then mapped back to the model's row with sourceRow.
    QModelIndexList rows = list.view()->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
    std::vector<protocol::CatalogRow> out;
    // A row the model no longer has gives null and is dropped, so the result can be shorter than
    // the selection.
    for (const QModelIndex &index : rows)
        if (const auto *row = list.model()->row(list.sourceRow(index)))
            out.push_back(*row);
    return out;
}

} // namespace

CatalogWiring::CatalogWiring(Form1 &form, core::CatalogClient &client, DesktopHooks desktop, QObject *parent)
    : QObject(parent), form_(form), client_(client), desktop_(std::move(desktop)),
      torrentList_(form.ui.torrentList, client.pages().model()),
      searchList_(form.ui.searchList, client.search().model()),
      downloads_(client.torrents(), form.secondaryWindows(), &form)
{
    const auto &ui = form_.ui;
    ConnectionController *connection = &client_.connection();
    CatalogPageController *pages = &client_.pages();

    // One handler serves the whole toolbar: Connect connects to the catalogue, and any other
    // button stops.
    connect(&form_, &Form1::toolbarClicked, connection, [connection](ToolbarButton button) {
        if (button == ToolbarButton::Connect)
            connection->connectToCatalog();
        else
            connection->stop();
    });
    connect(ui.refreshButton, &QPushButton::clicked, pages, &CatalogPageController::refresh);
    connect(ui.prevPageButton, &QPushButton::clicked, pages, &CatalogPageController::prevPage);
    connect(ui.nextPageButton, &QPushButton::clicked, pages, &CatalogPageController::nextPage);
    connect(&torrentList_, &TorrentList::rowChosen, pages, &CatalogPageController::showDescription);

    connect(&client_.controls(), &CatalogControls::changed, this, &CatalogWiring::apply);
    connect(&client_, &core::CatalogClient::message, &form_, &Form1::message);
    // Stop empties the search tab through the search controller's own reset.
    SearchController *search = &client_.search();
    // The no-results note is hidden before each search, so an old note never stands over a new
    // one.
    const auto runSearch = [this, search] {
        form_.ui.noResultsNote->hide();
        search->search(form_.ui.queryBox->text(), form_.ui.categoryBox->currentText());
    };
    connect(ui.searchButton, &QPushButton::clicked, search, runSearch);
    // Enter in the query box is the button, with its checks; not while the button is off.
    connect(ui.queryBox, &QLineEdit::returnPressed, search, [this, runSearch] {
        if (form_.ui.searchButton->isEnabled())
            runSearch();
    });
    connect(search, &SearchController::queryTextChanged, ui.queryBox, &QLineEdit::setText);
    connect(search, &SearchController::changed, this, &CatalogWiring::applySearch);
    connect(&searchList_, &TorrentList::rowChosen, search, &SearchController::showDescription);
    // The note shows only when the search succeeded with no rows; a failed search leaves it
    // hidden.
    connect(search, &SearchController::searchFinished, this, [this, search](bool ok) {
        form_.ui.noResultsNote->setVisible(ok && search->model()->rowCount() == 0);
    });
    // Rows that arrive after the note was shown hide it again.
    connect(search->model(), &QAbstractItemModel::modelReset, this, [this, search] {
        if (search->model()->rowCount() > 0)
            form_.ui.noResultsNote->hide();
    });

    TorrentFetchController *torrents = &client_.torrents();
    // Both lists get the same opening, context menu and rescan handling; only their models differ.
    for (TorrentList *list : {&torrentList_, &searchList_}) {
        connect(list, &TorrentList::openRequested, torrents, &TorrentFetchController::openTorrent);
        connect(list->view(), &QWidget::customContextMenuRequested, this,
                [this, list](const QPoint &pos) { showContextMenu(*list, pos); });
        // Each reset rescans the folder, so a refilled list gets its stored dates again.
        connect(list->model(), &QAbstractItemModel::modelReset, this, &CatalogWiring::rescanRepository);
    }

    // The hand-off, and what the user sees of it.
    torrents->setHandOff([this](const QString &path) { handOff(path); });
    // A finished hand-off marks the file's name in both models without reading the folder again.
    connect(torrents, &TorrentFetchController::handedOff, this, &CatalogWiring::markStored);
    // The button opens the folder that holds the last handed-off file, not the file itself.
    connect(ui.openFolderButton, &QPushButton::clicked, this,
            [this] { openUrl(QUrl::fromLocalFile(QFileInfo(form_.handOffPath()).absolutePath())); });
    connect(ui.saveAsButton, &QPushButton::clicked, this, &CatalogWiring::saveStoredAs);
    connect(ui.getClientButton, &QPushButton::clicked, this,
            [this] { openUrl(QUrl(QString::fromLatin1(config::ClientDownloadAddress))); });

    connect(ui.rateButton, &QPushButton::clicked, this, [this] { rateOrComment(true); });
    connect(ui.commentButton, &QPushButton::clicked, this, [this] { rateOrComment(false); });

    // Where the list is in the catalogue, and what is under way.
    connect(pages->model(), &QAbstractItemModel::modelReset, this, &CatalogWiring::updatePosition);
    connect(pages, &CatalogPageController::pageFinished, this, &CatalogWiring::updatePosition);
    connect(&client_.transfers(), &core::TransferManager::started, this, &CatalogWiring::follow);

    // These three calls bring the stored marks, the controls and the search tab into line before
    // any change arrives.
    rescanRepository();
    apply();
    applySearch();
}

CatalogWiring::~CatalogWiring()
{
    // The controller outlives this wiring; its hand-off must not call into it.
    client_.torrents().setHandOff({});
    // follow() sets the override cursor only once, when busy_ goes from empty to one entry, so one
    // restore undoes it.
    if (!busy_.isEmpty())
        QGuiApplication::restoreOverrideCursor();
}

// A record put here by the context menu's Rate or Comments comes first. Otherwise the current row
// counts only while it is also selected, so a row that is current but deselected gives nothing.
std::optional<protocol::TorrentRecord> CatalogWiring::selectedRecord() const
{
    if (menuRecord_)
        return menuRecord_;
    const QModelIndex current = form_.ui.torrentList->currentIndex();
    if (!current.isValid() || !form_.ui.torrentList->selectionModel()->isRowSelected(current.row(), {}))
        return std::nullopt;
    // Null when the row has left the model, for example after a refill.
    if (const auto *row = client_.pages().model()->row(torrentList_.sourceRow(current)))
        return row->record;
    return std::nullopt;
}

void CatalogWiring::rateOrComment(bool rate)
{
    // With no row chosen, what to do is said.
    const std::optional<protocol::TorrentRecord> record = selectedRecord();
    if (!record) {
        // The notice names the button, for example "Click a torrent in the list first, then
        // View/Add Comment."
        emit form_.message(QStringLiteral("Click a torrent in the list first, then ") +
                               (rate ? QStringLiteral("Rate Torrent") : QStringLiteral("View/Add Comment")) +
                               QLatin1Char('.'),
                           core::MessageKind::Notice);
        return;
    }
    if (rate)
        emit rateRequested(*record);
    else
        emit commentsRequested(*record);
}

// Runs on every CatalogControls::changed and copies every field; panel1 to panel4 go to the
// tracker, users, torrents and browser labels, in that order.
void CatalogWiring::apply()
{
    const core::CatalogControlsState &s = client_.controls().state();
    const auto &ui = form_.ui;
    ui.connectAction->setEnabled(s.connectEnabled);
    ui.stopAction->setEnabled(s.stopEnabled);
    ui.refreshButton->setEnabled(s.refreshEnabled);
    ui.searchButton->setEnabled(s.searchEnabled);
    ui.commentButton->setEnabled(s.commentEnabled);
    ui.rateButton->setEnabled(s.rateEnabled);
    ui.prevPageButton->setEnabled(s.prevEnabled);
    ui.nextPageButton->setEnabled(s.nextEnabled);
    ui.prevPageButton->setToolTip(s.prevToolTip);
    ui.nextPageButton->setToolTip(s.nextToolTip);
    ui.trackerPanel->setText(s.panel1);
    ui.usersPanel->setText(s.panel2);
    ui.torrentsPanel->setText(s.panel3);
    ui.browserPanel->setText(s.panel4);
    // Only a new text resets the box's scroll position.
    if (ui.descriptionBox->toPlainText() != s.description)
        ui.descriptionBox->setPlainText(s.description);
}

// The same as apply() for the search tab; the description is compared first so that an unchanged
// text keeps its scroll position.
void CatalogWiring::applySearch()
{
    const core::SearchViewState &s = client_.search().state();
    const auto &ui = form_.ui;
    ui.resultCount->setText(s.count);
    if (ui.searchDescriptionBox->toPlainText() != s.description)
        ui.searchDescriptionBox->setPlainText(s.description);
}

bool CatalogWiring::openUrl(const QUrl &url) const
{
    // The hooks' openUrl is used when it is set; otherwise QDesktopServices opens the URL. The
    // result says whether the URL was opened.
    return desktop_.openUrl ? desktop_.openUrl(url) : QDesktopServices::openUrl(url);
}

void CatalogWiring::handOff(const QString &path)
{
    // The hooks name the handler when they can; otherwise torrentHandlerName() is asked. An empty
    // name means no application opens .torrent files.
    const QString handler = desktop_.torrentHandlerName ? desktop_.torrentHandlerName()
                                                        : QString::fromStdString(torrentHandlerName());
    const QString fileName = QFileInfo(path).fileName();
    // There are three outcomes: no handler, and the bar says the file stays stored; a handler that
    // cannot open it, and the bar names it; or success, and the bar is hidden.
    if (handler.isEmpty()) {
        form_.showActivity(fileName + QStringLiteral(" stored; no application opens .torrent files"));
        form_.showHandOffBar(path, QStringLiteral("No application on this desktop opens .torrent files."));
        return;
    }
    if (!openUrl(QUrl::fromLocalFile(path))) {
        form_.showActivity(fileName + QStringLiteral(" could not be handed to ") + handler);
        form_.showHandOffBar(path, handler + QStringLiteral(" could not be started for ") + fileName +
                                       QLatin1Char('.'));
        return;
    }
    form_.ui.handOffBar->hide();
    form_.showActivity(fileName + QStringLiteral(" sent to ") + handler);
}

void CatalogWiring::saveStoredAs()
{
    // open() returns at once. The copy runs in the fileSelected handler, and the dialog deletes
    // itself when it closes. It starts in the home folder with the stored file's name.
    const QString source = form_.handOffPath();
    auto *dialog = new QFileDialog(&form_, QStringLiteral("Save as"),
                                   QDir::homePath() + QLatin1Char('/') + QFileInfo(source).fileName(),
                                   QStringLiteral("Torrent files (*.torrent)"));
    dialog->setObjectName(QStringLiteral("saveAsDialog"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QFileDialog::fileSelected, this, [this, source](const QString &target) {
        // Removing the target before copying would delete the source if both were the same file,
        // so that case does nothing.
        if (target == source)
            return;
        // QFile::copy does not overwrite an existing file, so the target is removed first.
        QFile::remove(target);
        if (QFile::copy(source, target))
            form_.showActivity(QFileInfo(target).fileName() + QStringLiteral(" saved in ") +
                               QDir::toNativeSeparators(QFileInfo(target).absolutePath()));
        else
            emit form_.message(QStringLiteral("The torrent could not be saved there..."),
                               core::MessageKind::Error);
    });
    dialog->open();
}

void CatalogWiring::rescanRepository()
{
    // Maps each .torrent in the repository folder, hidden ones included, from its name without the
    // suffix to its modification time, so "abc.torrent" becomes the key "abc". A folder that is
    // missing gives an empty map.
    QHash<QString, QDateTime> stored;
    const QDir folder(client_.torrents().repositoryFolder());
    const auto entries = folder.entryInfoList({QStringLiteral("*.torrent")}, QDir::Files | QDir::Hidden);
    for (const QFileInfo &file : entries)
        stored.insert(file.fileName().chopped(kTorrentSuffix.size()), file.lastModified());
    // Both models get the same map, so a torrent shows as stored in the catalogue and in the
    // search results alike.
    client_.pages().model()->setFetched(stored);
    client_.search().model()->setFetched(stored);
}

void CatalogWiring::markStored(const QString &path)
{
    // A path that does not end in ".torrent" is ignored; otherwise the bare name is marked with
    // the current time in both models.
    QString name = QFileInfo(path).fileName();
    if (!name.endsWith(kTorrentSuffix))
        return;
    name.chop(kTorrentSuffix.size());
    const QDateTime when = QDateTime::currentDateTime();
    client_.pages().model()->markFetched(name, when);
    client_.search().model()->markFetched(name, when);
}

void CatalogWiring::updatePosition()
{
    CatalogPageController &pages = client_.pages();
    const int rows = pages.model()->rowCount();
    QLabel *label = form_.ui.pagePosition;
    // No rows clears the label. Otherwise a start of "25" with 25 rows and a total of "344" gives
    // "26–50 of 344", and a start that is not a number gives "25 torrents of 344".
    if (rows == 0) {
        label->clear();
        return;
    }
    bool startIsNumber = false;
    const QString startText = QString::fromStdString(pages.shownPageStart());
    const long long start = startText.isEmpty() ? 0 : startText.toLongLong(&startIsNumber);
    const QString total = fromWire(pages.totalTorrents());
    const QString of = total.isEmpty() ? QString() : QStringLiteral(" of ") + total;
    if (!startText.isEmpty() && !startIsNumber) {
        label->setText(QString::number(rows) + QStringLiteral(" torrents") + of);
        return;
    }
    label->setText(QString::number(start + 1) + QChar(0x2013) + QString::number(start + rows) + of);
}

void CatalogWiring::follow(Transfer *transfer)
{
    const core::Purpose purpose = transfer->purpose();
    // Only login, page and search transfers are followed.
    if (purpose != core::Purpose::Login && purpose != core::Purpose::Page && purpose != core::Purpose::Search)
        return;
    // A transfer that is no longer running is skipped; it would never send the signals that remove
    // it.
    if (!transfer->isRunning())
        return;
    busy_.insert(transfer);
    // The purpose is kept as an int so that updateBusy can sort the purposes of all running
    // transfers.
    busyPurpose_.insert(transfer, static_cast<int>(purpose));
    // Whichever way it ends: answered, cancelled, superseded or deleted.
    const auto done = [this, transfer] {
        busy_.remove(transfer);
        busyPurpose_.remove(transfer);
        updateBusy();
    };
    // When more than one of these three signals arrives, the later calls find nothing to remove
    // and only refresh the display.
    connect(transfer, &Transfer::finished, this, done);
    connect(transfer, &Transfer::cancelled, this, done);
    connect(transfer, &QObject::destroyed, this, done);
    // The cursor is set only for the first transfer, to match the single restore in updateBusy
    // when the set empties.
    if (busy_.size() == 1)
        QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    updateBusy();
}

void CatalogWiring::updateBusy()
{
    if (busy_.isEmpty()) {
        form_.ui.torrentList->unsetCursor();
        form_.ui.searchList->unsetCursor();
        // Only the activity text this wiring put there goes.
        const QString text = form_.ui.activityLabel->text();
        // Each busy text set below ends in an ellipsis; that is how it is told apart from hand-off
        // or save messages, which are left in place.
        if (text.endsWith(QStringLiteral("\u2026")))
            form_.showActivity(QString());
        if (QGuiApplication::overrideCursor())
            QGuiApplication::restoreOverrideCursor();
        return;
    }
    // When several transfers run at once, the smallest Purpose value decides the text; any purpose
    // other than Login or Page shows "Searching…".
    QList<int> purposes = busyPurpose_.values();
    std::sort(purposes.begin(), purposes.end());
    switch (static_cast<core::Purpose>(purposes.front())) {
    case core::Purpose::Login:
        form_.showActivity(QStringLiteral("Connecting\u2026"));
        break;
    case core::Purpose::Page:
        form_.showActivity(QStringLiteral("Loading the catalogue page\u2026"));
        break;
    default:
        form_.showActivity(QStringLiteral("Searching\u2026"));
        break;
    }
    // Both lists show the busy cursor, whichever list started the transfer.
    form_.ui.torrentList->setCursor(Qt::BusyCursor);
    form_.ui.searchList->setCursor(Qt::BusyCursor);
}

void CatalogWiring::showContextMenu(TorrentList &list, const QPoint &pos)
{
    QTreeView *view = list.view();
    // A right-click outside the selection chooses the row under the pointer first.
    const QModelIndex under = view->indexAt(pos);
    if (under.isValid() && !view->selectionModel()->isRowSelected(under.row(), {}))
        view->setCurrentIndex(under);
    const std::vector<protocol::CatalogRow> rows = selectedRows(list);
    // A right-click on empty space with nothing selected opens no menu.
    if (rows.empty())
        return;

    // An open menu is closed first so that only one is ever shown; it deletes itself when it
    // closes.
    if (contextMenu_)
        contextMenu_->close();
    auto *menu = new QMenu(view);
    menu->setObjectName(QStringLiteral("rowMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    contextMenu_ = menu;

    QStringList names;
    QStringList links;
    for (const auto &row : rows) {
        names << fromWire(row.displayName());
        // Each link is the endpoint's torrent URL for the row's id and server file name, fully
        // encoded as it goes to the clipboard.
        links << wireUrl(client_.endpoints().torrentUrl(row.record.id, row.record.serverFileName))
                     .toString(QUrl::FullyEncoded);
    }
    bool anyStored = false;
    // Whether a file is stored is checked on the live selection; the action is enabled when any
    // selected row has a fetch date.
    for (const QModelIndex &index : view->selectionModel()->selectedRows())
        anyStored = anyStored || !list.model()->fetchedAt(list.sourceRow(index)).isNull();

    const bool several = rows.size() > 1;
    // With three rows, the default action reads "Fetch and open 3 torrents".
    QAction *fetch = menu->addAction(several ? QStringLiteral("Fetch and open %1 torrents").arg(rows.size())
                                             : QStringLiteral("Fetch and open"));
    fetch->setObjectName(QStringLiteral("fetchAndOpen"));
    menu->setDefaultAction(fetch);
    connect(fetch, &QAction::triggered, this, [this, rows] {
        // In list order; the fetch controller takes them one after the other.
        for (const auto &row : rows)
            client_.torrents().openTorrent(row.record);
    });
    menu->addSeparator();
    QAction *copyName = menu->addAction(several ? QStringLiteral("Copy names") : QStringLiteral("Copy name"));
    copyName->setObjectName(QStringLiteral("copyName"));
    // names and links are copied into the lambdas, so the clipboard gets the rows shown when the
    // menu opened.
    connect(copyName, &QAction::triggered, this,
            [names] { QGuiApplication::clipboard()->setText(names.join(QLatin1Char('\n'))); });
    QAction *copyLink = menu->addAction(several ? QStringLiteral("Copy download links")
                                                : QStringLiteral("Copy download link"));
    copyLink->setObjectName(QStringLiteral("copyLink"));
    connect(copyLink, &QAction::triggered, this,
            [links] { QGuiApplication::clipboard()->setText(links.join(QLatin1Char('\n'))); });
    QAction *showStored = menu->addAction(QStringLiteral("Show in folder"));
    showStored->setObjectName(QStringLiteral("showInFolder"));
    showStored->setEnabled(anyStored);
    connect(showStored, &QAction::triggered, this,
            [this] { openUrl(QUrl::fromLocalFile(client_.torrents().repositoryFolder())); });
    menu->addSeparator();

    // Rating and comments are about one torrent, and need the connection the buttons need.
    const struct {
        const char *name;
        const char *text;
        QPushButton *button;
    } pageCommands[] = {{"rateRow", "Rate", form_.ui.rateButton},
                        {"commentRow", "Comments", form_.ui.commentButton}};
    for (const auto &c : pageCommands) {
        QAction *action = menu->addAction(QString::fromLatin1(c.text));
        action->setObjectName(QString::fromLatin1(c.name));
        // Enabled only for a single row, and only while the tab's own button is enabled.
        action->setEnabled(!several && c.button->isEnabled());
        connect(action, &QAction::triggered, this, [this, record = rows.front().record, button = c.button] {
            // click() emits clicked and runs the button's slots in this thread before it returns,
            // so selectedRecord() gives the menu's row during the click; it is cleared right
            // after.
            menuRecord_ = record;
            button->click();
            menuRecord_.reset();
        });
    }

    const QModelIndex current = view->currentIndex();
    // A null position puts the menu at the bottom-left of the current row. The position is in the
    // viewport's coordinates and is mapped to the screen.
    const QPoint at = pos.isNull() && current.isValid() ? view->visualRect(current).bottomLeft() : pos;
    menu->popup(view->viewport()->mapToGlobal(at));
}

} // namespace tarnwell::ui
