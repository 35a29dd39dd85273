#include "ui/torrent_list.h"

#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QTreeView>

#include <vector>

namespace tarnwell::ui {

TorrentList::TorrentList(QTreeView *view, core::TorrentTableModel *model, QObject *parent)
    : QObject(parent), view_(view), model_(model), proxy_(new TorrentListProxy(this))
{
    proxy_->setSourceModel(model_);

    QHeaderView *header = view_->header();
    std::vector<int> widths;
    for (int c = 0; c < header->count(); ++c)
        widths.push_back(header->sectionSize(c));
    view_->setModel(proxy_);
    for (int c = 0; c < static_cast<int>(widths.size()) && c < header->count(); ++c)
        header->resizeSection(c, widths[static_cast<std::size_t>(c)]);

    // Large pages: one height for every row, so the view never measures them all.
    view_->setUniformRowHeights(true);
    // No sort column until the user clicks a header: rows stay in the answer's order.
    header->setSortIndicator(-1, Qt::AscendingOrder);
    view_->setSortingEnabled(true);

    connect(view_, &QAbstractItemView::clicked, this, [this](const QModelIndex &index) {
        const int row = sourceRow(index);
        if (row >= 0)
            emit rowChosen(row);
    });
    connect(view_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) {
                const int row = sourceRow(current);
                if (row >= 0)
                    emit rowChosen(row);
            });
    connect(view_, &QAbstractItemView::doubleClicked, this, &TorrentList::open);
    // A new page is laid out at once and painted with the rest of the window in one frame,
    // not in a frame of its own a turn of the event loop later.
    connect(proxy_, &QAbstractItemModel::modelReset, view_, [this] { view_->doItemsLayout(); });
    view_->installEventFilter(this);
}

int TorrentList::sourceRow(const QModelIndex &viewIndex) const
{
    if (!viewIndex.isValid() || viewIndex.model() != proxy_)
        return -1;
    const QModelIndex source = proxy_->mapToSource(viewIndex);
    return source.isValid() ? source.row() : -1;
}

int TorrentList::currentSourceRow() const
{
    return sourceRow(view_->currentIndex());
}

void TorrentList::open(const QModelIndex &viewIndex)
{
    if (const protocol::CatalogRow *row = model_->row(sourceRow(viewIndex)))
        emit openRequested(row->record);
}

bool TorrentList::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == view_ && event->type() == QEvent::KeyPress) {
        const auto *keyEvent = static_cast<QKeyEvent *>(event);
        const auto key = keyEvent->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && view_->selectionModel()->hasSelection()) {
            open(view_->currentIndex());
            return true;
        }
        // The menu key and Shift+F10 open the context menu at the current row.
        if (key == Qt::Key_Menu || (key == Qt::Key_F10 && keyEvent->modifiers() == Qt::ShiftModifier)) {
            const QModelIndex current = view_->currentIndex();
            if (current.isValid() && !view_->selectionModel()->isRowSelected(current.row(), {}))
                view_->selectionModel()->select(current, QItemSelectionModel::ClearAndSelect |
                                                             QItemSelectionModel::Rows);
            const QRect rect = view_->visualRect(current);
            emit view_->customContextMenuRequested(current.isValid() ? rect.bottomLeft() + QPoint(16, 0)
                                                                     : QPoint(8, 8));
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace tarnwell::ui
