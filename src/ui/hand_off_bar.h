// The bar under the toolbar that says what became of a fetched torrent no application took,
// with Open folder, Save as…, Get a BitTorrent client and its close button; when a remote client
// did not take it, the desktop's application as the way out.
#pragma once

#include <QFrame>

class QLabel;

namespace tarnwell::ui {

class HandOffBar : public QFrame {
    Q_OBJECT
  public:
    explicit HandOffBar(QWidget *parent = nullptr);

    // Shown with the reason and where the file is stored.
    void showFor(const QString &storedPath, const QString &reason, bool offerDesktop = false);
    const QString &storedPath() const { return storedPath_; }

  signals:
    void openFolderClicked();
    void saveAsClicked();
    void getClientClicked();
    void openWithDesktopClicked();

  private:
    QLabel *text_;
    QWidget *openWithDesktop_ = nullptr;
    QString storedPath_;
};

} // namespace tarnwell::ui
