/*
 * Maps category names and numbers through kCategories, and turns a row's raw size, votes and file
 * name into the texts shown. Each function computes only from its arguments, and only displayName
 * can fail, with NameTooShort.
 */
#include "protocol/formatting.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "protocol/text.h"

namespace tarnwell::protocol {

int categoryCode(std::string_view name)
{
    // Linear scan of the eleven-entry table; a name matches only byte for byte.
    for (const auto &c : kCategories)
        if (c.name == name)
            return c.number;
    return 0;
}

std::string_view categoryImageKey(int number)
{
    // Indexing by number - 1 relies on kCategories listing numbers 1..11 in order, each at
    // position number - 1.
    if (number < 1 || number > static_cast<int>(kCategories.size()))
        return {};
    return kCategories[static_cast<std::size_t>(number - 1)].imageKey;
}

std::string formatSize(double bytes, char decimalSeparator)
{
    double unitBytes = 1024.0;
    std::string_view unit = " KiB";
    if (bytes >= 1073741824000.0) {
        unitBytes = 1099511627776.0;
        unit = " TB";
    } else if (bytes >= 1048576000.0) {
        unitBytes = 1073741824.0;
        unit = " GB";
    } else if (bytes >= 1024000.0) {
        unitBytes = 1048576.0;
        unit = " MB";
    }
    // Example: 1536 bytes is below the MB threshold, so 1536 / 1024 * 100 rounds to 150
    // hundredths, printed as 1.50 KiB.
    double hundredths = std::round(bytes / unitBytes * 100.0);
    if (hundredths == 0.0)
        hundredths = 0.0; // no "-0.00"
    // Fixed notation of the largest doubles needs hundreds of digits, so the buffer is sized for
    // any finite size; if to_chars fails the number part is empty and only the unit remains.
    char buffer[400];
    const auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, hundredths / 100.0, std::chars_format::fixed, 2);
    std::string out(buffer, ec == std::errc() ? end : buffer);
    std::replace(out.begin(), out.end(), '.', decimalSeparator);
    out.append(unit);
    return out;
}

std::string formatRating(int32_t votes, int32_t sum)
{
    if (votes == 0)
        return "---";
    // 64-bit so INT32_MIN / -1 cannot overflow.
    int64_t s = sum, v = votes;
    if (v < 0) {
        s = -s;
        v = -v;
    }
    int64_t q = s / v;
    const int64_t r = s % v;
    const int64_t twiceRest = 2 * (r < 0 ? -r : r);
    // Rounds half to even: votes 2 and sum 7 give q 3, rest 1, twiceRest 2 equal to votes with q
    // odd, so q becomes 4; sum 5 gives q 2, which is even and is kept.
    if (twiceRest > v || (twiceRest == v && q % 2 != 0))
        q += s < 0 ? -1 : 1;
    if (q <= 0)
        return {};
    return std::string(static_cast<std::size_t>(std::min<int64_t>(q, kMaxRatingMarks)), kRatingMark);
}

Result<std::string_view> displayName(std::string_view serverFileName, std::string_view catalogTag)
{
    constexpr std::size_t kExtension = 8; // ".torrent"
    const bool tagged = findNoCase(serverFileName, catalogTag) != std::string_view::npos;
    const std::size_t cut = tagged ? catalogTag.size() + kExtension : kExtension;
    if (serverFileName.size() < cut)
        return ProtocolError{ErrorKind::NameTooShort, "file name \"" + std::string(serverFileName) +
                                                          "\" is shorter than the " + std::to_string(cut) +
                                                          " characters cut from its end"};
    return serverFileName.substr(0, serverFileName.size() - cut);
}

} // namespace tarnwell::protocol
