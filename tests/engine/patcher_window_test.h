/*
 * Declares the QtTest fixture for PatcherWindow. QtTest calls init before each test slot and
 * cleanup after it, so install_ holds a fresh ScratchInstallation for one test only, and the path
 * and store helpers work only inside a test. window builds a window and its session over that
 * installation. nextAndWait is static because it needs only the window it drives.
 */
#pragma once
// The engine window tests' class; declared here so that moc's output is built on its own.

#include "engine/patcher_window.h"
#include "scratch_installation.h"

#include <QObject>

#include <memory>
#include <optional>

class PatcherWindowTest : public QObject {
    Q_OBJECT

  private:
    std::optional<tarnwell::patch::testing::ScratchInstallation> install_;

    std::filesystem::path inst() const { return install_->inst(); }
    std::filesystem::path tools() const { return install_->tools(); }
    std::filesystem::path patch() const { return install_->patch(); }
    std::filesystem::path sig() const { return install_->sig(); }
    tarnwell::settings::SettingsStore &store() { return install_->store(); }
    std::unique_ptr<tarnwell::engine::PatcherWindow> window();
    // keyboard defaults to a mouse click; emptyPatchRecordsItsVersion is the test that presses
    // Return instead.
    static void nextAndWait(tarnwell::engine::PatcherWindow &w, bool keyboard = false);

  private slots:
    void init() { install_.emplace(); }
    void cleanup() { install_.reset(); }
    void appliesThePatchThroughNext();
    void loadEndsWithAMessage_data();
    void loadEndsWithAMessage();
    void alreadyPatchedDeletesThePatch();
    void olderPatchIsRefusedAndRemoved();
    void interruptedApplyIsFinishedAtStart();
    void patchThatCannotBeAppliedIsRefusedAtLoad();
    void versionThatCannotBeRecordedIsSaid();
    void emptyPatchRecordsItsVersion();
};
