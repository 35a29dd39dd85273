/*
 * Wraps a QTreeView in a widget that first shows the column titles from a placeholder model.
 * setRows later puts a TorrentListProxy over a core model into the tree, keeping the column
 * widths. Every view index is mapped back through the proxy to a model row, and clicks, keys and
 * menus become signals carrying rows, records or positions. The proxy's resets and layout changes
 * report shown and total counts through shownChanged. whenPainted holds callbacks until the
 * viewport's next paint. Until setRows is called, the queries that read the model return nothing,
 * zero or false.
 */
#include "ui/torrent_list_view.h"

#include "common/twips.h"
#include "core/torrent_table_model.h"
#include "ui/torrent_filter.h"
#include "ui/torrent_list_proxy.h"

#include <QAction>
#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QStandardItemModel>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

namespace tarnwell::ui {

namespace {

// Both the placeholder model and the column menus use this count, so they cover the same columns
// as the core model.
constexpr int kColumns = core::TorrentTableModel::ColumnCount;

} // namespace

// The tree is created without a parent; adding it to the layout below makes it a child of this
// widget.
TorrentListView::TorrentListView(const char *name, const char *accessibleName, int filenameTwips,
                                 QWidget *parent)
    : QWidget(parent), tree_(new QTreeView), proxy_(new TorrentListProxy(this))
{
    tree_->setObjectName(QString::fromLatin1(name));
    tree_->setAccessibleName(QString::fromLatin1(accessibleName));
    tree_->setRootIsDecorated(false);
    // Large pages: one height for every row, so the view never measures them all.
    tree_->setUniformRowHeights(true);
    tree_->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Several rows can be selected with Shift and Ctrl, which selectedRows and anySelectedStored
    // read.
    tree_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The tree emits customContextMenuRequested in viewport coordinates, and the handler below
    // passes that point on as menuRequested.
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree_->setIconSize(QSize(18, 18));
    tree_->setMinimumSize(120, 60);
    // A page that fills the list and the empty list between two pages have the same width, so
    // the columns stay put and the window is not laid out again at every page.
    tree_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Focusing this widget focuses the tree, so its keys reach the event filter below.
    setFocusProxy(tree_);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tree_);

    // The columns alone until the rows come.
    auto *columns = new QStandardItemModel(0, kColumns, this);
    const char *headers[kColumns] = {"Filename", "Size", "Rating", "Hits", "View"};
    for (int c = 0; c < kColumns; ++c)
        columns->setHeaderData(c, Qt::Horizontal, QString::fromLatin1(headers[c]));
    // The placeholder model has titles and no rows; setRows replaces it with the proxy.
    tree_->setModel(columns);
    QHeaderView *header = tree_->header();
    header->setStretchLastSection(false);
    // The name column starts at the width the caller gives; every other column starts at 1340
    // twips, each passed through px.
    header->resizeSection(0, px(filenameTwips));
    for (int c = 1; c < kColumns; ++c)
        header->resizeSection(c, px(1340));
    // The name takes whatever width the other columns leave.
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    header->setMinimumSectionSize(40);

    // Before setRows the index belongs to the placeholder, sourceRow gives -1, and nothing is
    // emitted.
    connect(tree_, &QAbstractItemView::clicked, this, [this](const QModelIndex &index) {
        if (const int row = sourceRow(index); row >= 0)
            emit rowChosen(row);
    });
    connect(tree_, &QAbstractItemView::doubleClicked, this, &TorrentListView::open);
    connect(tree_, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        // A right-click outside the selection chooses the row under the pointer first.
        const QModelIndex under = tree_->indexAt(pos);
        if (under.isValid() && !tree_->selectionModel()->isRowSelected(under.row(), {}))
            tree_->setCurrentIndex(under);
        // The position stays in viewport coordinates, the same ones popUp maps to global.
        emit menuRequested(pos);
    });
    // A new page is laid out at once and painted with the rest of the window in one frame,
    // not in a frame of its own a turn of the event loop later.
    connect(proxy_, &QAbstractItemModel::modelReset, tree_, [this] { tree_->doItemsLayout(); });
    // This filter watches the tree's keys. The viewport is watched only while whenPainted has
    // callbacks waiting.
    tree_->installEventFilter(this);

    header->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(header, &QWidget::customContextMenuRequested, this, &TorrentListView::showHeaderMenu);
    // A new page, a new filter: what is shown of the page.
    connect(proxy_, &QAbstractItemModel::modelReset, this, &TorrentListView::announceShown);
    // The proxy reports a change of filter or sort as layoutChanged, so the counts are sent again.
    connect(proxy_, &QAbstractItemModel::layoutChanged, this, &TorrentListView::announceShown);
    connect(proxy_, &QAbstractItemModel::rowsInserted, this, &TorrentListView::announceShown);
    connect(proxy_, &QAbstractItemModel::rowsRemoved, this, &TorrentListView::announceShown);
}

// The proxy gets its source first. Widths are read from the current header before setModel and
// applied again afterwards, so the placeholder's widths carry over.
void TorrentListView::setRows(core::TorrentTableModel *model)
{
    model_ = model;
    proxy_->setSourceModel(model);
    QHeaderView *header = tree_->header();
    std::vector<int> widths;
    for (int c = 0; c < header->count(); ++c)
        widths.push_back(header->sectionSize(c));
    tree_->setModel(proxy_);
    for (int c = 0; c < static_cast<int>(widths.size()) && c < header->count(); ++c)
        header->resizeSection(c, widths[static_cast<std::size_t>(c)]);
    // No sort column until the user clicks a header: rows stay in the answer's order.
    header->setSortIndicator(-1, Qt::AscendingOrder);
    tree_->setSortingEnabled(true);
    // setModel gives the tree a new selection model, so this connection can only be made after it
    // and not in the constructor.
    connect(tree_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) {
                if (const int row = sourceRow(current); row >= 0)
                    emit rowChosen(row);
            });
}

// This counts every row of the page, while shownRowCount counts only what the filter keeps;
// shownChanged sends both, for example 12 of 500.
int TorrentListView::rowCount() const
{
    return model_ ? model_->rowCount() : 0;
}

int TorrentListView::sourceRow(const QModelIndex &viewIndex) const
{
    // An invalid index, or one from the placeholder or any other model, gives -1.
    if (!viewIndex.isValid() || viewIndex.model() != proxy_)
        return -1;
    const QModelIndex source = proxy_->mapToSource(viewIndex);
    return source.isValid() ? source.row() : -1;
}

std::optional<protocol::TorrentRecord> TorrentListView::chosenRecord() const
{
    const QModelIndex current = tree_->currentIndex();
    // The current row must also be selected: after a Ctrl-click clears it, there is no chosen
    // record.
    if (!model_ || !current.isValid() || !tree_->selectionModel()->isRowSelected(current.row(), {}))
        return std::nullopt;
    if (const protocol::CatalogRow *row = model_->row(sourceRow(current)))
        return row->record;
    return std::nullopt;
}

std::vector<protocol::CatalogRow> TorrentListView::selectedRows() const
{
    std::vector<protocol::CatalogRow> out;
    if (!model_)
        return out;
    QModelIndexList rows = tree_->selectionModel()->selectedRows();
    // selectedRows follows the order of selection; sorting by proxy row gives the rows top to
    // bottom as they are shown.
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
    for (const QModelIndex &index : rows)
        if (const protocol::CatalogRow *row = model_->row(sourceRow(index)))
            out.push_back(*row);
    return out;
}

bool TorrentListView::anySelectedStored() const
{
    if (!model_)
        return false;
    const QModelIndexList rows = tree_->selectionModel()->selectedRows();
    // True when any selected row's fetchedAt time is set, that is when its torrent is stored.
    return std::any_of(rows.begin(), rows.end(), [this](const QModelIndex &index) {
        return !model_->fetchedAt(sourceRow(index)).isNull();
    });
}

void TorrentListView::popUp(QMenu *menu, const QPoint &pos)
{
    const QModelIndex current = tree_->currentIndex();
    // A null point puts the menu at the bottom left of the current row; any other point is used as
    // given.
    const QPoint at = pos.isNull() && current.isValid() ? tree_->visualRect(current).bottomLeft() : pos;
    menu->popup(tree_->viewport()->mapToGlobal(at));
}

void TorrentListView::setBusy(bool busy)
{
    if (busy)
        tree_->setCursor(Qt::BusyCursor);
    else
        tree_->unsetCursor();
}

void TorrentListView::whenPainted(std::function<void()> then)
{
    QWidget *rows = tree_->viewport();
    // A hidden viewport gets no paint event, so the callback runs at the next turn of the event
    // loop instead of waiting.
    if (!rows->isVisible()) {
        QTimer::singleShot(0, this, std::move(then));
        return;
    }
    // The viewport filter is installed only for the first waiting callback; later callbacks join
    // the same queue.
    if (afterPaint_.empty())
        rows->installEventFilter(this);
    afterPaint_.push_back(std::move(then));
}

QByteArray TorrentListView::headerState() const
{
    return tree_->header()->saveState();
}

void TorrentListView::restoreHeaderState(const QByteArray &state)
{
    // A stored state may hide any column, including the name.
    tree_->header()->restoreState(state);
    // Whatever the stored state says, the name stays.
    tree_->header()->showSection(core::TorrentTableModel::Filename);
}

void TorrentListView::setFilter(const TorrentFilter &filter)
{
    // The proxy ignores a filter equal to the current one; otherwise its layoutChanged leads to
    // announceShown.
    proxy_->setFilter(filter);
}

int TorrentListView::shownRowCount() const
{
    return model_ ? proxy_->rowCount() : 0;
}

void TorrentListView::announceShown()
{
    emit shownChanged(shownRowCount(), rowCount());
}

QKeySequence TorrentListView::filterKeys()
{
    // Ctrl+Shift+F. Both menus show it on their filter action.
    return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F);
}

void TorrentListView::requestFilter()
{
    // The list opens no filter controls itself; a listener of filterRequested does.
    emit filterRequested();
}

namespace {

// One checkable entry per column; the name cannot be hidden.
void addColumnActions(QMenu *menu, QHeaderView *header)
{
    for (int c = 0; c < kColumns; ++c) {
        // The titles come from whichever model the header has now, the placeholder or the proxy.
        const QString name = header->model()->headerData(c, Qt::Horizontal).toString();
        QAction *column = menu->addAction(name);
        column->setObjectName(QStringLiteral("column") + name);
        column->setCheckable(true);
        column->setChecked(!header->isSectionHidden(c));
        // The name's entry stays checked and disabled, so it cannot be hidden from these menus.
        column->setEnabled(c != core::TorrentTableModel::Filename);
        QObject::connect(column, &QAction::toggled, header,
                         [header, c](bool shown) { header->setSectionHidden(c, !shown); });
    }
}

QAction *addFilterAction(QMenu *menu, TorrentListView *list)
{
    QAction *filter = menu->addAction(QStringLiteral("Filter rows\u2026"));
    filter->setObjectName(QStringLiteral("filterRows"));
    filter->setShortcut(TorrentListView::filterKeys());
    QObject::connect(filter, &QAction::triggered, list, &TorrentListView::requestFilter);
    return filter;
}

} // namespace

void TorrentListView::addListActions(QMenu *menu)
{
    // Adds the filter action and a Columns submenu to a menu built by the caller for the rows.
    menu->addSeparator();
    addFilterAction(menu, this);
    QMenu *columns = menu->addMenu(QStringLiteral("Columns"));
    columns->setObjectName(QStringLiteral("columnsMenu"));
    addColumnActions(columns, tree_->header());
}

void TorrentListView::showHeaderMenu(const QPoint &pos)
{
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("headerMenu"));
    // The menu deletes itself on close, so each right-click on the header builds a new one that
    // shows the current hidden columns.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    addColumnActions(menu, tree_->header());
    menu->addSeparator();
    addFilterAction(menu, this);
    menu->popup(tree_->header()->viewport()->mapToGlobal(pos));
}

void TorrentListView::open(const QModelIndex &viewIndex)
{
    if (!model_)
        return;
    // Emits only when model_->row gives a row for the mapped index.
    if (const protocol::CatalogRow *row = model_->row(sourceRow(viewIndex)))
        emit openRequested(row->record);
}

bool TorrentListView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == tree_->viewport() && event->type() == QEvent::Paint) {
        // The filter is removed at the first paint; the Paint event itself is not consumed, so the
        // rows are still painted.
        watched->removeEventFilter(this);
        // One turn later, once the painted rows have reached the screen.
        for (auto &then : std::exchange(afterPaint_, {}))
            QTimer::singleShot(0, this, std::move(then));
    } else if (watched == tree_ && event->type() == QEvent::KeyPress) {
        const auto *keyEvent = static_cast<QKeyEvent *>(event);
        const auto key = keyEvent->key();
        // The key is consumed, so the tree does not also act on Enter.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && tree_->selectionModel()->hasSelection()) {
            open(tree_->currentIndex());
            return true;
        }
        // The menu key and Shift+F10 open the rows' menu at the current row.
        if (key == Qt::Key_Menu || (key == Qt::Key_F10 && keyEvent->modifiers() == Qt::ShiftModifier)) {
            const QModelIndex current = tree_->currentIndex();
            // A current row that is not selected is selected alone first, so the menu acts on that
            // row.
            if (current.isValid() && !tree_->selectionModel()->isRowSelected(current.row(), {}))
                tree_->selectionModel()->select(current, QItemSelectionModel::ClearAndSelect |
                                                             QItemSelectionModel::Rows);
            const QRect rect = tree_->visualRect(current);
            // 16 pixels right of the current row's bottom left, in viewport coordinates; with no
            // current row, (8, 8) near the top left corner.
            emit menuRequested(current.isValid() ? rect.bottomLeft() + QPoint(16, 0) : QPoint(8, 8));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace tarnwell::ui
