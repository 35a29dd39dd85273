// Tarnwell as main() starts it, driven by a script for the benchmark (run from the installation
// folder, so it finds the web module and help pages as the program does):
//
//   tarnwell_driver connect   Connect, time to the first catalogue rows painted; then Next, time
//                             to its rows painted; prints the requests of each step
//   tarnwell_driver close     closes the main window once it is idle; prints the time
//   tarnwell_driver close-web the same after the Web Browser tab has made and loaded its view
#include "core/catalog_client.h"
#include "ui/main_window.h"
#include "ui/shell_app.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QLoggingCategory>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>
#include <QWidget>

#include <cstdio>
#include <ctime>
#include <functional>

namespace {

long long nowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

QStringList requests;

void collectRequests(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    // Every message on stderr with its time, to see where a step spends it.
    fprintf(stderr, "%.3f %s %s\n", double(nowNs()) / 1e6, context.category ? context.category : "",
            qUtf8Printable(text));
    if (type == QtDebugMsg && context.category && !strcmp(context.category, "tarnwell.transfer") &&
        text.startsWith(QStringLiteral("GET ")))
        requests << text.mid(4);
}

// Calls done(ns) once rows that pass `fresh` are painted and flushed to the X server: the
// time is taken when the window's update that painted them has returned, before anything
// queued meanwhile runs.
class RowsPainted : public QObject {
  public:
    RowsPainted(QWidget *window, QTreeView *list, std::function<bool()> fresh,
                std::function<void(long long)> done)
        : window_(window), list_(list), fresh_(std::move(fresh)), done_(std::move(done))
    {
        list_->viewport()->installEventFilter(this);
        window_->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == list_->viewport() && event->type() == QEvent::Paint && fresh_())
            rowsPainted_ = true;
        if (watched == window_ && event->type() == QEvent::UpdateRequest && !inUpdate_) {
            inUpdate_ = true;
            static_cast<QObject *>(window_)->event(event);
            inUpdate_ = false;
            if (rowsPainted_) {
                const long long now = nowNs();
                list_->viewport()->removeEventFilter(this);
                window_->removeEventFilter(this);
                done_(now);
                deleteLater();
            }
            return true;
        }
        return false;
    }

  private:
    QWidget *window_;
    QTreeView *list_;
    std::function<bool()> fresh_;
    std::function<void(long long)> done_;
    bool rowsPainted_ = false;
    bool inUpdate_ = false;
};

void printRequests(const char *step)
{
    printf("%s_requests=%s\n", step, qUtf8Printable(requests.join(QLatin1Char(' '))));
    requests.clear();
}

} // namespace

int main(int argc, char **argv)
{
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray("close");
    QLoggingCategory::setFilterRules(QStringLiteral("tarnwell.*.debug=true"));
    qInstallMessageHandler(collectRequests);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarnwell"));
    tarnwell::ui::TarnwellApp tarnwell;
    if (!tarnwell.start())
        return 3;
    tarnwell::ui::MainWindow *form = tarnwell.form();
    // The controls by their names, as assistive technology finds them.
    QTreeView *list = form->findChild<QTreeView *>(QStringLiteral("torrent"));
    QPushButton *nextPageButton = form->findChild<QPushButton *>(QStringLiteral("Command5"));
    QAction *connectAction = form->findChild<QAction *>(QStringLiteral("connect"));
    QAction *stopAction = form->findChild<QAction *>(QStringLiteral("stop"));
    QTabWidget *tabs = form->findChild<QTabWidget *>(QStringLiteral("tabs"));
    setvbuf(stdout, nullptr, _IOLBF, 0);

    const auto closeNow = [form] {
        printf("close_ns=%lld\n", nowNs());
        form->close();
    };

    if (mode == "connect") {
        QTimer::singleShot(1500, form, [&] {
            requests.clear();
            const long long start = nowNs();
            fprintf(stderr, "%.3f connect\n", double(start) / 1e6);
            new RowsPainted(
                form, list, [list] { return list->model()->rowCount() > 0; },
                [&, start, list](long long end) {
                    printf("connect_ms=%.2f rows=%d\n", double(end - start) / 1e6, list->model()->rowCount());
                    // The requests Connect made up to its rows (the update check follows them).
                    while (!requests.isEmpty() && !requests.last().contains(QStringLiteral("list.php")))
                        requests.removeLast();
                    printRequests("connect");
                    // Once the banner and its engine have come, Next.
                    QTimer::singleShot(4000, form, [&, list] {
                        if (!nextPageButton->isEnabled()) {
                            printf("next_ms=none (one page only)\n");
                            stopAction->trigger();
                            QTimer::singleShot(500, form, closeNow);
                            return;
                        }
                        const QVariant first = list->model()->index(0, 1).data();
                        requests.clear();
                        const long long nextStart = nowNs();
                        new RowsPainted(
                            form, list,
                            [list, first] {
                                return list->model()->rowCount() > 0 &&
                                       list->model()->index(0, 1).data() != first;
                            },
                            [&, nextStart](long long end) {
                                printf("next_ms=%.2f\n", double(end - nextStart) / 1e6);
                                printRequests("next");
                                stopAction->trigger();
                                QTimer::singleShot(500, form, closeNow);
                            });
                        nextPageButton->click();
                    });
                });
            connectAction->trigger();
        });
    } else if (mode == "close-web") {
        QTimer::singleShot(1000, form, [&] {
            tabs->setCurrentIndex(int(tarnwell::ui::Tab::WebBrowser));
            // The view made and its page loaded: the engine is fully up.
            QTimer::singleShot(3000, form, [&] {
                printf("web_views=%d\n",
                       int(form->findChildren<QWidget *>(QStringLiteral("webroser")).size()));
                closeNow();
            });
        });
    } else {
        QTimer::singleShot(1000, form, closeNow);
    }
    return app.exec();
}
