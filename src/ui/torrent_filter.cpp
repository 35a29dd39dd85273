/*
 * Builds a row filter from the list's controls and tests rows against it. Words are folded by
 * foldForFilter, and size bounds become whole hundredths of the chosen unit. keeps() checks a
 * row's category, then its rounded size, then its folded name, and returns false at the first test
 * that fails. The names passed to keeps() must already be folded the same way as the words.
 */
#include "ui/torrent_filter.h"

#include <algorithm>
#include <cmath>

namespace tarnwell::ui {

QString foldForFilter(QStringView text)
{
    // Most names are plain ASCII: nothing to decompose, and no mark to drop.
    const bool ascii = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
    // ASCII text is only case folded, so "HELLO" gives "hello". Other text goes through NFKD,
    // which splits "é" into "e" and a combining mark; the mark is then removed, and "Café" ends as
    // "cafe".
    if (ascii)
        return text.toString().toCaseFolded();
    QString decomposed = text.toString().normalized(QString::NormalizationForm_KD);
    decomposed.removeIf([](QChar c) { return c.isMark(); });
    return decomposed.toCaseFolded();
}

double unitBytes(SizeUnit unit)
{
    switch (unit) {
    case SizeUnit::KiB:
        return 1024.0;
    case SizeUnit::MB:
        return 1048576.0;
    case SizeUnit::GB:
        return 1073741824.0;
    case SizeUnit::TB:
        return 1099511627776.0;
    }
    // Reached only for a value outside the four enumerators; dividing by 1 then compares plain
    // bytes.
    return 1.0;
}

QString unitName(SizeUnit unit)
{
    switch (unit) {
    case SizeUnit::KiB:
        return QStringLiteral("KiB");
    case SizeUnit::MB:
        return QStringLiteral("MB");
    case SizeUnit::GB:
        return QStringLiteral("GB");
    case SizeUnit::TB:
        return QStringLiteral("TB");
    }
    return {};
}

TorrentFilter TorrentFilter::fromInput(const QString &words, double from, double to, SizeUnit unit,
                                       int category)
{
    TorrentFilter filter;
    for (const QString &word : words.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // A word of marks alone folds to nothing and would match every name.
        if (QString folded = foldForFilter(word); !folded.isEmpty())
            filter.words << folded;
    }
    filter.unit = unit;
    const auto bound = [](double value) -> std::optional<qint64> {
        // The negated test turns NaN, zero and negative values into no bound. A bound of 700
        // becomes llround(70000.0) = 70000.
        if (!(value > 0))
            return std::nullopt;
        return std::llround(value * 100.0);
    };
    filter.fromHundredths = bound(from);
    filter.toHundredths = bound(to);
    filter.category = category;
    return filter;
}

bool TorrentFilter::isEmpty() const
{
    return words.isEmpty() && !fromHundredths && !toHundredths && category == 0;
}

bool TorrentFilter::keeps(QStringView foldedName, double sizeBytes, int rowCategory) const
{
    if (category != 0 && rowCategory != category)
        return false;
    if (fromHundredths || toHundredths) {
        // As the list rounds it; a size that is not a number is outside every range.
        const double hundredths = std::round(sizeBytes / unitBytes(unit) * 100.0);
        if (std::isnan(hundredths))
            return false;
        if (fromHundredths && hundredths < static_cast<double>(*fromHundredths))
            return false;
        if (toHundredths && hundredths > static_cast<double>(*toHundredths))
            return false;
    }
    // With no words, all_of is true, so any row that passed the other tests stays.
    return std::all_of(words.begin(), words.end(),
                       [foldedName](const QString &word) { return foldedName.contains(word); });
}

} // namespace tarnwell::ui
