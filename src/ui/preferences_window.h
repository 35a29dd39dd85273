// The Preferences window (Tools → Preferences): where fetched torrents go, the desktop's
// application for ".torrent" files or a BitTorrent client by its remote interface, with its
// address, log-in and options; Test says in words what the client answered.
#pragma once

#include <QString>
#include <QWidget>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tarnwell::ui {

// What the window shows and what the user chose.
struct HandOffForm {
    enum class Target { Desktop, Transmission, QBittorrent };
    Target target = Target::Desktop;
    QString address;
    QString user;
    QString password; // only what the user typed now: a kept password is never shown
    QString savePath;
    QString category;
    bool paused = false;
};

class PreferencesWindow : public QWidget {
    Q_OBJECT
  public:
    explicit PreferencesWindow(QWidget *parent = nullptr);

    HandOffForm form() const;

  public slots:
    // passwordKept: a password is kept for this user, so an empty box keeps it.
    void setForm(const tarnwell::ui::HandOffForm &form, bool passwordKept);
    // What Test found; empty clears it.
    void showTestResult(const QString &text, bool good);
    // What Save did.
    void showSaveResult(const QString &text, bool good);
    void setTesting(bool testing);

  signals:
    void testRequested(const tarnwell::ui::HandOffForm &form);
    void saveRequested(const tarnwell::ui::HandOffForm &form);

  private:
    void updateEnabled();
    static void showResult(QLabel *label, const QString &text, bool good);

    QButtonGroup *where_;
    QComboBox *clientBox_;
    QLineEdit *addressBox_;
    QLineEdit *userBox_;
    QLineEdit *passwordBox_;
    QLineEdit *savePathBox_;
    QLineEdit *categoryBox_;
    QCheckBox *pausedBox_;
    QPushButton *testButton_;
    QPushButton *saveButton_;
    QLabel *testResult_;
    QLabel *saveResult_;
    QWidget *remoteGroup_;
};

} // namespace tarnwell::ui

Q_DECLARE_METATYPE(tarnwell::ui::HandOffForm)
