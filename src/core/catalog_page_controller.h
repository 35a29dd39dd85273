// The catalogue pages of the "Torrents" tab: loading a page into the list, paging, the
// description of the chosen row.
#pragma once

#include "core/catalog_controls.h"
#include "core/message_kind.h"
#include "core/torrent_table_model.h"
#include "protocol/endpoints.h"
#include <QString>

#include <QObject>
#include <QPointer>

#include <optional>
#include <string>

namespace tarnwell::core {

class Transfer;
class TransferManager;
struct TransferResult;

class CatalogPageController : public QObject {
    Q_OBJECT
  public:
    // Who asked for a page: the buttons differ in what they do around it.
    enum class Origin { Connect, Refresh, Prev, Next };

    CatalogPageController(QString installId, TransferManager &transfers, CatalogControls &controls,
                          protocol::Endpoints endpoints, QObject *parent = nullptr);

    TorrentTableModel *model() { return &model_; }
    // `CatalogRows`: the record of list row k (counting from 0) is element k.
    const std::vector<CatalogRow> &catalogRows() const { return model_.rows(); }

    // Empties the list and requests the first page, or the page from `start`. Ends with
    // pageFinished(): true when a page was shown or the catalogue is empty. A load that is
    // superseded by a newer one, or cancelled by Stop, ends without it.
    void showCatalogPage(Origin origin, std::optional<std::string> start = std::nullopt);
    bool isLoading() const { return !loading_.isNull(); }

    // Command2, Command4, Command5.
    void refresh();
    // The page listed now, loaded again (F5), as Refresh does it but where the list is.
    void reloadPage();
    void prevPage();
    void nextPage();

    // A row was clicked or chosen with the keyboard; a row without a record changes nothing.
    void showDescription(int sourceRow);

    // Stop: list and description empty, Prev and Next disabled.
    void reset();

    const std::string &nextPageStart() const { return nextPageStart_; }
    const std::string &prevPageStart() const { return prevPageStart_; }
    // The start value of the page listed now ("" for the first page) and the catalogue's
    // torrent count from its header, for showing where in the catalogue the list is.
    const std::string &shownPageStart() const { return shownPageStart_; }
    const std::string &totalTorrents() const { return totalTorrents_; }

  signals:
    void pageFinished(bool ok);
    void message(const QString &text, tarnwell::core::MessageKind kind);

  private:
    void onAnswer(Origin origin, const TransferResult &result);
    bool showAnswer(const TransferResult &result);
    std::string installId() const;

    QString installId_;
    TransferManager &transfers_;
    CatalogControls &controls_;
    protocol::Endpoints endpoints_;
    std::string catalogTag_;
    TorrentTableModel model_;
    QPointer<Transfer> loading_;
    Origin loadingOrigin_ = Origin::Connect;
    std::string nextPageStart_;
    std::string prevPageStart_;
    std::string shownPageStart_;
    std::string totalTorrents_;
};

} // namespace tarnwell::core
