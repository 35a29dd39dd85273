/*
 * Reads and writes the hand-off choice as six string values under one settings key, and builds a
 * remote-client configuration from it. Kinds are stored by name through kKindNames and matched
 * without regard to case when read back, and an unknown name leaves Desktop. Paused is written as
 * "1" or "0" and read as true for "1" or any casing of "true". The address is trimmed when
 * written, when turned into a URL and in passwordAccount, so surrounding spaces never change the
 * account name.
 */
#include "core/hand_off_settings.h"

#include "common/settings/settings_store.h"

#include <array>
#include <utility>

namespace tarnwell::core {

namespace {

const QString kHandOffKey = QStringLiteral("Software\\Tarnwell\\HandOff");
const QString kKindValue = QStringLiteral("Kind");
const QString kAddressValue = QStringLiteral("Address");
const QString kUserValue = QStringLiteral("User");
const QString kSavePathValue = QStringLiteral("SavePath");
const QString kCategoryValue = QStringLiteral("Category");
const QString kPausedValue = QStringLiteral("Paused");

const std::array<std::pair<HandOffKind, const char *>, 3> kKindNames = {{
    {HandOffKind::Desktop, "desktop"},
    {HandOffKind::Transmission, "transmission"},
    {HandOffKind::QBittorrent, "qbittorrent"},
}};

QString kindName(HandOffKind kind)
{
    for (const auto &[k, name] : kKindNames)
        if (k == kind)
            return QString::fromLatin1(name);
    // A kind missing from the table falls back to the first name, "desktop".
    return QString::fromLatin1(kKindNames.front().second);
}

} // namespace

std::optional<RemoteClientConfig> HandOffSettings::remote(const QString &password) const
{
    if (!isRemote())
        return std::nullopt;
    // Every remote kind other than Transmission maps to QBittorrent; StrictMode leaves a malformed
    // address as an invalid URL rather than a repaired one.
    return RemoteClientConfig{kind == HandOffKind::Transmission ? RemoteClientKind::Transmission
                                                                : RemoteClientKind::QBittorrent,
                              QUrl(address.trimmed(), QUrl::StrictMode),
                              user,
                              password,
                              savePath,
                              category,
                              paused};
}

QString HandOffSettings::passwordAccount() const
{
    // QBittorrent with user "admin" and address " host:8080 " gives "qbittorrent admin@host:8080".
    return kindName(kind) + QLatin1Char(' ') + user + QLatin1Char('@') + address.trimmed();
}

HandOffSettings readHandOffSettings(const settings::SettingsStore &store)
{
    HandOffSettings out;
    const QString kind = store.regReadString(kHandOffKey, kKindValue).trimmed();
    // The names are distinct, so at most one matches; with no match the default Desktop stays.
    for (const auto &[k, name] : kKindNames)
        if (kind.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            out.kind = k;
    out.address = store.regReadString(kHandOffKey, kAddressValue);
    out.user = store.regReadString(kHandOffKey, kUserValue);
    out.savePath = store.regReadString(kHandOffKey, kSavePathValue);
    out.category = store.regReadString(kHandOffKey, kCategoryValue);
    const QString paused = store.regReadString(kHandOffKey, kPausedValue).trimmed();
    // Any other text, empty included, reads as false.
    out.paused = paused == u"1" || paused.compare(u"true", Qt::CaseInsensitive) == 0;
    return out;
}

bool writeHandOffSettings(settings::SettingsStore &store, const HandOffSettings &handOff)
{
    const std::array<std::pair<QString, QString>, 6> values = {{
        {kKindValue, kindName(handOff.kind)},
        {kAddressValue, handOff.address.trimmed()},
        {kUserValue, handOff.user},
        {kSavePathValue, handOff.savePath},
        {kCategoryValue, handOff.category},
        {kPausedValue, handOff.paused ? QStringLiteral("1") : QStringLiteral("0")},
    }};
    // Writing stops at the first failure, so earlier values may already be stored while later ones
    // keep their old contents.
    for (const auto &[name, text] : values)
        if (!store.regWriteString(kHandOffKey, name, text))
            return false;
    return true;
}

} // namespace tarnwell::core
