// tarnwell-catalog-server: the demo catalogue that a fresh Tarnwell build talks to.

#include <malloc.h>
#include <pthread.h>
#include <signal.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include "catalog_server.h"

namespace {

constexpr char kUsage[] =
    "usage: tarnwell-catalog-server [--port N] [--host ADDRESS] [--db FILE] [--data DIR]\n"
    "                               [--update-version TEXT] [--update-patch FILE]\n"
    "                               [--tag-host HOST] [--no-seed] [--request-deadline-ms N]\n"
    "                               [--tls-cert FILE --tls-key FILE]\n"
    "Prints the port it listens on as the first line of its output.\n";

// Prints the problem and the usage to standard error and gives exit status 2, which sets a bad
// command line apart from the 1 of a failed run.
int usage(const std::string &problem)
{
    std::cerr << "tarnwell-catalog-server: " << problem << "\n" << kUsage;
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    tarnwell::server::ServerOptions options;
    std::string tlsCert, tlsKey;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the word after the option and moves i past it, so the loop never reads a value as
        // an option; when the option is the last word it returns null and leaves i alone.
        auto value = [&]() -> const char * { return i + 1 < argc ? argv[++i] : nullptr; };
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        } else if (arg == "--no-seed") {
            options.seed = false;
        } else if (arg == "--port" || arg == "--host" || arg == "--db" || arg == "--data" ||
                   arg == "--update-version" || arg == "--update-patch" || arg == "--tag-host" ||
                   arg == "--request-deadline-ms" || arg == "--tls-cert" || arg == "--tls-key") {
            const char *v = value();
            if (!v)
                return usage(arg + " needs a value");
            if (arg == "--port") {
                char *end = nullptr;
                const long port = std::strtol(v, &end, 10);
                // strtol must use up the whole word: "80x" leaves end on 'x' and is refused, as is
                // an empty word or a number outside 0 to 65535; 0 passes, and the port that bind
                // returns is what gets printed.
                if (*v == '\0' || *end != '\0' || port < 0 || port > 65535)
                    return usage("bad port " + std::string(v));
                options.port = static_cast<int>(port);
            } else if (arg == "--request-deadline-ms") {
                char *end = nullptr;
                const long ms = std::strtol(v, &end, 10);
                // Same whole-word rule; the deadline must lie between 1 ms and one hour (3,600,000
                // ms).
                if (*v == '\0' || *end != '\0' || ms < 1 || ms > 3'600'000)
                    return usage("bad deadline " + std::string(v));
                options.limits.requestDeadline = std::chrono::milliseconds(ms);
            } else if (arg == "--host") {
                options.host = v;
            } else if (arg == "--db") {
                options.db = v;
            } else if (arg == "--data") {
                options.data = v;
            } else if (arg == "--update-version") {
                options.updateVersion = v;
            } else if (arg == "--update-patch") {
                options.updatePatch = v;
            } else if (arg == "--tls-cert") {
                tlsCert = v;
            } else if (arg == "--tls-key") {
                tlsKey = v;
            } else {
                // Only --tag-host reaches this branch: every other option of the list above has
                // its own test.
                options.tagHost = v;
            }
        } else {
            return usage("unknown argument " + arg);
        }
    }
    // Certificate and key are given both or neither; TLS is only set up when both are present.
    if (tlsCert.empty() != tlsKey.empty())
        return usage("--tls-cert and --tls-key go together");
    if (!tlsCert.empty())
        options.tls = tarnwell::server::TlsFiles{tlsCert, tlsKey};
    // Checked after the loop, so it also holds for whatever ServerOptions carries when
    // --update-version is not given.
    if (options.updateVersion.empty() || options.updateVersion.find_first_of("\r\n") != std::string::npos)
        return usage("the update version must be one non-empty line");

    // SIGINT and SIGTERM are taken by one thread with sigwait, so stopping runs outside a signal
    // handler; every thread started later inherits the blocked mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // A write to a peer that has closed then fails with an error instead of ending the process.
    signal(SIGPIPE, SIG_IGN);
    // Buffers of large answers and bodies (torrent files, uploads) are mapped and given back
    // when freed; glibc would otherwise raise this threshold after the first and keep them.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);

    try {
        tarnwell::server::CatalogServer server(options);
        const int port = server.bind();
        // std::endl flushes, so a process reading the pipe sees the port as soon as the server is
        // bound, before it starts serving.
        std::cout << port << std::endl;

        std::thread waiter([&] {
            int sig = 0;
            // Returns once SIGINT or SIGTERM is pending; the mask blocked above keeps them from
            // taking their default action.
            sigwait(&stopSignals, &sig);
            server.stop();
        });
        const bool ok = server.run();
        // run() also ends on its own when listening fails; wake the waiter so it can be joined.
        server.stop();
        pthread_kill(waiter.native_handle(), SIGTERM);
        waiter.join();
        // Exit status 0 after a requested stop, 1 when serving failed; exceptions from
        // construction or bind give 1 below.
        return ok ? 0 : 1;
    } catch (const std::exception &e) {
        std::cerr << "tarnwell-catalog-server: " << e.what() << "\n";
        return 1;
    }
}
