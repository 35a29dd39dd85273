// `downtor`: the small "Status..." window that shows a byte fetch moving, and the host that
// creates it on first use.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

class QLabel;
class QProgressBar;

namespace tarnwell::catalog {

class Transfer;

class DownloadWindow : public QWidget {
    Q_OBJECT
  public:
    explicit DownloadWindow(QWidget *parent = nullptr);

    // The bar follows t from 0; closing the window while t runs aborts it.
    void watch(Transfer *t);
    Transfer *watched() const { return watched_.data(); }
    // Whole percent of the bytes received; stays where it is while the total is unknown.
    void setProgress(qint64 received, qint64 total);

    QLabel *Image1;
    QLabel *Label1;
    QProgressBar *downbar;

  signals:
    // The window is closing and will be deleted; it must not be shown again.
    void closing();

  protected:
    void closeEvent(QCloseEvent *event) override;

  private:
    QPointer<Transfer> watched_;
};

// Owns the one `downtor`: made when first shown, deleted when closed, so each use starts
// from its design state.
class DownloadWindowHost : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;
    ~DownloadWindowHost() override;

    // Shows the window (not modal, centred on the screen) watching t.
    DownloadWindow *showFor(Transfer *t);
    // Closes the window if it is open; a transfer it still watches is aborted.
    void close();
    DownloadWindow *window() const { return window_.data(); }

  signals:
    // A new window exists; the main window registers it for its close order.
    void windowCreated(QWidget *window);

  private:
    QPointer<DownloadWindow> window_;
};

} // namespace tarnwell::catalog
