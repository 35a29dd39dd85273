// Whether Tarnwell is connected to the catalogue: one property, written only by the
// connection controller, read and watched by everything else.
#pragma once

#include <QObject>

namespace tarnwell::core {

class ConnectionState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool connected READ isConnected NOTIFY connectedChanged)
  public:
    using QObject::QObject;

    bool isConnected() const { return connected_; }
    void setConnected(bool on)
    {
        if (on == connected_)
            return;
        connected_ = on;
        emit connectedChanged(on);
    }

  signals:
    void connectedChanged(bool connected);

  private:
    bool connected_ = false;
};

} // namespace tarnwell::core
