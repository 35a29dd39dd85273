#pragma once

#include <QString>
#include <QWidget>

namespace tarnwell::ui {

// `abouts`: non-modal, without an owner, deleted when closed.
class AboutBox : public QWidget {
    Q_OBJECT
  public:
    AboutBox();

    // The five lines it shows.
    static QString text();
};

} // namespace tarnwell::ui
