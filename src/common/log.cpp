/*
 * Defines the categories declared in log.h. Each is enabled from QtInfoMsg upward by default, so
 * debug lines stay hidden unless a logging rule turns them on.
 */
#include "common/log.h"

namespace tarnwell {

Q_LOGGING_CATEGORY(lcSettings, "tarnwell.settings", QtInfoMsg)
Q_LOGGING_CATEGORY(lcFiles, "tarnwell.files", QtInfoMsg)
Q_LOGGING_CATEGORY(lcTransfer, "tarnwell.transfer", QtInfoMsg)
Q_LOGGING_CATEGORY(lcCatalog, "tarnwell.catalog", QtInfoMsg)
Q_LOGGING_CATEGORY(lcUpdate, "tarnwell.update", QtInfoMsg)
Q_LOGGING_CATEGORY(lcPatcher, "tarnwell.patcher", QtInfoMsg)
Q_LOGGING_CATEGORY(lcWeb, "tarnwell.web", QtInfoMsg)
Q_LOGGING_CATEGORY(lcProcesses, "tarnwell.processes", QtInfoMsg)

} // namespace tarnwell
