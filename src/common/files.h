// File helpers both programs use where the pure layers take std::filesystem paths and where
// a file must reach the disk before it is renamed into place.
#pragma once

#include <QByteArray>
#include <QString>

#include <filesystem>

class QFileDevice;

namespace tarnwell {

// A path in the file system's own encoding.
std::filesystem::path localPath(const QString &path);

// Data reaches the disk before a rename makes it visible under its name.
bool syncFile(QFileDevice &file);

// Replaces `to` by `from` in one step.
bool renameOver(const QString &from, const QString &to);

// Writes bytes as the whole content of path, through a temporary file renamed into place:
// afterwards path holds exactly bytes, or, when false comes back, whatever it held before.
// The folder is never created. A file the user made read-only (no owner write bit) is left
// alone and gives false, also for root.
bool saveTextAsBytes(const QString &path, const QByteArray &bytes);

} // namespace tarnwell
