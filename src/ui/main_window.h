#pragma once

#include "common/installation.h"
#include "common/widgets/secondary_windows.h"

#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QUrl>

class QAction;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;
class QTabWidget;
class QToolBar;
class QToolButton;
class QTreeView;

namespace tarnwell {

class Clock;
class Ticker;

namespace catalog {
class ConnectionState;
}

class AboutBox;

// `Form1`, the main window. It builds every control in its design state and the
// Disconnected start state, and handles what belongs to the window itself: the About box,
// the home page command, the layout limits, the secondary windows' close order and closing.
// The wiring binds the controls in `ui` to the client core's controllers.
class Form1 : public QMainWindow {
    Q_OBJECT
  public:
    struct Ui {
        // Menus.
        QAction *about = nullptr;
        QMenu *toolss = nullptr;
        QAction *creto = nullptr;
        QMenu *helps = nullptr;
        QAction *homepag = nullptr;

        // Toolbar: button 1 "Connect" (key "connect"), button 2 "Stop" (key "stop").
        QToolBar *toolbar = nullptr;
        QAction *connectAction = nullptr;
        QAction *stopAction = nullptr;

        // Banner strip above the tabs; a web view is put into it on demand.
        QWidget *advHost = nullptr;
        Ticker *timeradv = nullptr; // the banner's reload

        QStatusBar *status = nullptr;
        QLabel *panel1 = nullptr;
        QLabel *panel2 = nullptr;
        QLabel *panel3 = nullptr;
        QLabel *panel4 = nullptr;

        QTabWidget *tabs = nullptr;

        // Tab 0 "Torrents".
        QTreeView *torrent = nullptr;
        QPushButton *Command2 = nullptr;
        QPushButton *Command4 = nullptr;
        QPushButton *Command5 = nullptr;
        QPushButton *commen = nullptr;
        QPushButton *rate = nullptr;
        QGroupBox *Frame2 = nullptr;
        QPlainTextEdit *descrizione = nullptr;
        QGroupBox *Frame7 = nullptr;
        QLabel *Label5 = nullptr;
        QLabel *Label7 = nullptr;

        // Tab 1 "Upload".
        QWidget *webuploadHost = nullptr;

        // Tab 2 "Search".
        QLabel *Label1 = nullptr;
        QLineEdit *query = nullptr;
        QLabel *Label2 = nullptr;
        QComboBox *cat = nullptr;
        QPushButton *Command1 = nullptr;
        QGroupBox *Frame1 = nullptr;
        QLabel *Label3 = nullptr;
        QLabel *Label4 = nullptr;
        QGroupBox *Frame6 = nullptr;
        QPlainTextEdit *descr = nullptr;
        QTreeView *search = nullptr;

        // Tab 3 "# New Corva #".
        QWidget *corvaHost = nullptr;

        // Tab 4 "Web Browser".
        QPushButton *pulrefresh = nullptr;
        QLabel *Label11 = nullptr;
        QLineEdit *urlbox = nullptr;
        QPushButton *pulsgo = nullptr;
        QWidget *webroserHost = nullptr;
    } ui;

    // The secondary windows, in the order they are closed when the program ends.
    static constexpr const char *kSecondaryWindows[] = {"msgx",   "downtor", "comm",
                                                        "abouts", "ratinga", "updat"};

    Form1(const catalog::ConnectionState &connection, Installation installation, Clock &clock,
          QWidget *parent = nullptr);
    Form1(const catalog::ConnectionState &connection, Installation installation, QWidget *parent = nullptr);
    ~Form1() override;

    // The secondary windows (kSecondaryWindows), closed in that order when this one closes.
    SecondaryWindows &secondaryWindows() { return windows_; }
    QWidget *secondaryWindow(const char *name) const;

    // A local help page of the installation ("web.htm", "null.htm").
    QUrl helpPage(const QString &fileName) const;

    // The About box, created on first use; null while closed.
    AboutBox *aboutBox() const;
    void showAbout();

  signals:
    // A message for the message window (kind 1 error, 2 notice, 3 success).
    void message(const QString &text, int kind);
    // "Homepage Tarnwell" while connected; the Web Browser tab is already in front.
    void homePageRequested();
    // "Create Torrent".
    void createTorrentRequested();
    // The window closes: the secondary windows are closed already, the program ends next.
    void closing();

  protected:
    void closeEvent(QCloseEvent *event) override;

  private:
    void buildMenus();
    void buildToolbar(QWidget *central, Clock &clock);
    void buildStatusBar();
    QWidget *buildTorrentsTab();
    QWidget *buildSearchTab();
    QWidget *buildBrowserTab();
    void enterStartState();
    void openHomePage();

    const catalog::ConnectionState &connection_;
    Installation installation_;
    SecondaryWindows windows_;
};

} // namespace tarnwell
