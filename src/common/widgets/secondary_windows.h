// The life cycle every secondary window shares: made on first use, one instance per name,
// deleted when closed, and closed in a fixed order when the program ends.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace tarnwell::widgets {

// Centres window over owner (over the screen when owner is null or hidden), kept on the screen.
void centreOver(QWidget *window, const QWidget *owner);

class SecondaryWindows : public QObject {
    Q_OBJECT
  public:
    // closeOrder: the names, in the order closeAll() closes them.
    explicit SecondaryWindows(QList<QByteArray> closeOrder, QObject *parent = nullptr);
    ~SecondaryWindows() override;

    // The open window of that name; null when there is none or it is closing.
    QWidget *window(const QByteArray &name) const;
    template <typename W> W *window(const QByteArray &name) const { return qobject_cast<W *>(window(name)); }

    // The open window of that name, or a new one from make(). A window that is closing but
    // not yet deleted is never handed out again.
    template <typename W> W *open(const QByteArray &name, const std::function<W *()> &make)
    {
        if (W *open = window<W>(name))
            return open;
        W *made = make();
        adopt(name, made);
        return made;
    }

    // Closes the open windows in the close order.
    void closeAll();

  signals:
    void created(const QByteArray &name, QWidget *window);

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void adopt(const QByteArray &name, QWidget *window);

    QList<QByteArray> closeOrder_;
    QHash<QByteArray, QPointer<QWidget>> open_;
};

} // namespace tarnwell::widgets
