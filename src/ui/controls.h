// Small builders the views share, so a control of one kind looks and behaves alike everywhere.
#pragma once

#include <QString>

#include <functional>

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

// Runs work once, when widget is first shown.
void onFirstShow(QWidget *widget, std::function<void()> work);

} // namespace tarnwell::ui
