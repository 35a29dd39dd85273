#pragma once

#include "catalog/app_state.h"

#include <QDialog>
#include <QString>

class QCloseEvent;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace tarnwell {

class PatchDownload;

// `updat`: offers a new version and downloads its patch. It has no working close box; it
// closes through Cancel, after a successful download, or when the program closes it at exit.
// Closing it deletes it.
class UpdateWindow : public QDialog {
    Q_OBJECT
  public:
    static constexpr int kProgressIntervalMs = 2700;

    UpdateWindow(AppState &state, PatchDownload &download, int progressIntervalMs = kProgressIntervalMs,
                 QWidget *parent = nullptr);
    ~UpdateWindow() override;

    // The caption for `version` and the patch name kept in Label3.
    void setOffer(const QString &version, const QString &patchName);

    static QString noticeText();
    static QString progressText();
    static QString successText();
    static QString failureText();

    QLabel *Image1;
    QLabel *Label1;
    QLabel *Label3;
    QProgressBar *sbarra;
    QTimer *timersbarra;
    QPushButton *Command1;
    QPushButton *Command2;

  signals:
    void message(const QString &text, int kind);

  public slots:
    // Escape: the window stays.
    void reject() override;

  protected:
    void closeEvent(QCloseEvent *event) override;

  private:
    void startDownload();
    void progressTick();
    void fetched();
    void succeeded();
    void failed();

    AppState &state_;
    PatchDownload &download_;
};

} // namespace tarnwell
