// The patcher's workflow as engine runs it, without its window, for the kill tests: "apply"
// applies the patch in the installation and, when told a moment (phase and index), ends the
// process there with SIGKILL; "start" is the next start of engine: recovery, then what Prepare
// decides. Both use a settings file of the test's own.
#include "common/installation.h"
#include "common/settings/settings_store.h"
#include "core/patch_session.h"

#include <QCoreApplication>
#include <QMetaEnum>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

using tarnwell::core::PatchSession;
using Outcome = PatchSession::Outcome;

namespace {

bool phaseOf(const char *name, tarnwell::patch::ApplyPhase &phase)
{
    using P = tarnwell::patch::ApplyPhase;
    const std::pair<const char *, P> names[] = {{"journal", P::Journal},
                                                {"stage", P::Stage},
                                                {"commit", P::Commit},
                                                {"record", P::Record},
                                                {"cleanup", P::Cleanup}};
    for (const auto &[n, p] : names)
        if (std::strcmp(n, name) == 0) {
            phase = p;
            return true;
        }
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 5)
        return 2;
    const std::string mode = argv[1];
    tarnwell::settings::SettingsStore store(QString::fromLocal8Bit(argv[3]));
    PatchSession session(tarnwell::Installation(QString::fromLocal8Bit(argv[2])), store, argv[4]);
    if (mode == "apply" && argc == 7) {
        tarnwell::patch::ApplyPhase phase{};
        const bool kill = phaseOf(argv[5], phase);
        const std::size_t index = std::strtoull(argv[6], nullptr, 10);
        // Slows each rename by this many microseconds, so a kill at a random moment can land
        // between renames too (the commit alone takes about a millisecond).
        const char *pause = std::getenv("TARNWELL_TEST_RENAME_PAUSE_US");
        const unsigned pauseUs = pause ? unsigned(std::strtoul(pause, nullptr, 10)) : 0;
        session.setStepHook([&](tarnwell::patch::ApplyPhase p, std::size_t i) {
            if (kill && p == phase && i == index)
                ::raise(SIGKILL);
            if (pauseUs && p == tarnwell::patch::ApplyPhase::Commit)
                ::usleep(pauseUs);
        });
        if (session.prepare() != Outcome::Ready)
            return 3;
        QObject::connect(&session, &PatchSession::finished, &app,
                         [&](Outcome o) { app.exit(o == Outcome::Applied ? 0 : 4); });
        session.apply();
        return app.exec();
    }
    if (mode == "start") {
        const Outcome outcome = session.prepare();
        std::printf("%s\n", QMetaEnum::fromType<Outcome>().valueToKey(int(outcome)));
        return 0;
    }
    return 2;
}
