/*
 * Builds the About window: a picture, a selectable plain-text label and a default OK button that
 * closes the window, stacked in a vertical layout, with the window size fixed once from that
 * layout. text() takes the clear-text note from the build configuration, and text(bool) lets a
 * caller choose whether to include it.
 */
#include "ui/about_box.h"

#include "common/icons/icons.h"
#include "protocol/endpoints.h"
#include "tarnwell_config.h"
#include "ui/vocabulary.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarnwell::ui {

AboutBox::AboutBox()
    : QWidget(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(windowName(SecondaryWindow::About));
    setWindowTitle(QStringLiteral("About"));

    auto *picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("Image1"));
    picture->setPixmap(QIcon(QString::fromLatin1(icons::kAboutPicture)).pixmap(QSize(272, 80)));
    picture->setFixedSize(272, 80);

    auto *textLabel = new QLabel(this);
    textLabel->setObjectName(QStringLiteral("Label1"));
    // Plain text, so nothing in the addresses or the note is read as rich-text markup.
    textLabel->setTextFormat(Qt::PlainText);
    // The text can be selected and copied, for example to take an address from it, but it cannot
    // be edited.
    textLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    textLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    textLabel->setText(text());

    auto *okButton = new QPushButton(QStringLiteral("OK"), this);
    okButton->setObjectName(QStringLiteral("Command1"));
    okButton->setFixedSize(73, 25);
    // As the default button, OK also answers Enter, which closes the window.
    okButton->setDefault(true);
    connect(okButton, &QPushButton::clicked, this, &QWidget::close);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(picture, 0, Qt::AlignHCenter);
    layout->addSpacing(16);
    layout->addWidget(textLabel, 1);
    layout->addWidget(okButton, 0, Qt::AlignHCenter);
    // Fixed border, 4356 by 4104 twips, wider when today's fonts need it.
    setFixedSize(layout->sizeHint().expandedTo(QSize(290, 274)));
}

QString AboutBox::text()
{
    return text(config::AllowCleartext);
}

QString AboutBox::text(bool clearText)
{
    // The lines are joined with CRLF. "/download.htm" is appended to the home address, and the
    // forum address is shown exactly as origin() returns it.
    QString out = QStringLiteral("Copyright (C) the Tarnwell developers\r\n"
                                 "The best way to share your file...\r\n"
                                 "\r\n"
                                 "Homepage: ") +
                  QString::fromStdString(protocol::origin(config::HomeHost)) +
                  QStringLiteral("/download.htm\r\nForum: ") +
                  QString::fromStdString(protocol::origin(config::ForumHost));
    // A blank line and the note are appended, so the five lines become seven.
    if (clearText)
        out += QStringLiteral("\r\n\r\nThis build talks to other computers in clear text (http) when an "
                              "address says so: what it sends there can be read on the way.");
    return out;
}

} // namespace tarnwell::ui
