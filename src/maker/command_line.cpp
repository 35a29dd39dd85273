/*
 * Parses the maker's command line into MakerOptions and runs makeTorrent without a window.
 * parseCommandLine walks the arguments from index 1, takes the next argument as the value of an
 * option that needs one, and collects the rest as paths. It stops at the first error or at --help,
 * and it requires --output and exactly one path. runCommandLine exits with 0 after usage or
 * success, 2 after a usage error and 1 when makeTorrent fails. SIGINT and SIGTERM set a shared
 * atomic flag that makeTorrent receives.
 */
#include "maker/command_line.h"

#include <QRegularExpression>

#include <csignal>
#include <cstdio>

using namespace Qt::Literals::StringLiterals;

namespace tarnwell::maker {
namespace {

// Atomic because the signal handler writes it while makeTorrent reads it through a pointer.
std::atomic_bool interrupted{false};

void onInterrupt(int)
{
    // The handler only stores the flag, which is all a signal handler can do here.
    interrupted.store(true);
}

void printTo(std::FILE *stream, const QString &text)
{
    // Text is converted to the local 8-bit encoding for the terminal. The flush keeps stdout and
    // stderr output in the order it was written.
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

// Bytes, or KiB / MiB with a K or M suffix ("256K", "4MiB").
qint64 parseSize(const QString &text)
{
    // One to ten digits, optional spaces, then an optional K, KiB, M or MiB, in any case. "256K"
    // gives 262144, "4MiB" gives 4194304 and "16" gives 16 bytes. "1.5M" does not match and gives
    // -1. Even 9999999999 times 1048576 stays well inside qint64.
    static const QRegularExpression kPattern(u"^(\\d{1,10})\\s*(|k|kib|m|mib)$"_s,
                                             QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = kPattern.match(text.trimmed());
    if (!m.hasMatch())
        return -1;
    qint64 value = m.captured(1).toLongLong();
    const QString unit = m.captured(2).toLower();
    if (unit.startsWith(u'k'))
        value *= 1024;
    else if (unit.startsWith(u'm'))
        value *= 1024 * 1024;
    return value;
}

} // namespace

QString usageText()
{
    return u"Usage: Vururevirever --output FILE [--tracker URL]... [--web-seed URL]... [--piece-size N]\n"
           "                     [--private] [--hybrid] [--comment TEXT] [--force] PATH\n"
           "Makes a .torrent file of PATH (a file or a folder) and saves it as FILE.\n"
           "Without arguments it opens the window.\n"
           "  --output FILE     where to save the torrent\n"
           "  --tracker URL     a tracker (http, https or udp); each one is a tier of its own\n"
           "  --web-seed URL    a web seed (http or https)\n"
           "  --piece-size N    bytes, or with K or M (16K to 64M, a power of two); automatic if left out\n"
           "  --private         mark the torrent private\n"
           "  --hybrid          v1 + v2 hybrid torrent instead of v1\n"
           "  --comment TEXT    a comment stored in the torrent\n"
           "  --force           replace FILE if it exists (without it, an existing FILE is an error)\n"
           "Links to files inside PATH are followed; other links and special files are left out\n"
           "and listed after the result.\n"_s;
}

CommandLine parseCommandLine(const QStringList &arguments)
{
    CommandLine line;
    MakerOptions &o = line.options;
    QStringList paths;
    bool outputGiven = false;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString arg = arguments.at(i);
        // Advancing i past the value keeps it from being read again as an option or a path. When
        // the value is missing, the error names the option.
        auto value = [&](QString &into) {
            if (i + 1 >= arguments.size()) {
                line.error = u"%1 needs a value"_s.arg(arg);
                return false;
            }
            into = arguments.at(++i);
            return true;
        };
        QString v;
        if (arg == u"--help"_s || arg == u"-h"_s) {
            line.help = true;
            return line;
        } else if (arg == u"--output"_s || arg == u"-o"_s) {
            if (!value(o.outputPath))
                return line;
            outputGiven = true;
        } else if (arg == u"--tracker"_s || arg == u"-t"_s) {
            if (!value(v))
                return line;
            // A one-element list, so each tracker is a tier of its own.
            o.trackerTiers.append(QStringList{v});
        } else if (arg == u"--web-seed"_s) {
            if (!value(v))
                return line;
            o.webSeeds.append(v);
        } else if (arg == u"--piece-size"_s) {
            if (!value(v))
                return line;
            const qint64 size = parseSize(v);
            // parseSize's -1 for text it cannot read goes through the same check as any other
            // size.
            if (!isValidPieceSize(size)) {
                line.error = u"--piece-size %1: give a power of two from 16K to 64M"_s.arg(v);
                return line;
            }
            // The narrowing cast comes only after the size has passed the check.
            o.pieceSize = int(size);
        } else if (arg == u"--comment"_s) {
            if (!value(o.comment))
                return line;
        } else if (arg == u"--private"_s) {
            o.isPrivate = true;
        } else if (arg == u"--force"_s) {
            o.replaceExisting = true;
        } else if (arg == u"--hybrid"_s) {
            o.format = TorrentFormat::Hybrid;
        } else if (arg == u"--"_s) {
            paths += arguments.mid(i + 1);
            break;
        } else if (arg.startsWith(u'-') && arg.size() > 1) {
            line.error = u"Unknown option %1"_s.arg(arg);
            return line;
        } else {
            paths.append(arg);
        }
    }
    // Errors found in the loop have already returned. Of the final checks, a missing --output is
    // reported before any problem with the paths.
    if (!outputGiven)
        line.error = u"--output FILE is required"_s;
    else if (paths.size() != 1)
        line.error =
            paths.isEmpty() ? u"Give the file or folder to share"_s : u"Give exactly one file or folder"_s;
    else
        o.sourcePath = paths.first();
    return line;
}

int runCommandLine(const QStringList &arguments)
{
    const CommandLine line = parseCommandLine(arguments);
    // --help returns as soon as it is met, so arguments after it are never checked, while an error
    // before it wins.
    if (line.help) {
        printTo(stdout, usageText());
        return 0;
    }
    if (!line.error.isEmpty()) {
        printTo(stderr, u"Vururevirever: %1\n%2"_s.arg(line.error, usageText()));
        return 2;
    }
    // Ctrl-C cancels like the window's Cancel: the run ends without writing anything.
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
    // The flag's address lets makeTorrent see an interrupt at any point during the run.
    const MakeResult result = makeTorrent(line.options, {}, &interrupted);
    if (!result.ok()) {
        // The --force hint is added only when the output file already exists.
        const QString hint =
            result.error == MakeError::OutputExists ? u" (--force replaces it)"_s : QString();
        printTo(stderr, u"Vururevirever: %1%2\n"_s.arg(result.message, hint));
        return 1;
    }
    QString text = u"Saved: %1\nInfo-hash: %2\nMagnet: %3\n"_s.arg(result.outputPath, result.infoHash,
                                                                   result.magnetLink);
    // Entries left out are listed after the result lines, each with its reason.
    for (const SkippedEntry &entry : result.skipped)
        text += u"Left out: %1 (%2)\n"_s.arg(entry.path, entry.reason);
    printTo(stdout, text);
    return 0;
}

} // namespace tarnwell::maker
