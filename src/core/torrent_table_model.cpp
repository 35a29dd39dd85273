#include "core/torrent_table_model.h"
#include "common/wire.h"

#include "common/icons/icons.h"
#include "protocol/formatting.h"
#include "protocol/text.h"

#include <QLocale>
#include <QPainter>
#include <QPixmap>

#include <charconv>
#include <cmath>
#include <limits>

namespace tarnwell::core {

namespace {

// Hits and views travel as free text; they sort as numbers when they are plain numbers.
bool readNumber(std::string_view text, double &out)
{
    if (text.empty())
        return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size() && std::isfinite(out);
}

} // namespace

TorrentTableModel::TorrentTableModel(QObject *parent) : QAbstractTableModel(parent)
{
    icons::init();
    for (int n = 1; n <= 11; ++n)
        categoryIcons_[static_cast<std::size_t>(n)] = icons::category(n);
    const QString point = QLocale().decimalPoint();
    decimalPoint_ = point.isEmpty() ? QLatin1Char('.') : point.front();
}

QString TorrentTableModel::toText(std::string_view wire)
{
    return fromWire(wire);
}

int TorrentTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TorrentTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

const CatalogRow *TorrentTableModel::row(int sourceRow) const
{
    if (sourceRow < 0 || static_cast<std::size_t>(sourceRow) >= rows_.size())
        return nullptr;
    return &rows_[static_cast<std::size_t>(sourceRow)];
}

QString TorrentTableModel::cellText(const CatalogRow &row, int column) const
{
    switch (column) {
    case Filename:
        return toText(row.displayName());
    case Size: {
        QString text = QString::fromStdString(protocol::formatSize(row.record.sizeBytes, '.'));
        if (decimalPoint_ != QLatin1Char('.'))
            text.replace(QLatin1Char('.'), decimalPoint_);
        return text;
    }
    case Rating:
        return toText(protocol::formatRating(row.record.voteCount, row.record.ratingSum));
    case Hits:
        return toText(row.hits);
    case View:
        return toText(row.views);
    }
    return {};
}

QVariant TorrentTableModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const CatalogRow &r = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return cellText(r, index.column());
    case Qt::ToolTipRole: {
        if (index.column() != Filename)
            return {};
        const QString name = cellText(r, index.column());
        const QDateTime when = fetched_.value(name);
        if (when.isNull())
            return name;
        return name + QStringLiteral("\nIn the repository folder, fetched ") +
               QLocale().toString(when, QLocale::ShortFormat);
    }
    case kFetchedRole:
        return fetched_.value(cellText(r, Filename));
    case Qt::DecorationRole: {
        if (index.column() != Filename)
            return {};
        const bool fetched = fetched_.contains(cellText(r, Filename));
        // A category outside 1..11 keeps its row, without a picture of its own.
        const int category = r.category >= 1 && r.category <= 11 ? r.category : 0;
        if (fetched)
            return markedIcon(category);
        if (category > 0)
            return categoryIcons_[static_cast<std::size_t>(category)];
        return {};
    }
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(index.column() <= Size ? Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter)
                                                          : Qt::Alignment(Qt::AlignCenter));
    case kRawValueRole: {
        const SortKey &key = sortKey(index.row(), index.column());
        return key.isNumber ? QVariant(key.number) : QVariant(key.text);
    }
    default:
        return {};
    }
}

QVariant TorrentTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount)
        return {};
    if (role == Qt::DisplayRole) {
        static const char *const kNames[ColumnCount] = {"Filename", "Size", "Rating", "Hits", "View"};
        return QString::fromLatin1(kNames[section]);
    }
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(section <= Size ? Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter)
                                                   : Qt::Alignment(Qt::AlignCenter));
    return {};
}

void TorrentTableModel::setRows(std::vector<CatalogRow> rows)
{
    beginResetModel();
    rows_ = std::move(rows);
    for (auto &keys : sortKeys_)
        keys.clear();
    endResetModel();
}

void TorrentTableModel::setFetched(QHash<QString, QDateTime> fetched)
{
    if (fetched == fetched_)
        return;
    fetched_ = std::move(fetched);
    if (!rows_.empty())
        emit dataChanged(index(0, Filename), index(rowCount() - 1, Filename),
                         {Qt::DecorationRole, Qt::ToolTipRole, kFetchedRole});
}

void TorrentTableModel::markFetched(const QString &displayName, const QDateTime &when)
{
    fetched_.insert(displayName, when);
    for (int i = 0; i < rowCount(); ++i)
        if (cellText(rows_[static_cast<std::size_t>(i)], Filename) == displayName)
            emit dataChanged(index(i, Filename), index(i, Filename),
                             {Qt::DecorationRole, Qt::ToolTipRole, kFetchedRole});
}

QDateTime TorrentTableModel::fetchedAt(int sourceRow) const
{
    const CatalogRow *r = row(sourceRow);
    return r ? fetched_.value(cellText(*r, Filename)) : QDateTime();
}

const QIcon &TorrentTableModel::markedIcon(int category) const
{
    QIcon &icon = markedIcons_[static_cast<std::size_t>(category)];
    if (!icon.isNull())
        return icon;
    // The category picture with a green tick in its lower right corner.
    for (const int side : {16, 18, 24, 32, 48}) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        if (category > 0)
            categoryIcons_[static_cast<std::size_t>(category)].paint(&painter, pixmap.rect());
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

void TorrentTableModel::clear()
{
    if (rows_.empty())
        return;
    setRows({});
}

const TorrentTableModel::SortKey &TorrentTableModel::sortKey(int sourceRow, int column) const
{
    auto &keys = sortKeys_[static_cast<std::size_t>(column)];
    if (keys.size() != rows_.size()) {
        keys.clear();
        keys.resize(rows_.size());
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            const CatalogRow &r = rows_[i];
            SortKey &k = keys[i];
            switch (column) {
            case Filename:
                k.text = toText(r.displayName());
                break;
            case Size:
                k.isNumber = true;
                k.number = r.record.sizeBytes;
                break;
            case Rating:
                // Unrated rows ("---") come before every average.
                k.isNumber = true;
                k.number = r.record.voteCount == 0 ? std::numeric_limits<double>::lowest()
                                                   : static_cast<double>(r.record.ratingSum) /
                                                         static_cast<double>(r.record.voteCount);
                break;
            case Hits:
            case View: {
                const std::string &text = column == Hits ? r.hits : r.views;
                k.isNumber = readNumber(text, k.number);
                if (!k.isNumber)
                    k.text = toText(text);
                break;
            }
            }
        }
    }
    return keys[static_cast<std::size_t>(sourceRow)];
}

TorrentSortProxy::TorrentSortProxy(QObject *parent) : QSortFilterProxyModel(parent)
{
    setSortRole(TorrentTableModel::kRawValueRole);
    setSortCaseSensitivity(Qt::CaseInsensitive);
}

bool TorrentSortProxy::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    const auto *model = qobject_cast<const TorrentTableModel *>(sourceModel());
    if (!model)
        return QSortFilterProxyModel::lessThan(left, right);
    const auto &a = model->sortKey(left.row(), left.column());
    const auto &b = model->sortKey(right.row(), right.column());
    if (a.isNumber != b.isNumber)
        return a.isNumber; // numbers before texts
    if (a.isNumber)
        return a.number < b.number;
    return a.text.compare(b.text, Qt::CaseInsensitive) < 0;
}

} // namespace tarnwell::core
