#include "ui/catalog_wiring.h"

#include "ui/main_window.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolBar>
#include <QTreeView>

namespace tarnwell {

using catalog::CatalogControls;
using catalog::CatalogPageController;
using catalog::ConnectionController;
using catalog::SearchController;
using catalog::TorrentFetchController;

CatalogWiring::CatalogWiring(Form1 &form, catalog::CatalogClient &client, QObject *parent)
    : QObject(parent), form_(form), client_(client),
      torrentList_(form.ui.torrentList, client.pages().model()),
      searchList_(form.ui.searchList, client.search().model()),
      downloads_(client.torrents(), form.secondaryWindows())
{
    const auto &ui = form_.ui;
    ConnectionController *connection = &client_.connection();
    CatalogPageController *pages = &client_.pages();

    // The toolbar passes the button's key, as the original handler compared it.
    connect(ui.toolbar, &QToolBar::actionTriggered, connection,
            [connection](QAction *action) { connection->ButtonClick(action->data().toString()); });
    connect(ui.refreshButton, &QPushButton::clicked, pages, &CatalogPageController::refresh);
    connect(ui.prevPageButton, &QPushButton::clicked, pages, &CatalogPageController::prevPage);
    connect(ui.nextPageButton, &QPushButton::clicked, pages, &CatalogPageController::nextPage);
    connect(&torrentList_, &catalog::TorrentList::rowChosen, pages, &CatalogPageController::showDescription);

    connect(&client_.controls(), &CatalogControls::changed, this, &CatalogWiring::apply);
    connect(&client_, &catalog::CatalogClient::message, &form_, &Form1::message);
    // Stop empties the search tab through the search controller's own reset.
    SearchController *search = &client_.search();
    connect(ui.searchButton, &QPushButton::clicked, search, [this, search] {
        search->search(form_.ui.queryBox->text(), form_.ui.categoryBox->currentText());
    });
    connect(search, &SearchController::queryTextChanged, ui.queryBox, &QLineEdit::setText);
    connect(search, &SearchController::changed, this, &CatalogWiring::applySearch);
    connect(&searchList_, &catalog::TorrentList::rowChosen, search, &SearchController::showDescription);

    TorrentFetchController *torrents = &client_.torrents();
    for (catalog::TorrentList *list : {&torrentList_, &searchList_})
        connect(list, &catalog::TorrentList::openRequested, torrents, &TorrentFetchController::OpenTorrent);
    apply();
    applySearch();
}

std::optional<protocol::TorrentRecord> CatalogWiring::selectedRecord() const
{
    if (!form_.ui.torrentList->selectionModel()->hasSelection())
        return std::nullopt;
    if (const auto *row = client_.pages().model()->row(torrentList_.currentSourceRow()))
        return row->Record;
    return std::nullopt;
}

void CatalogWiring::apply()
{
    const catalog::CatalogControlsState &s = client_.controls().state();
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

void CatalogWiring::applySearch()
{
    const catalog::SearchViewState &s = client_.search().state();
    const auto &ui = form_.ui;
    ui.resultCount->setText(s.count);
    if (ui.searchDescriptionBox->toPlainText() != s.description)
        ui.searchDescriptionBox->setPlainText(s.description);
}

} // namespace tarnwell
