/*
 * Provides the real clock on QTimer and steady_clock, and a manual one for tests. Each
 * ManualTicker keeps a due time and reads the owning clock's now_ by reference, so start() counts
 * from the time advance() has reached. advance() repeatedly fires the ticker due soonest, up to
 * the target time, and then sets now_ to that target.
 */
#include "common/clock.h"

#include <QTimer>

#include <algorithm>
#include <chrono>
#include <limits>

namespace tarnwell {

namespace {

class SystemTicker : public Ticker {
  public:
    SystemTicker(int intervalMs, QObject *parent) : Ticker(parent)
    {
        timer_.setInterval(intervalMs);
        connect(&timer_, &QTimer::timeout, this, &Ticker::timeout);
    }
    void start() override { timer_.start(); }
    void stop() override { timer_.stop(); }
    bool isActive() const override { return timer_.isActive(); }
    void setInterval(int ms) override { timer_.setInterval(ms); }
    int interval() const override { return timer_.interval(); }

  private:
    QTimer timer_;
};

class SystemClock : public Clock {
  public:
    Ticker *createTicker(int intervalMs, QObject *parent) override
    {
        return new SystemTicker(intervalMs, parent);
    }
    qint64 now() const override
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
};

} // namespace

Clock &Clock::system()
{
    // A function-local static, built once on first call; C++ makes that initialisation
    // thread-safe.
    static SystemClock clock;
    return clock;
}

class ManualClock::ManualTicker : public Ticker {
  public:
    ManualTicker(const qint64 &now, int intervalMs, QObject *parent)
        : Ticker(parent), now_(now), interval_(intervalMs)
    {
    }
    void start() override
    {
        active_ = true;
        // An interval of 0 or less counts as 1 ms, so advance() always moves forward: started at
        // 500 with interval 0, the ticker is due at 501.
        due_ = now_ + std::max(interval_, 1);
    }
    void stop() override { active_ = false; }
    bool isActive() const override { return active_; }
    void setInterval(int ms) override { interval_ = ms; }
    int interval() const override { return interval_; }

    // An inactive ticker reports the largest time, so advance() never chooses it.
    qint64 due() const { return active_ ? due_ : std::numeric_limits<qint64>::max(); }
    void fire()
    {
        // The next due time counts from the last one, not from now. Interval 300 from 0 with
        // advance(1000) fires at 300, 600 and 900 and leaves due at 1200.
        due_ += std::max(interval_, 1);
        emit timeout();
    }

  private:
    const qint64 &now_;
    int interval_;
    bool active_ = false;
    qint64 due_ = 0;
};

Ticker *ManualClock::createTicker(int intervalMs, QObject *parent)
{
    auto *ticker = new ManualTicker(now_, intervalMs, parent);
    tickers_.emplace_back(ticker);
    return ticker;
}

void ManualClock::advance(int ms)
{
    const qint64 end = now_ + ms;
    for (;;) {
        // Repeated each round because a fired slot may delete tickers.
        std::erase_if(tickers_, [](const QPointer<ManualTicker> &t) { return t.isNull(); });
        ManualTicker *next = nullptr;
        // The strict comparison lets the earlier-created ticker fire first on a tie.
        for (const auto &t : tickers_)
            if (!next || t->due() < next->due())
                next = t.data();
        if (!next || next->due() > end)
            break;
        // Slots of the firing ticker read now() as its own due time.
        now_ = next->due();
        next->fire(); // may stop, delete or create tickers
    }
    now_ = end;
}

} // namespace tarnwell
