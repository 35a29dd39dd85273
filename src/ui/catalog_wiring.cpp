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
    : QObject(parent), form_(form), client_(client), torrentList_(form.ui.torrent, client.pages().model()),
      searchList_(form.ui.search, client.search().model()),
      downloads_(client.torrents(), form.secondaryWindows())
{
    const auto &ui = form_.ui;
    ConnectionController *connection = &client_.connection();
    CatalogPageController *pages = &client_.pages();

    // The toolbar passes the button's key, as the original handler compared it.
    connect(ui.toolbar, &QToolBar::actionTriggered, connection,
            [connection](QAction *action) { connection->ButtonClick(action->data().toString()); });
    connect(ui.Command2, &QPushButton::clicked, pages, &CatalogPageController::refresh);
    connect(ui.Command4, &QPushButton::clicked, pages, &CatalogPageController::prevPage);
    connect(ui.Command5, &QPushButton::clicked, pages, &CatalogPageController::nextPage);
    connect(&torrentList_, &catalog::TorrentList::rowChosen, pages, &CatalogPageController::showDescription);

    connect(&client_.controls(), &CatalogControls::changed, this, &CatalogWiring::apply);
    connect(&client_, &catalog::CatalogClient::message, &form_, &Form1::message);
    // Stop empties the search tab through the search controller's own reset.
    SearchController *search = &client_.search();
    connect(ui.Command1, &QPushButton::clicked, search,
            [this, search] { search->search(form_.ui.query->text(), form_.ui.cat->currentText()); });
    connect(search, &SearchController::queryTextChanged, ui.query, &QLineEdit::setText);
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
    if (!form_.ui.torrent->selectionModel()->hasSelection())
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
    ui.Command2->setEnabled(s.refreshEnabled);
    ui.Command1->setEnabled(s.searchEnabled);
    ui.commen->setEnabled(s.commentEnabled);
    ui.rate->setEnabled(s.rateEnabled);
    ui.Command4->setEnabled(s.prevEnabled);
    ui.Command5->setEnabled(s.nextEnabled);
    ui.Command4->setToolTip(s.prevToolTip);
    ui.Command5->setToolTip(s.nextToolTip);
    ui.panel1->setText(s.panel1);
    ui.panel2->setText(s.panel2);
    ui.panel3->setText(s.panel3);
    ui.panel4->setText(s.panel4);
    // Only a new text resets the box's scroll position.
    if (ui.descrizione->toPlainText() != s.description)
        ui.descrizione->setPlainText(s.description);
}

void CatalogWiring::applySearch()
{
    const catalog::SearchViewState &s = client_.search().state();
    const auto &ui = form_.ui;
    ui.Label4->setText(s.count);
    if (ui.descr->toPlainText() != s.description)
        ui.descr->setPlainText(s.description);
}

} // namespace tarnwell
