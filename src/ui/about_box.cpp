#include "ui/about_box.h"

#include "common/icons/icons.h"
#include "tarnwell_config.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarnwell {

AboutBox::AboutBox()
    : QWidget(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("abouts"));
    setWindowTitle(QStringLiteral("About"));

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(QIcon(QString::fromLatin1(icons::kAboutPicture)).pixmap(QSize(272, 80)));
    Image1->setFixedSize(272, 80);

    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setTextFormat(Qt::PlainText);
    Label1->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label1->setText(text());

    Command1 = new QPushButton(QStringLiteral("OK"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setFixedSize(73, 25);
    Command1->setDefault(true);
    connect(Command1, &QPushButton::clicked, this, &QWidget::close);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(Image1, 0, Qt::AlignHCenter);
    layout->addSpacing(16);
    layout->addWidget(Label1, 1);
    layout->addWidget(Command1, 0, Qt::AlignHCenter);
    // Fixed border, 4356 by 4104 twips, wider when today's fonts need it.
    setFixedSize(layout->sizeHint().expandedTo(QSize(290, 274)));
}

QString AboutBox::text()
{
    return QStringLiteral("Copyright (C) the Tarnwell developers\r\n"
                          "The best way to share your file...\r\n"
                          "\r\n"
                          "Homepage: http://") +
           QString::fromLatin1(config::HomeHost) + QStringLiteral("/download.htm\r\nForum: http://") +
           QString::fromLatin1(config::ForumHost);
}

} // namespace tarnwell
