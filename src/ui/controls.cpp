/*
 * Builds the controls the views share: command buttons, square picture buttons and read-only
 * description boxes, each given its objectName through named(). LabelSlot places its label by hand
 * on each resize and has no layout. onFirstShow adds a one-shot event filter that runs a callback
 * on the widget's first Show event.
 */
#include "ui/controls.h"

#include "common/twips.h"

#include <QEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include <algorithm>

namespace tarnwell::ui {

QPushButton *commandButton(const char *name, const char *caption, const char *toolTip, int widthTwips)
{
    auto *b = named(new QPushButton(QString::fromLatin1(caption)), name);
    if (toolTip)
        b->setToolTip(QString::fromLatin1(toolTip));
    // Never narrower than its caption in the font in use.
    b->setMinimumWidth(std::max(px(widthTwips), b->sizeHint().width()));
    return b;
}

QPushButton *squareButton(const char *name, const char *toolTip, const char *accessibleName)
{
    auto *b = named(new QPushButton, name);
    b->setFixedSize(px(372) + 2, px(372) + 2);
    b->setToolTip(QString::fromLatin1(toolTip));
    b->setAccessibleName(QString::fromLatin1(accessibleName));
    return b;
}

QPlainTextEdit *descriptionBox(const char *name, const char *accessibleName)
{
    auto *box = named(new QPlainTextEdit, name);
    box->setAccessibleName(QString::fromLatin1(accessibleName));
    box->setReadOnly(true);
    // The text can be selected and copied with mouse or keyboard but not edited.
    box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tab moves focus to the next control instead of typing a tab.
    box->setTabChangesFocus(true);
    return box;
}

LabelSlot::LabelSlot(QLabel *label, QSize room) : label_(label), room_(room)
{
    // With no layout, the label's geometry changes only through resizeEvent.
    label_->setParent(this);
    // The fixed vertical policy keeps the height of room, while minimumSizeHint lets the width
    // shrink to zero.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void LabelSlot::resizeEvent(QResizeEvent *)
{
    label_->setGeometry(rect());
}

void onFirstShow(QWidget *widget, std::function<void()> work)
{
    class Watcher : public QObject {
      public:
        Watcher(QWidget *widget, std::function<void()> work) : QObject(widget), work_(std::move(work))
        {
            widget->installEventFilter(this);
        }

      protected:
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::Show) {
                // Removed before work_ runs, so a Show raised inside work_ cannot run it a second
                // time.
                watched->removeEventFilter(this);
                work_();
                deleteLater();
            }
            // Returning false lets the Show event reach the widget as usual.
            return false;
        }

      private:
        std::function<void()> work_;
    };
    // The watcher's parent is the widget, so it is also deleted if the widget goes away without
    // ever being shown.
    new Watcher(widget, std::move(work));
}

} // namespace tarnwell::ui
