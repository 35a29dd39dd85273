// The window boundary of the wire: catalogue texts travel as Windows-1252 bytes and become
// QString only here; addresses come from the protocol layer already percent-encoded.
#pragma once

#include "protocol/text.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <string>
#include <string_view>

namespace tarnwell {

inline QUrl wireUrl(const std::string &address)
{
    return QUrl::fromEncoded(QByteArray::fromStdString(address), QUrl::StrictMode);
}

inline QString fromWire(std::string_view bytes)
{
    return QString::fromStdString(protocol::windows1252ToUtf8(bytes));
}

inline std::string toWire(const QString &text)
{
    return protocol::utf8ToWindows1252(text.toStdString());
}

} // namespace tarnwell
