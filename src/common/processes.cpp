#include "common/processes.h"

#include "common/log.h"

#include <QFile>
#include <QStandardPaths>
#include <QUrl>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace tarnwell {

namespace {

// Waits for the program in a thread of its own: nothing of ours waits for it, and it is not
// left as a zombie for as long as we run.
void reapWhenEnded(pid_t pid)
{
    try {
        std::thread([pid] {
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error &e) {
        qCWarning(lcProcesses, "process %d will be reaped only when we end: %s", int(pid), e.what());
    }
}

// The parts of a posix_spawn call, released however the call ends.
class SpawnSetup {
  public:
    SpawnSetup()
    {
        ok_ = ::posix_spawn_file_actions_init(&actions_) == 0;
        if (ok_ && ::posix_spawnattr_init(&attributes_) != 0) {
            ::posix_spawn_file_actions_destroy(&actions_);
            ok_ = false;
        }
    }
    ~SpawnSetup()
    {
        if (!ok_)
            return;
        ::posix_spawnattr_destroy(&attributes_);
        ::posix_spawn_file_actions_destroy(&actions_);
    }
    SpawnSetup(const SpawnSetup &) = delete;
    SpawnSetup &operator=(const SpawnSetup &) = delete;

    // Only 0, 1 and 2 pass: the web engine's sockets and maps, our lock and settings files are
    // not all marked close-on-exec, and a program holding them keeps the engine's helpers alive.
    // A session of its own: our terminal's signals are not its. Signals ignored or blocked here
    // (the network ignores SIGPIPE) are the program's own business again.
    bool configure()
    {
        if (!ok_)
            return false;
        sigset_t none;
        sigset_t all;
        sigemptyset(&none);
        sigfillset(&all);
        return ::posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1) == 0 &&
               ::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK |
                                                            POSIX_SPAWN_SETSIGDEF) == 0 &&
               ::posix_spawnattr_setsigmask(&attributes_, &none) == 0 &&
               ::posix_spawnattr_setsigdefault(&attributes_, &all) == 0;
    }

    const posix_spawn_file_actions_t *actions() const { return &actions_; }
    const posix_spawnattr_t *attributes() const { return &attributes_; }

  private:
    posix_spawn_file_actions_t actions_{};
    posix_spawnattr_t attributes_{};
    bool ok_ = false;
};

} // namespace

bool startDetached(const QString &program, const QStringList &arguments)
{
    std::vector<QByteArray> words;
    words.reserve(std::size_t(arguments.size()) + 1);
    words.push_back(QFile::encodeName(program));
    for (const QString &argument : arguments)
        words.push_back(QFile::encodeName(argument));
    std::vector<char *> argv;
    argv.reserve(words.size() + 1);
    for (QByteArray &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    SpawnSetup setup;
    if (!setup.configure()) {
        qCWarning(lcProcesses, "cannot prepare the start of %s", qUtf8Printable(program));
        return false;
    }
    pid_t pid = 0;
    const int error =
        ::posix_spawn(&pid, argv.front(), setup.actions(), setup.attributes(), argv.data(), environ);
    if (error != 0) {
        qCWarning(lcProcesses, "cannot start %s: %s", qUtf8Printable(program), std::strerror(error));
        return false;
    }
    qCDebug(lcProcesses, "started %s as %d", qUtf8Printable(program), int(pid));
    reapWhenEnded(pid);
    return true;
}

bool openWithDesktop(const QUrl &url)
{
    if (url.isEmpty() || !url.isValid())
        return false;
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) {
        qCWarning(lcProcesses, "no xdg-open to open %s", qUtf8Printable(url.toDisplayString()));
        return false;
    }
    // A local file goes as its path, which xdg-open takes as it is, with no escapes to undo.
    return startDetached(opener, {url.isLocalFile() ? url.toLocalFile() : url.toString(QUrl::FullyEncoded)});
}

} // namespace tarnwell
