// The "Search" tab: the query cleaned and checked, the search request, the results in their
// list and the description of the chosen result.
#pragma once

#include "core/catalog_controls.h"
#include "core/message_kind.h"
#include "core/torrent_table_model.h"
#include "protocol/endpoints.h"
#include <QString>

#include <QObject>
#include <QPointer>
#include <QString>

#include <string>
#include <vector>

namespace tarnwell::core {

class Transfer;
class TransferManager;
struct TransferResult;

// What the result frame and the description box show.
struct SearchViewState {
    QString count = QStringLiteral("0"); // Label4
    QString description;                 // descr

    friend bool operator==(const SearchViewState &, const SearchViewState &) = default;
};

class SearchController : public QObject {
    Q_OBJECT
  public:
    SearchController(QString installId, TransferManager &transfers, CatalogControls &controls,
                     protocol::Endpoints endpoints, QObject *parent = nullptr);

    TorrentTableModel *model() { return &model_; }
    // `SearchRows`: the record of list row k (counting from 0) is element k.
    const std::vector<CatalogRow> &searchRows() const { return model_.rows(); }
    const SearchViewState &state() const { return view_; }

    // "Search...", given the texts of the query box and the category box. The cleaned query
    // goes back to the box (queryTextChanged); a missing query or category gives one message
    // and sends nothing; otherwise the rows are replaced by the answer's.
    void search(const QString &queryText, const QString &categoryText);
    bool isSearching() const { return !request_.isNull(); }

    // A result was clicked or chosen with the keyboard; a row without a record changes nothing.
    void showDescription(int sourceRow);

    // Stop: a search under way is dropped, the list empties, the count reads "0".
    void reset();

  signals:
    void changed();
    // The query box is to show text.
    void queryTextChanged(const QString &text);
    void message(const QString &text, tarnwell::core::MessageKind kind);
    // A request ended: true when its answer was listed whole ("no" included). Not after a
    // failed check, nor for a search dropped by Stop or by a newer search.
    void searchFinished(bool ok);

  private:
    template <typename F> void edit(F &&f);
    void onAnswer(const TransferResult &result);
    std::string installId() const;

    QString installId_;
    TransferManager &transfers_;
    CatalogControls &controls_;
    protocol::Endpoints endpoints_;
    std::string catalogTag_;
    TorrentTableModel model_;
    SearchViewState view_;
    QPointer<Transfer> request_;
};

} // namespace tarnwell::core
