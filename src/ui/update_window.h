#pragma once

#include <QDialog>
#include <QString>

class QCloseEvent;
class QLabel;
class QProgressBar;
class QPushButton;

namespace tarnwell {
class Clock;
class Ticker;
} // namespace tarnwell
namespace tarnwell::core {
class UpdateClient;
}

namespace tarnwell::ui {

using core::UpdateClient;

// `updat`: shows the update client's offer and its download. It has no working close box;
// it closes through Cancel, after a successful download, or when the program closes it at
// exit.
class UpdateWindow : public QDialog {
    Q_OBJECT
  public:
    static constexpr int kProgressIntervalMs = 2700;

    UpdateWindow(UpdateClient &client, Clock &clock, int progressIntervalMs = kProgressIntervalMs,
                 QWidget *parent = nullptr);
    ~UpdateWindow() override;

    // The caption for the offered version.
    void showOffer(const QString &version);

    static QString noticeText();
    static QString progressText();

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

    UpdateClient &client_;
    QLabel *notice_;
    QProgressBar *progressBar_;
    // Moves the bar on while the download runs; the server tells no progress.
    Ticker *progressTicker_;
    QPushButton *downloadButton_;
    QPushButton *cancelButton_;
};

} // namespace tarnwell::ui
