// The main window `Form1`: it composes the five tabs' views, the menus, the toolbar with the
// banner beside it, the hand-off bar and the status bar, and keeps what is the window's own:
// the About box, the keyboard commands, the layout kept between starts, the secondary windows'
// life cycle and when it may close. Presenters drive its parts; it names no core type.
#pragma once

#include "ui/secondary_windows.h"
#include "ui/vocabulary.h"

#include <QMainWindow>

class QAction;
class QLabel;
class QTabWidget;

namespace tarnwell::ui {

class AboutBox;
class BannerStrip;
class BrowserView;
class CatalogView;
class HandOffBar;
class SearchView;
class WebTabView;

// The four panels of the status bar.
struct StatusPanels {
    QString tracker;
    QString users;
    QString torrents;
    QString browser;
};

class MainWindow : public QMainWindow {
    Q_OBJECT
  public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    CatalogView &catalogView() { return *catalogView_; }
    SearchView &searchView() { return *searchView_; }
    WebTabView &uploadView() { return *uploadView_; }
    WebTabView &newsView() { return *newsView_; }
    BrowserView &browserView() { return *browserView_; }
    BannerStrip &banner() { return *banner_; }
    HandOffBar &handOffBar() { return *handOffBar_; }

    // The secondary windows, closed in their order when this one closes.
    SecondaryWindows &secondaryWindows() { return windows_; }
    QWidget *secondaryWindow(SecondaryWindow which) const;

    // The About box, created on first use; null while closed.
    AboutBox *aboutBox() const;
    void showAbout();

    void showTab(Tab tab);
    Tab currentTab() const;

    // Window geometry and the lists' columns (widths, sort) as kept between starts.
    QByteArray saveLayout() const;
    void restoreLayout(const QByteArray &state);

  public slots:
    void setConnectEnabled(bool enabled);
    void setStopEnabled(bool enabled);
    void showPanels(const tarnwell::ui::StatusPanels &panels);
    // The status text right of the panels; empty clears it.
    void showActivity(const QString &text);
    QString activity() const;
    // While not closable, a close is refused (closeRefused()).
    void setClosable(bool closable);

  signals:
    void toolbarClicked(tarnwell::ui::ToolbarButton button);
    // "Homepage Tarnwell".
    void homePageRequested();
    // "Create Torrent".
    void createTorrentRequested();
    // "Preferences…".
    void preferencesRequested();
    // Another tab came to the front.
    void tabSelected(tarnwell::ui::Tab tab);
    // The user closed the window while it may not close; it stays.
    void closeRefused();
    // The window closes: the secondary windows are closed already, the program ends next.
    void closing();

  protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

  private:
    void buildMenus();
    QWidget *buildToolbarRow();
    void buildStatusBar();
    void buildShortcuts();
    void fitMinimumSize();
    void fitSecondaryWindow(SecondaryWindow which, QWidget *window);

    QAction *connectAction_ = nullptr;
    QAction *stopAction_ = nullptr;
    BannerStrip *banner_ = nullptr;
    HandOffBar *handOffBar_;
    QTabWidget *tabs_;
    CatalogView *catalogView_;
    WebTabView *uploadView_;
    SearchView *searchView_;
    WebTabView *newsView_;
    BrowserView *browserView_;
    QLabel *trackerPanel_ = nullptr;
    QLabel *usersPanel_ = nullptr;
    QLabel *torrentsPanel_ = nullptr;
    QLabel *browserPanel_ = nullptr;
    QLabel *activity_ = nullptr;
    SecondaryWindows windows_;
    bool closable_ = true;
};

} // namespace tarnwell::ui
