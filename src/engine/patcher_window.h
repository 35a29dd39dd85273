#pragma once

#include "core/patch_session.h"

#include <QMessageBox>
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

namespace tarnwell::engine {

// The patcher's one window, `main`: shows what the patch session decides, the version a
// verified patch brings, and Next, which starts the apply; every end is one message box.
class PatcherWindow : public QWidget {
    Q_OBJECT
  public:
    explicit PatcherWindow(core::PatchSession &session, QWidget *parent = nullptr);
    ~PatcherWindow() override;

    // The window's load: true when it should be shown to wait for Next; false when it has
    // already told the user why the program ends.
    bool load();

    // Caption of every message box.
    static QString programTitle();

  protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

  private:
    void next();
    void showEnd(core::PatchSession::Outcome outcome);
    void closeForGood();
    QString failureText() const;
    // `why`, when there is one, shows below the text.
    void message(const QString &text, QMessageBox::Icon icon, const QString &why = {});

    core::PatchSession &session_;
    bool mayClose_ = false;
    bool centred_ = false;

    QLabel *pictureLabel_ = nullptr;
    QLabel *titleLabel_ = nullptr;
    QLabel *descriptionLabel_ = nullptr;
    QLabel *promptLabel_ = nullptr;
    QPushButton *nextButton_ = nullptr;
};

} // namespace tarnwell::engine
