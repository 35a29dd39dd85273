/*
 * Keeps the maker window's remembered choices as text values under one settings key, one named
 * value per field, and merges the trackers of a finished run into the recent list. Lists are saved
 * joined by newlines and read back through parseLines, and any value that does not read back as
 * expected falls to the field's default.
 */
#include "maker/maker_memory.h"

#include "common/settings/settings_store.h"

using namespace Qt::Literals::StringLiterals;

namespace tarnwell::maker {
namespace {

// The value names under kMakerKey, and how the format is spelled there.
constexpr QStringView kTrackersName = u"Trackers";
constexpr QStringView kWebSeedsName = u"WebSeeds";
constexpr QStringView kFolderName = u"Folder";
constexpr QStringView kPieceSizeName = u"PieceSize";
constexpr QStringView kPrivateName = u"Private";
constexpr QStringView kFormatName = u"Format";
constexpr QStringView kHybridText = u"hybrid";
constexpr QStringView kV1Text = u"v1";

QString key()
{
    return QString::fromLatin1(kMakerKey);
}

} // namespace

MakerMemory loadMemory(const settings::SettingsStore &store)
{
    const auto read = [&](QStringView name) { return store.regReadString(key(), name.toString()); };
    MakerMemory memory;
    // The stored list is cut to kRecentTrackersKept even if the store holds more addresses.
    memory.recentTrackers = parseLines(read(kTrackersName)).mid(0, kRecentTrackersKept);
    memory.webSeeds = parseLines(read(kWebSeedsName));
    memory.lastFolder = read(kFolderName);
    bool isNumber = false;
    const int pieceSize = read(kPieceSizeName).toInt(&isNumber);
    // A piece size that is not a number, or that isValidPieceSize rejects, becomes 0, the
    // automatic choice.
    memory.pieceSize = isNumber && isValidPieceSize(pieceSize) ? pieceSize : 0;
    // Only the exact text "1" means private, and only kHybridText gives Hybrid, so any other
    // value, a missing one included, reads as not private and V1.
    memory.isPrivate = read(kPrivateName) == u"1"_s;
    memory.format = read(kFormatName) == kHybridText ? TorrentFormat::Hybrid : TorrentFormat::V1;
    return memory;
}

void saveMemory(settings::SettingsStore &store, const MakerMemory &memory)
{
    const auto write = [&](QStringView name, const QString &text) {
        store.regWriteString(key(), name.toString(), text);
    };
    write(kTrackersName, memory.recentTrackers.join(u'\n'));
    write(kWebSeedsName, memory.webSeeds.join(u'\n'));
    write(kFolderName, memory.lastFolder);
    write(kPieceSizeName, QString::number(memory.pieceSize));
    write(kPrivateName, memory.isPrivate ? u"1"_s : u"0"_s);
    write(kFormatName, (memory.format == TorrentFormat::Hybrid ? kHybridText : kV1Text).toString());
}

// Tier addresses go first in tier order, then the older recent ones, each added once; for example
// recent [a, b] with tiers [[b], [c]] gives [b, c, a]. Cutting to kRecentTrackersKept drops the
// oldest ones.
QStringList withTrackersUsed(const QStringList &recent, const QList<QStringList> &tiers)
{
    QStringList merged;
    for (const QStringList &tier : tiers)
        for (const QString &address : tier)
            if (!merged.contains(address))
                merged.append(address);
    for (const QString &address : recent)
        if (!merged.contains(address))
            merged.append(address);
    return merged.mid(0, kRecentTrackersKept);
}

} // namespace tarnwell::maker
