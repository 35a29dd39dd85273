// One log category per area, so a failure leaves a line that says where it happened
// (QT_LOGGING_RULES="tarnwell.*.debug=true" shows the details too).
#pragma once

#include <QLoggingCategory>

namespace tarnwell {

Q_DECLARE_LOGGING_CATEGORY(lcSettings)
Q_DECLARE_LOGGING_CATEGORY(lcFiles)
Q_DECLARE_LOGGING_CATEGORY(lcTransfer)
Q_DECLARE_LOGGING_CATEGORY(lcCatalog)
Q_DECLARE_LOGGING_CATEGORY(lcUpdate)
Q_DECLARE_LOGGING_CATEGORY(lcPatcher)
Q_DECLARE_LOGGING_CATEGORY(lcWeb)
Q_DECLARE_LOGGING_CATEGORY(lcProcesses)

} // namespace tarnwell
