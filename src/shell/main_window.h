#pragma once

#include "catalog/app_state.h"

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
class QTimer;
class QToolBar;
class QToolButton;
class QTreeView;

namespace tarnwell {

class AboutBox;

// `Form1`, the main window. It builds every control in its design state and the
// Disconnected start state, and handles what belongs to the window itself: the About box,
// the home page command, the layout limits and closing. Controllers of the catalogue,
// browsing and update work reach the controls through `ui` and are wired from outside.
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
        QTimer *timeradv = nullptr;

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

    explicit Form1(AppState &state, QWidget *parent = nullptr);
    ~Form1() override;

    AppState &state() const { return state_; }

    // Makes `window` the open instance of the secondary window `name` (one of
    // kSecondaryWindows); it is closed, in order, when the main window closes.
    void registerSecondaryWindow(const char *name, QWidget *window);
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

  protected:
    void closeEvent(QCloseEvent *event) override;

  private:
    void buildMenus();
    void buildToolbar(QWidget *central);
    void buildStatusBar();
    QWidget *buildTorrentsTab();
    QWidget *buildSearchTab();
    QWidget *buildBrowserTab();
    void enterStartState();
    void openHomePage();

    AppState &state_;
    QHash<QByteArray, QPointer<QWidget>> secondary_;
    QPointer<AboutBox> abouts_;
};

} // namespace tarnwell
