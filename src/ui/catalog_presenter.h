// The "Torrents" tab between its view and the core: the page buttons, the list and the
// description, where the list is in the catalogue, and Rate and View/Add Comment.
#pragma once

#include "core/message_kind.h"
#include "protocol/record.h"

#include <QObject>

namespace tarnwell::core {
class CatalogControls;
class CatalogPageController;
} // namespace tarnwell::core

namespace tarnwell::ui {

class CatalogView;

class CatalogPresenter : public QObject {
    Q_OBJECT
  public:
    // The view and the core's parts outlive the presenter.
    CatalogPresenter(CatalogView &view, core::CatalogPageController &pages, core::CatalogControls &controls,
                     QObject *parent = nullptr);

  signals:
    // "Rate Torrent" and "View/Add Comment" with a row of the list chosen.
    void rateRequested(const tarnwell::protocol::TorrentRecord &record);
    void commentsRequested(const tarnwell::protocol::TorrentRecord &record);
    void message(const QString &text, tarnwell::core::MessageKind kind);

  private:
    void apply();
    void showPosition();
    void rateOrComment(bool rate);

    CatalogView &view_;
    core::CatalogPageController &pages_;
    core::CatalogControls &controls_;
};

} // namespace tarnwell::ui
