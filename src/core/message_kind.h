// What kind of message the user is told: the message window shows the picture of its kind.
#pragma once

#include <QObject>

namespace tarnwell::core {

Q_NAMESPACE

enum class MessageKind {
    Plain,   // the text alone: the window's pictures stay as they are
    Error,   // the stop sign
    Notice,  // the information sign: notices and refusals
    Success, // the check mark
};
Q_ENUM_NS(MessageKind)

} // namespace tarnwell::core
