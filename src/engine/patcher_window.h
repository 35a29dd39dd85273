#pragma once

#include "engine/patch/patch_apply.h"
#include "engine/patch/patch_file.h"
#include "engine/patch/patch_reader.h"

#include <QMessageBox>
#include <QString>
#include <QWidget>

#include <memory>
#include <string>

class QLabel;
class QPushButton;

namespace tarnwell {

class SettingsStore;

// The patcher's one window, `main`. It finds the installation in the settings store, checks
// the signed patch "Tarnwell.upd" in its program folder, shows what the patch brings and
// applies it, all or nothing, when Next is pressed.
class PatcherWindow : public QWidget {
    Q_OBJECT
  public:
    PatcherWindow(QString programFolder, SettingsStore &store, std::string publicKeyHex,
                  QWidget *parent = nullptr);
    ~PatcherWindow() override;

    // The window's load: true when it should be shown to wait for Next; false when it has
    // already told the user why the program ends.
    bool Load();

    QString patchPath() const;
    QString signaturePath() const;

    // Caption of every message box.
    static QString programTitle();

  protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

  private:
    void next();
    void applyStep();
    void applyFinished();
    void removePatch();
    void chiudi();
    void message(const QString &text, QMessageBox::Icon icon);

    QString programFolder_;
    SettingsStore &store_;
    std::string publicKeyHex_;

    QString installPath_;
    QString installedVersion_;
    QString patchVersion_;
    patch::PatchFile patchFile_;
    patch::PatchHeader header_;
    std::unique_ptr<patch::PatchApply> apply_;
    bool mayClose_ = false;
    bool centred_ = false;

    QLabel *Image1_ = nullptr;
    QLabel *titolo_ = nullptr;
    QLabel *Label1_ = nullptr;
    QLabel *Label2_ = nullptr;
    QPushButton *Command1_ = nullptr;
};

} // namespace tarnwell
