// Starting other programs (the patcher, the torrent maker, the desktop's opener and through it
// the BitTorrent client or the file manager): they get our standard input, output and error
// and nothing else of ours, so no socket, map or file we hold stays open in them after we end.
#pragma once

#include <QString>
#include <QStringList>

class QUrl;

namespace tarnwell {

// Starts program (a path) with arguments and returns without waiting for it. The program runs
// in a session of its own, with descriptors 0, 1 and 2 only, every signal at its default and
// none blocked; it is reaped when it ends, so none is left behind as a zombie. False, with a
// line in the log, when it could not be started (missing, not executable, no resources).
bool startDetached(const QString &program, const QStringList &arguments = {});

// Opens a file, a folder or a web address with the desktop's application for it, through
// xdg-open started as above. True once xdg-open runs: what it then finds is the desktop's.
bool openWithDesktop(const QUrl &url);

} // namespace tarnwell
