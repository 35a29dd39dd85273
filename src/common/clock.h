// The clock every countdown and repeating timer of the windows runs on, and what the core asks
// when it needs to know how long ago something happened. The program uses the system clock; a
// test hands in a ManualClock and moves time forward itself, so a countdown is checked without
// waiting for it.
#pragma once

#include <QObject>
#include <QPointer>

#include <memory>
#include <vector>

namespace tarnwell {

// A repeating timer.
class Ticker : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
    virtual void setInterval(int ms) = 0;
    virtual int interval() const = 0;

  signals:
    void timeout();
};

class Clock {
  public:
    virtual ~Clock() = default;
    virtual Ticker *createTicker(int intervalMs, QObject *parent) = 0;
    // Milliseconds on a count that never goes back; only the difference of two readings means
    // anything.
    virtual qint64 now() const = 0;

    // The real one, on QTimer.
    static Clock &system();
};

class ManualClock : public Clock {
  public:
    Ticker *createTicker(int intervalMs, QObject *parent) override;
    qint64 now() const override { return now_; }

    // Runs time forward by ms: every active ticker fires once for each whole interval that
    // passes, in time order.
    void advance(int ms);

  private:
    class ManualTicker;
    std::vector<QPointer<ManualTicker>> tickers_;
    qint64 now_ = 0;
};

} // namespace tarnwell
