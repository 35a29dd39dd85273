// The rating window `ratinga` and the comment window `comm`: each shows the catalogue's page
// for one torrent, and each exists once, reused with a new caption and page.
#pragma once

#include "protocol/endpoints.h"
#include "protocol/record.h"

#include <QObject>
#include <QPointer>
#include <QSize>

namespace tarnwell::browsing {
class WebView;
}

namespace tarnwell::ui {

class SecondaryWindows;
class WebModuleHost;

class CommunityWindows : public QObject {
    Q_OBJECT
  public:
    // 5628 x 4500 and 7980 x 5952 twips.
    static constexpr QSize kRatingLeastSize{375, 300};
    static constexpr QSize kCommentLeastSize{532, 397};

    // The module host and the windows outlive this.
    CommunityWindows(WebModuleHost &module, SecondaryWindows &windows, QString installId,
                     protocol::Endpoints endpoints, QObject *parent = nullptr);

    // "Rate Torrent" and "View/Add Comment" for a record of the catalogue list.
    void showRating(const protocol::TorrentRecord &record);
    void showComments(const protocol::TorrentRecord &record);

  private:
    struct Open {
        QPointer<QWidget> window;
        browsing::WebView *view = nullptr; // the window's, gone with it
    };
    void show(bool rating, const protocol::TorrentRecord &record);

    WebModuleHost &module_;
    SecondaryWindows &windows_;
    QString installId_;
    protocol::Endpoints endpoints_;
    Open rating_;
    Open comments_;
};

} // namespace tarnwell::ui
