// What the catalogue controls of the main window show: buttons' enabled state, tool tips,
// status panels and the description box. Controllers change it; the window mirrors it.
#pragma once

#include <QObject>
#include <QString>

namespace tarnwell::core {

struct CatalogControlsState {
    // Toolbar.
    bool connectEnabled = true;
    bool stopEnabled = false;
    // The catalogue commands, switched together by EnableCatalogCommands.
    bool refreshEnabled = false; // Command2
    bool searchEnabled = false;  // Command1
    bool commentEnabled = false; // commen
    bool rateEnabled = false;    // rate
    // Paging.
    bool prevEnabled = false; // Command4
    bool nextEnabled = false; // Command5
    QString prevToolTip = QStringLiteral("Prev Page");
    QString nextToolTip = QStringLiteral("Next Page");
    // Status panels 1 to 4.
    QString panel1 = QStringLiteral("Tracker BitTorrent: Stopped...");
    QString panel2 = QStringLiteral("Total Users: 0");
    QString panel3 = QStringLiteral("Total Torrents: 0");
    QString panel4 = QStringLiteral("Web Browser: Not Active");
    QString description; // descrizione

    friend bool operator==(const CatalogControlsState &, const CatalogControlsState &) = default;
};

class CatalogControls : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

    const CatalogControlsState &state() const { return state_; }

    // Applies f to the state; changed() once if anything differs afterwards.
    template <typename F> void edit(F &&f)
    {
        CatalogControlsState next = state_;
        f(next);
        if (next == state_)
            return;
        state_ = std::move(next);
        emit changed();
    }

    void enableCatalogCommands(bool on)
    {
        edit([on](CatalogControlsState &s) {
            s.refreshEnabled = on;
            s.searchEnabled = on;
            s.commentEnabled = on;
            s.rateEnabled = on;
        });
    }

  signals:
    void changed();

  private:
    CatalogControlsState state_;
};

} // namespace tarnwell::core
