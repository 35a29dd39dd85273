// Small builders the views share, so a control of one kind looks and behaves alike everywhere.
#pragma once

#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace tarnwell::ui {

// The widget, with its objectName (the name tests and assistive technology find it by).
template <typename W> W *named(W *widget, const char *name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// A command button with its caption and tool tip (none when null), at least widthTwips wide.
QPushButton *commandButton(const char *name, const char *caption, const char *toolTip, int widthTwips);

// A square picture button (372 twips): its tool tip and its accessible name.
QPushButton *squareButton(const char *name, const char *toolTip, const char *accessibleName);

// A read-only, several-line description box with a vertical scroll bar.
QPlainTextEdit *descriptionBox(const char *name, const char *accessibleName);

// Holds a label whose text changes often, without a layout: a new text is painted and never
// lays the page (and with it the whole window) out again, one turn of the event loop per level.
// Takes the room of the longest text it expects when there is room, and gives it up when not.
class LabelSlot : public QWidget {
  public:
    LabelSlot(QLabel *label, QSize room);
    QSize sizeHint() const override { return room_; }
    QSize minimumSizeHint() const override { return {0, room_.height()}; }

  protected:
    void resizeEvent(QResizeEvent *event) override;

  private:
    QLabel *label_;
    QSize room_;
};

// Runs work once, when widget is first shown.
void onFirstShow(QWidget *widget, std::function<void()> work);

} // namespace tarnwell::ui
