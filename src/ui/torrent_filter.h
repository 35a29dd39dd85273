// Which rows a list's filter keeps: every word in the name, a size range, a category. Names are
// compared folded, so "cafe" finds "Café" and "CAFÉ".
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <optional>

namespace tarnwell::ui {

// What the filter compares: compatibility decomposition, marks dropped, case folded.
QString foldForFilter(QStringView text);

// The units the list shows sizes in, and their bytes.
enum class SizeUnit { KiB, MB, GB, TB };
inline constexpr std::array kSizeUnits = {SizeUnit::KiB, SizeUnit::MB, SizeUnit::GB, SizeUnit::TB};
double unitBytes(SizeUnit unit);
QString unitName(SizeUnit unit);

struct TorrentFilter {
    QStringList words; // folded; the name must contain each
    SizeUnit unit = SizeUnit::MB;
    // Inclusive bounds in hundredths of the unit: a size counts as the list rounds it, so a
    // bound of 700 keeps what the list shows as "700.00 MB".
    std::optional<qint64> fromHundredths;
    std::optional<qint64> toHundredths;
    int category = 0; // 0: every category

    // From the filter's controls: words separated by white space; a bound of 0 is no bound.
    static TorrentFilter fromInput(const QString &words, double from, double to, SizeUnit unit,
                                   int category = 0);

    bool isEmpty() const;
    // Whether a row of this folded name, size and category stays.
    bool keeps(QStringView foldedName, double sizeBytes, int rowCategory) const;

    friend bool operator==(const TorrentFilter &, const TorrentFilter &) = default;
};

} // namespace tarnwell::ui
