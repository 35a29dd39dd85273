#pragma once

#include <QString>
#include <QWidget>

namespace tarnwell::ui {

// `abouts`: non-modal, without an owner, deleted when closed.
class AboutBox : public QWidget {
    Q_OBJECT
  public:
    AboutBox();

    // The five lines it shows, and two more when the build talks to other computers in clear text.
    static QString text();
    static QString text(bool clearText);
};

} // namespace tarnwell::ui
