#pragma once

#include "common/installation.h"
#include "core/connection_state.h"
#include "protocol/endpoints.h"
#include "protocol/record.h"

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QUrl>

#include <functional>
#include <optional>

namespace tarnwell::widgets {
class SecondaryWindows;
}

namespace tarnwell::browsing {

class BrowserWindow;
class LazyWebView;

// The catalogue's community pages: the rating and comment windows for the selected catalogue
// row and the "Upload" and "# New Corva #" tabs.
class CommunityPages : public QObject {
    Q_OBJECT
  public:
    // The record of the catalogue list's selected row; nothing without rows or selection.
    using SelectedRecord = std::function<std::optional<protocol::TorrentRecord>()>;

    static constexpr int kUploadTab = 1;
    static constexpr int kNewsTab = 3;
    // 5628 x 4500 and 7980 x 5952 twips.
    static constexpr QSize kRatingLeastSize{375, 300};
    static constexpr QSize kCommentLeastSize{532, 397};

    CommunityPages(const core::ConnectionState &connection, Installation installation, QString installId,
                   protocol::Endpoints endpoints, SelectedRecord selected, widgets::SecondaryWindows &windows,
                   LazyWebView &webupload, LazyWebView &corva, QObject *parent = nullptr);
    ~CommunityPages() override;

    // "Rate Torrent" and "View/Add Comment": open (or reuse) the window on the selected record.
    void showRating();
    void showComments();
    // Another tab was selected: the upload and news tabs load their pages while connected.
    void showTab(int index);
    // Stop: the upload and news views, where they exist, go back to the local empty page.
    void returnToHelp();

    // Open windows, null while closed.
    BrowserWindow *ratinga() const;
    BrowserWindow *comm() const;

    QUrl nullPage() const;

  private:
    void openPage(const char *name, const QString &captionPrefix, bool rating);

    const core::ConnectionState &connection_;
    Installation installation_;
    QString installId_;
    widgets::SecondaryWindows &windows_;
    protocol::Endpoints endpoints_;
    SelectedRecord selected_;
    LazyWebView &webupload_;
    LazyWebView &corva_;
};

} // namespace tarnwell::browsing
