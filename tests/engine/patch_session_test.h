/*
 * Declares the QtTest fixture for PatchSession. QtTest calls init before each test slot and
 * cleanup after it, so install_ holds a fresh ScratchInstallation for exactly one test and no test
 * sees another's files or settings. The path and store helpers dereference that optional, so they
 * work only between those two calls. makeSession and applyAndWait are the shared steps the tests
 * use to build a session over the installation and to run its apply.
 */
#pragma once
// The patcher's workflow tests' class; declared here so that moc's output is built on its own.

#include "core/patch_session.h"
#include "scratch_installation.h"

#include <QObject>

#include <memory>
#include <optional>

class PatchSessionTest : public QObject {
    Q_OBJECT

  private:
    std::optional<tarnwell::patch::testing::ScratchInstallation> install_;

    std::filesystem::path inst() const { return install_->inst(); }
    std::filesystem::path tools() const { return install_->tools(); }
    std::filesystem::path patch() const { return install_->patch(); }
    std::filesystem::path sig() const { return install_->sig(); }
    tarnwell::settings::SettingsStore &store() { return install_->store(); }
    std::unique_ptr<tarnwell::core::PatchSession> makeSession();
    static tarnwell::core::PatchSession::Outcome applyAndWait(tarnwell::core::PatchSession &session);

  private slots:
    void init() { install_.emplace(); }
    void cleanup() { install_.reset(); }
    void prepareEnds_data();
    void prepareEnds();
    void alreadyPatchedRemovesThePatch();
    void olderPatchIsRefused_data();
    void olderPatchIsRefused();
    void sameVersionInAnotherFormIsAlreadyPatched();
    void appliesOnTheEventLoop();
    void patchThatCannotBeAppliedIsRefusedBeforeNext_data();
    void patchThatCannotBeAppliedIsRefusedBeforeNext();
    void installationThatChangedSinceIsRefusedAtNext();
    void lockLeftByAKillDoesNotHoldUpTheApply();
    void damagedJournalIsSetAsideAndTheUpdateGoesOn();
    void versionTheStoreCannotKeepRestoresTheFiles();
};
