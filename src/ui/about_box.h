#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

namespace tarnwell::ui {

// `abouts`: non-modal, without an owner, deleted when closed.
class AboutBox : public QWidget {
    Q_OBJECT
  public:
    AboutBox();

    // The five lines of textLabel.
    static QString text();

    QLabel *picture;
    QLabel *textLabel;
    QPushButton *okButton;
};

} // namespace tarnwell::ui
