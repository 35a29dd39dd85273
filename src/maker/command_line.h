#pragma once
// The maker for scripts: Vururevirever --output FILE [--tracker URL]... [--web-seed URL]...
// [--piece-size N] [--private] [--hybrid] [--comment TEXT] [--force] PATH

#include "maker/torrent_maker.h"

#include <QStringList>

namespace tarnwell::maker {

struct CommandLine {
    MakerOptions options;
    bool help = false;
    QString error; // a usage error, for the user
};

// arguments as QCoreApplication::arguments() gives them, the program first.
CommandLine parseCommandLine(const QStringList &arguments);
QString usageText();

// Parses, makes the torrent and reports on stdout / stderr. Returns the exit status: 0 done,
// 1 the torrent could not be made, 2 the command line is wrong.
int runCommandLine(const QStringList &arguments);

} // namespace tarnwell::maker
