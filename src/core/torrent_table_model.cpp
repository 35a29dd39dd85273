/*
 * Serves catalogue rows to Qt views as a five-column table and sorts them through
 * TorrentSortProxy. setRows swaps the whole row vector inside one model reset and empties every
 * per-column sort-key cache. sortKey rebuilds a column's cache when its size no longer matches the
 * row count, and both the raw-value role and the proxy's lessThan read from that cache. The
 * fetched map is keyed by the Filename cell's text and is kept apart from the rows, so it outlasts
 * setRows; when it changes, only Filename cells are announced as changed.
 */
#include "core/torrent_table_model.h"
#include "common/wire.h"

#include "protocol/formatting.h"
#include "protocol/text.h"

#include <QLocale>

#include <charconv>
#include <cmath>
#include <limits>

namespace tarnwell::core {

namespace {

// Hits and views travel as free text; they sort as numbers when they are plain numbers.
bool readNumber(std::string_view text, double &out)
{
    // Empty text is not a number, so such a cell sorts with the texts, after every number.
    if (text.empty())
        return false;
    // std::from_chars ignores the user's locale, so "1.5" parses while "1,5" stops at the comma; a
    // leading space or '+' is not accepted.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    // The whole text must be used up: "12 x" reads 12 but leaves " x", so it stays text. isfinite
    // turns away "inf" and "nan", which from_chars accepts; a NaN would make the number
    // comparisons in lessThan inconsistent.
    return ec == std::errc() && end == text.data() + text.size() && std::isfinite(out);
}

} // namespace

TorrentTableModel::TorrentTableModel(QObject *parent) : QAbstractTableModel(parent)
{
    // Read once here; cellText uses it to localise sizes, and an empty answer falls back to '.'.
    const QString point = QLocale().decimalPoint();
    decimalPoint_ = point.isEmpty() ? QLatin1Char('.') : point.front();
}

// Display cells and sort keys both go through this, so they show and compare the same conversion.
QString TorrentTableModel::toText(std::string_view wire)
{
    return fromWire(wire);
}

int TorrentTableModel::rowCount(const QModelIndex &parent) const
{
    // A flat table: only the invisible root has rows, and a valid parent gets none, so views never
    // look for children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TorrentTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

const CatalogRow *TorrentTableModel::row(int sourceRow) const
{
    // The negative test comes first, so the cast to size_t never turns -1 into a huge index.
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
        // The size is formatted with '.', and each '.' is then replaced by the locale's point;
        // under a comma locale a "1.5" in the text becomes "1,5".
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
    // A column outside the enum shows an empty cell.
    return {};
}

QVariant TorrentTableModel::data(const QModelIndex &index, int role) const
{
    // checkIndex turns away indexes of other models, child indexes and out-of-range ones, so the
    // rows_ access below stays in bounds.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const CatalogRow &r = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return cellText(r, index.column());
    case Qt::ToolTipRole: {
        // Only the name cell carries the stored date; a row that is not in fetched_ gets its plain
        // name as tooltip.
        if (index.column() != Filename)
            return {};
        const QString name = cellText(r, index.column());
        const QDateTime when = fetched_.value(name);
        if (when.isNull())
            return name;
        return name + QStringLiteral("\nIn the repository folder, fetched ") +
               QLocale().toString(when, QLocale::ShortFormat);
    }
    // Unlike the tooltip, this answers on every column of the row.
    case kFetchedRole:
        return fetched_.value(cellText(r, Filename));
    case kCategoryRole:
        return index.column() == Filename ? QVariant(int(r.category)) : QVariant();
    case Qt::TextAlignmentRole:
        // Filename and Size are left-aligned and the other three centred; "<= Size" depends on
        // Filename and Size being the first two enum values.
        return QVariant::fromValue(index.column() <= Size ? Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter)
                                                          : Qt::Alignment(Qt::AlignCenter));
    case kRawValueRole: {
        // The first request for any cell builds the whole column's cache.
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
        // The order must follow the Column enum, since section indexes this array.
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
    // The caches are emptied rather than left to sortKey's size test: a new page of exactly as
    // many rows as the old one, say 50 after 50, would pass that test and keep the old keys.
    for (auto &keys : sortKeys_)
        keys.clear();
    endResetModel();
}

void TorrentTableModel::setFetched(QHash<QString, QDateTime> fetched)
{
    if (fetched == fetched_)
        return;
    fetched_ = std::move(fetched);
    // The guard keeps index(-1, Filename) out of the signal when there are no rows; only the
    // tooltip and fetched roles change.
    if (!rows_.empty())
        emit dataChanged(index(0, Filename), index(rowCount() - 1, Filename),
                         {Qt::ToolTipRole, kFetchedRole});
}

void TorrentTableModel::markFetched(const QString &displayName, const QDateTime &when)
{
    // A name already present gets the new date. Every row is scanned, because several rows may
    // share one display name, and each match gets its own signal.
    fetched_.insert(displayName, when);
    for (int i = 0; i < rowCount(); ++i)
        if (cellText(rows_[static_cast<std::size_t>(i)], Filename) == displayName)
            emit dataChanged(index(i, Filename), index(i, Filename), {Qt::ToolTipRole, kFetchedRole});
}

QDateTime TorrentTableModel::fetchedAt(int sourceRow) const
{
    const CatalogRow *r = row(sourceRow);
    // A null QDateTime both for a row outside the table and for one not fetched.
    return r ? fetched_.value(cellText(*r, Filename)) : QDateTime();
}

void TorrentTableModel::clear()
{
    // An empty model is left alone, so views get no needless reset.
    if (rows_.empty())
        return;
    setRows({});
}

// Callers must pass a column below ColumnCount and a row inside rows_; neither is checked here.
const TorrentTableModel::SortKey &TorrentTableModel::sortKey(int sourceRow, int column) const
{
    auto &keys = sortKeys_[static_cast<std::size_t>(column)];
    if (keys.size() != rows_.size()) {
        // Clearing first resets every key to its defaults (not a number, 0, empty text) before the
        // column is filled again.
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
                // Three votes summing 12 give 4.0; zero votes give lowest(), which sorts below
                // every average, negative ones included.
                k.number = r.record.voteCount == 0 ? std::numeric_limits<double>::lowest()
                                                   : static_cast<double>(r.record.ratingSum) /
                                                         static_cast<double>(r.record.voteCount);
                break;
            case Hits:
            case View: {
                const std::string &text = column == Hits ? r.hits : r.views;
                // Hits "120" becomes the number 120. A text such as "n/a" keeps its text and sorts
                // after all numbers.
                k.isNumber = readNumber(text, k.number);
                if (!k.isNumber)
                    k.text = toText(text);
                break;
            }
            }
        }
    }
    // The reference stays valid until setRows empties the cache. lessThan can hold one key while
    // asking for the second, because the second call finds the size matching and does not rebuild.
    return keys[static_cast<std::size_t>(sourceRow)];
}

TorrentSortProxy::TorrentSortProxy(QObject *parent) : QSortFilterProxyModel(parent)
{
    // Even the plain QSortFilterProxyModel comparison used below, for a source that is not a
    // TorrentTableModel, then sorts on raw values rather than display text.
    setSortRole(TorrentTableModel::kRawValueRole);
    setSortCaseSensitivity(Qt::CaseInsensitive);
}

bool TorrentSortProxy::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    const auto *model = qobject_cast<const TorrentTableModel *>(sourceModel());
    if (!model)
        return QSortFilterProxyModel::lessThan(left, right);
    // The proxy hands lessThan source indexes, so their rows index rows_ directly.
    const auto &a = model->sortKey(left.row(), left.column());
    const auto &b = model->sortKey(right.row(), right.column());
    // A number against a text returns true only when the left one is the number, which puts every
    // number before every text.
    if (a.isNumber != b.isNumber)
        return a.isNumber; // numbers before texts
    if (a.isNumber)
        return a.number < b.number;
    // Filename keys, and hits or views that are not numbers, compare without regard to case.
    return a.text.compare(b.text, Qt::CaseInsensitive) < 0;
}

} // namespace tarnwell::core
