#include "ui/torrent_list_proxy.h"

#include "common/icons/icons.h"

#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <string_view>

namespace tarnwell::ui {

namespace {

constexpr int kLastCategory = 11;

} // namespace

TorrentListProxy::TorrentListProxy(QObject *parent) : core::TorrentSortProxy(parent)
{
    icons::init();
    for (int n = 1; n <= kLastCategory; ++n)
        plain_[static_cast<std::size_t>(n)] = icons::category(n);
}

QVariant TorrentListProxy::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DecorationRole)
        return core::TorrentSortProxy::data(index, role);
    if (index.column() != core::TorrentTableModel::Filename)
        return {};
    const int category = core::TorrentSortProxy::data(index, core::TorrentTableModel::kCategoryRole).toInt();
    const bool stored =
        !core::TorrentSortProxy::data(index, core::TorrentTableModel::kFetchedRole).toDateTime().isNull();
    const QIcon icon = picture(category, stored);
    return icon.isNull() ? QVariant() : QVariant(icon);
}

void TorrentListProxy::setSourceModel(QAbstractItemModel *model)
{
    if (QAbstractItemModel *old = sourceModel())
        disconnect(old, nullptr, this, nullptr);
    foldedValid_ = false;
    if (model) {
        // Names change only with a new page; the folded ones follow it.
        const auto stale = [this] { foldedValid_ = false; };
        connect(model, &QAbstractItemModel::modelAboutToBeReset, this, stale);
        connect(model, &QAbstractItemModel::rowsInserted, this, stale);
        connect(model, &QAbstractItemModel::rowsRemoved, this, stale);
        connect(model, &QAbstractItemModel::rowsMoved, this, stale);
    }
    core::TorrentSortProxy::setSourceModel(model);
}

void TorrentListProxy::setFilter(const TorrentFilter &filter)
{
    if (filter == filter_)
        return;
    filter_ = filter;
    // One new mapping under a layout change: the filter's own removals and insertions would be
    // announced range by range, which for scattered rows of a large page takes seconds.
    invalidate();
}

const std::vector<QString> &TorrentListProxy::foldedNames(const core::TorrentTableModel &model) const
{
    if (!foldedValid_ || folded_.size() != model.rows().size()) {
        folded_.clear();
        folded_.reserve(model.rows().size());
        for (const protocol::CatalogRow &row : model.rows()) {
            // ASCII bytes are the same characters in the catalogue's code page: most names skip
            // the decoder and its intermediate copy.
            const std::string_view name = row.displayName();
            const bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return (c & 0x80) == 0; });
            folded_.push_back(ascii ? QString::fromLatin1(name.data(), qsizetype(name.size())).toCaseFolded()
                                    : foldForFilter(core::TorrentTableModel::toText(name)));
        }
        foldedValid_ = true;
    }
    return folded_;
}

bool TorrentListProxy::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    if (filter_.isEmpty() || sourceParent.isValid())
        return true;
    const auto *model = qobject_cast<const core::TorrentTableModel *>(sourceModel());
    const protocol::CatalogRow *row = model ? model->row(sourceRow) : nullptr;
    if (!row)
        return true;
    const std::vector<QString> &names = foldedNames(*model);
    return filter_.keeps(names[static_cast<std::size_t>(sourceRow)], row->record.sizeBytes, row->category);
}

QIcon TorrentListProxy::picture(int category, bool stored) const
{
    // A category outside 1..11 keeps its row, without a picture of its own.
    const std::size_t n = category >= 1 && category <= kLastCategory ? static_cast<std::size_t>(category) : 0;
    if (!stored)
        return plain_[n];
    QIcon &icon = badged_[n];
    if (!icon.isNull())
        return icon;
    // The category picture with a green tick in its lower right corner.
    for (const int side : {16, 18, 24, 32, 48}) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        if (n > 0)
            plain_[n].paint(&painter, pixmap.rect());
        const qreal d = side * 0.62;
        const QRectF badge(side - d, side - d, d, d);
        painter.setPen(QPen(Qt::white, side / 16.0));
        painter.setBrush(QColor(0x2e, 0x9e, 0x3c));
        painter.drawEllipse(badge.adjusted(0.5, 0.5, -0.5, -0.5));
        QPen tick(Qt::white, side / 9.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(tick);
        painter.setBrush(Qt::NoBrush);
        const QPointF o = badge.topLeft();
        painter.drawPolyline(QPolygonF{o + QPointF(d * 0.27, d * 0.52), o + QPointF(d * 0.44, d * 0.70),
                                       o + QPointF(d * 0.74, d * 0.33)});
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace tarnwell::ui
