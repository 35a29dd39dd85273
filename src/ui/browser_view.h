// The "Web Browser" tab: Back, Forward, Refresh, the address box with its hint, Go and the
// page. It says what the user did and shows what it is told.
#pragma once

#include <QWidget>

class QLineEdit;
class QPushButton;

namespace tarnwell::ui {

class BrowserView : public QWidget {
    Q_OBJECT
  public:
    explicit BrowserView(QWidget *parent = nullptr);

    // The web page, made elsewhere: the view takes it.
    void setPage(QWidget *page);

    // Refresh as if clicked (F5 on this tab).
    void refreshNow();
    // Back and Forward as if clicked (Alt+Left, Alt+Right on this tab).
    void backNow();
    void forwardNow();
    // The address box, focused with its text selected (Ctrl+L).
    void focusAddress();

  public slots:
    // The box shows text; caretAtEnd puts the caret after it.
    void showAddress(const QString &text, bool caretAtEnd);
    // Back and Forward are enabled when they can move.
    void setHistory(bool canGoBack, bool canGoForward);

  signals:
    // Enter in the address box, and Go, with the box's text as typed.
    void addressEntered(const QString &text);
    void goClicked(const QString &text);
    void refreshClicked();
    void backClicked();
    void forwardClicked();
    // The user changed the box's text.
    void addressEdited();
    // The tab came to the front.
    void shown();

  protected:
    void showEvent(QShowEvent *event) override;

  private:
    QPushButton *backButton_;
    QPushButton *forwardButton_;
    QPushButton *refreshButton_;
    QLineEdit *addressBox_;
    QPushButton *goButton_;
    QWidget *host_;
};

} // namespace tarnwell::ui
