#pragma once

#include "common/installation.h"
#include "core/message_kind.h"
#include "ui/secondary_windows.h"
#include "ui/vocabulary.h"

#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <vector>

class QAction;
class QComboBox;
class QFrame;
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

namespace tarnwell::core {
class ConnectionState;
}

namespace tarnwell::ui {

class AboutBox;
class BannerStrip;
class BrowserView;
class WebTabView;

// `Form1`, the main window. It builds every control in its design state and the
// Disconnected start state, and handles what belongs to the window itself: the About box,
// the home page command, the layout limits, the secondary windows' close order and closing.
// The wiring binds the controls in `ui` to the client core's controllers.
class Form1 : public QMainWindow {
    Q_OBJECT
  public:
    struct Ui {
        // Menus.
        QAction *aboutAction = nullptr;
        QMenu *toolsMenu = nullptr;
        QAction *createTorrentAction = nullptr;
        QMenu *helpMenu = nullptr;
        QAction *homePageAction = nullptr;

        // Toolbar: button 1 "Connect" (key "connect"), button 2 "Stop" (key "stop").
        QToolBar *toolbar = nullptr;
        QAction *connectAction = nullptr;
        QAction *stopAction = nullptr;

        // Banner strip above the tabs.
        BannerStrip *banner = nullptr;

        // Under the toolbar: what became of a fetched torrent no application took.
        QFrame *handOffBar = nullptr;
        QLabel *handOffText = nullptr;
        QPushButton *openFolderButton = nullptr;
        QPushButton *saveAsButton = nullptr;
        QPushButton *getClientButton = nullptr;
        QToolButton *handOffCloseButton = nullptr;

        QStatusBar *statusBar = nullptr;
        // Right of the panels: what is going on (connecting, loading, a hand-off's outcome).
        QLabel *activityLabel = nullptr;
        QLabel *trackerPanel = nullptr;
        QLabel *usersPanel = nullptr;
        QLabel *torrentsPanel = nullptr;
        QLabel *browserPanel = nullptr;

        QTabWidget *tabs = nullptr;

        // Tab 0 "Torrents".
        QTreeView *torrentList = nullptr;
        QPushButton *refreshButton = nullptr;
        QPushButton *prevPageButton = nullptr;
        QPushButton *nextPageButton = nullptr;
        QLabel *pagePosition = nullptr; // "26–50 of 344"
        QPushButton *commentButton = nullptr;
        QPushButton *rateButton = nullptr;
        QGroupBox *descriptionFrame = nullptr;
        QPlainTextEdit *descriptionBox = nullptr;
        QGroupBox *tipsFrame = nullptr;
        QLabel *descriptionTip = nullptr;
        QLabel *openTip = nullptr;

        // Tab 1 "Upload".
        WebTabView *uploadView = nullptr;

        // Tab 2 "Search".
        QLabel *queryLabel = nullptr;
        QLineEdit *queryBox = nullptr;
        QLabel *categoryLabel = nullptr;
        QComboBox *categoryBox = nullptr;
        QPushButton *searchButton = nullptr;
        QGroupBox *resultFrame = nullptr;
        QLabel *resultCaption = nullptr;
        QLabel *resultCount = nullptr;
        QLabel *noResultsNote = nullptr; // over the results list when a search found nothing
        QGroupBox *searchDescriptionFrame = nullptr;
        QPlainTextEdit *searchDescriptionBox = nullptr;
        QTreeView *searchList = nullptr;

        // Tab 3 "# New Corva #".
        WebTabView *newsView = nullptr;

        // Tab 4 "Web Browser".
        BrowserView *browserView = nullptr;

        // Keyboard commands of the window.
        QAction *refreshShortcut = nullptr; // F5
        QAction *prevShortcut = nullptr;    // Alt+Left
        QAction *nextShortcut = nullptr;    // Alt+Right
        QAction *findShortcut = nullptr;    // Ctrl+F
        QAction *addressShortcut = nullptr; // Ctrl+L
    } ui;

    Form1(const core::ConnectionState &connection, Installation installation, QWidget *parent = nullptr);
    ~Form1() override;

    // The secondary windows, closed in their order when this one closes.
    SecondaryWindows &secondaryWindows() { return windows_; }
    QWidget *secondaryWindow(SecondaryWindow which) const;

    // A local help page of the installation ("web.htm", "null.htm").
    QUrl helpPage(const QString &fileName) const;

    // The About box, created on first use; null while closed.
    AboutBox *aboutBox() const;
    void showAbout();

    // The bar under the toolbar with the stored file, the reason and its three actions.
    void showHandOffBar(const QString &storedPath, const QString &reason);
    QString handOffPath() const { return handOffPath_; }
    // The status text right of the panels; empty clears it.
    void showActivity(const QString &text);

    // Calls then once the catalogue list has painted its rows, or next turn when the list is
    // not on screen.
    void whenRowsPainted(std::function<void()> then);

    // Window geometry and the lists' columns (widths, sort) as kept between starts.
    QByteArray saveLayout() const;
    void restoreLayout(const QByteArray &state);

  signals:
    // A message for the message window.
    void message(const QString &text, tarnwell::core::MessageKind kind);
    // "Homepage Tarnwell" while connected; the Web Browser tab is already in front.
    void homePageRequested();
    // "Create Torrent".
    void createTorrentRequested();
    // A button of the toolbar was pressed.
    void toolbarClicked(tarnwell::ui::ToolbarButton button);
    // Another tab came to the front.
    void tabSelected(tarnwell::ui::Tab tab);
    // The window closes: the secondary windows are closed already, the program ends next.
    void closing();

  protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void buildMenus();
    void buildToolbar(QWidget *central);
    void buildStatusBar();
    QWidget *buildTorrentsTab();
    QWidget *buildSearchTab();
    void buildShortcuts();
    void fitSecondaryWindow(SecondaryWindow which, QWidget *window);
    void enterStartState();
    void openHomePage();

    const core::ConnectionState &connection_;
    Installation installation_;
    SecondaryWindows windows_;
    QString handOffPath_;
    std::vector<std::function<void()>> afterRowsPainted_;
};

} // namespace tarnwell::ui
