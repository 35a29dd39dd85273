#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

namespace tarnwell {

// `abouts`: non-modal, without an owner, deleted when closed.
class AboutBox : public QWidget {
    Q_OBJECT
  public:
    AboutBox();

    // The five lines of Label1.
    static QString text();

    QLabel *Image1;
    QLabel *Label1;
    QPushButton *Command1;
};

} // namespace tarnwell
