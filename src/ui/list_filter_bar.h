// The filter above a list of torrents: words in the name, a size range and, over the catalogue,
// a category, with how many rows it leaves. Escape clears it. Where the tab is too narrow for
// one line, the size range and the category take a second.
#pragma once

#include "ui/torrent_filter.h"

#include <QWidget>

class QBoxLayout;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QShortcut;

namespace tarnwell::ui {

class ListFilterBar : public QWidget {
    Q_OBJECT
  public:
    // listName: the list's objectName, which names the controls ("torrent": "torrentFilter",
    // "torrentFilterFrom" ...); listTitle: its accessible name ("Torrents").
    ListFilterBar(const char *listName, const QString &listTitle, bool withCategory,
                  QWidget *parent = nullptr);

    TorrentFilter filter() const;
    // The words box, focused with its text selected.
    void focusWords();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  public slots:
    void clear();
    // What the list shows of its rows: "N of M shown" while the filter holds anything.
    void showShown(int shown, int total);

  signals:
    void filterChanged(const tarnwell::ui::TorrentFilter &filter);

  protected:
    void resizeEvent(QResizeEvent *event) override;

  private:
    void apply();
    int oneLineWidth() const;
    // The height of the lines as they are laid out now: one, or the range under the words.
    int linesHeight() const;

    QLineEdit *words_;
    QDoubleSpinBox *from_;
    QDoubleSpinBox *to_;
    QComboBox *unit_;
    QComboBox *category_ = nullptr;
    QLabel *count_;
    QShortcut *escape_;
    QWidget *nameLine_;
    QWidget *rangeLine_;
    QBoxLayout *lines_;
    int shown_ = 0;
    int total_ = 0;
};

} // namespace tarnwell::ui
