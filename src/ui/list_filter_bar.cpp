/*
 * The bar reads its words, size bounds, unit and optional category into a TorrentFilter. It emits
 * filterChanged on every edit, through apply. The list reports back through showShown, and the bar
 * keeps those two numbers so that apply can redraw the count. The size hints and resizeEvent
 * decide whether the name line and the range line sit side by side or stacked. After a switch,
 * updateGeometry lets the page give the bar its new height.
 */
#include "ui/list_filter_bar.h"

#include "common/icons/icons.h"
#include "protocol/formatting.h"
#include "ui/controls.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>

namespace tarnwell::ui {

namespace {

// Room for the words before the range moves to a line of its own.
constexpr int kWordsRoom = 160;

// With "torrent" and "From" the name is "torrentFilterFrom", and an empty part gives
// "torrentFilter".
QString controlName(const char *listName, const char *part)
{
    return QString::fromLatin1(listName) + QStringLiteral("Filter") + QString::fromLatin1(part);
}

QDoubleSpinBox *sizeBox(const QString &name, const QString &accessibleName)
{
    auto *box = new QDoubleSpinBox;
    box->setObjectName(name);
    box->setAccessibleName(accessibleName);
    // Bounds go up to 99999.99 in the chosen unit, with two decimals.
    box->setRange(0, 99999.99);
    box->setDecimals(2);
    // 0 is no bound.
    box->setSpecialValueText(QStringLiteral("Any"));
    box->setAccelerated(true);
    return box;
}

// Only the stretching widget takes the spare width; the others keep a stretch of 0.
QWidget *line(const QList<QWidget *> &widgets, QWidget *stretching = nullptr)
{
    auto *holder = new QWidget;
    auto *layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    for (QWidget *w : widgets)
        layout->addWidget(w, w == stretching ? 1 : 0);
    return holder;
}

} // namespace

ListFilterBar::ListFilterBar(const char *listName, const QString &listTitle, bool withCategory,
                             QWidget *parent)
    : QWidget(parent), words_(new QLineEdit),
      from_(sizeBox(controlName(listName, "From"), QStringLiteral("Smallest size"))),
      to_(sizeBox(controlName(listName, "To"), QStringLiteral("Largest size"))), unit_(new QComboBox),
      count_(new QLabel), escape_(new QShortcut(QKeySequence(Qt::Key_Escape), this))
{
    words_->setObjectName(controlName(listName, ""));
    words_->setAccessibleName(QStringLiteral("Filter ") + listTitle);
    words_->setPlaceholderText(QStringLiteral("Words in the name"));
    words_->setClearButtonEnabled(true);
    words_->setMinimumWidth(80);
    auto *wordsLabel = new QLabel(QStringLiteral("&Filter:"));
    wordsLabel->setBuddy(words_);

    unit_->setObjectName(controlName(listName, "Unit"));
    unit_->setAccessibleName(QStringLiteral("Size unit"));
    // On Linux Qt gives a combo box's current text as its accessible name; the purpose goes along
    // as the description, or a screen reader would say only "MB".
    unit_->setAccessibleDescription(unit_->accessibleName());
    for (const SizeUnit unit : kSizeUnits)
        unit_->addItem(unitName(unit), int(unit));
    unit_->setCurrentIndex(int(SizeUnit::MB));
    auto *sizeLabel = new QLabel(QStringLiteral("Size"));
    sizeLabel->setBuddy(from_);
    auto *toLabel = new QLabel(QStringLiteral("to"));
    toLabel->setBuddy(to_);

    count_->setObjectName(controlName(listName, "Count"));
    // No accessible name: a screen reader reads the count itself.
    count_->setAccessibleDescription(QStringLiteral("Rows the filter shows"));
    // The count's room is measured on "000000 of 000000 shown".
    auto *countSlot = new LabelSlot(
        count_, QSize(count_->fontMetrics().horizontalAdvance(QStringLiteral("000000 of 000000 shown")),
                      count_->sizeHint().height()));

    QList<QWidget *> range = {sizeLabel, from_, toLabel, to_, unit_};
    if (withCategory) {
        category_ = new QComboBox;
        category_->setObjectName(controlName(listName, "Category"));
        category_->setAccessibleName(QStringLiteral("Filter category"));
        category_->setAccessibleDescription(category_->accessibleName());
        category_->setIconSize(QSize(18, 18));
        // "All" first, then the categories in the search box's order.
        for (const std::string_view name : protocol::kSearchCategoryItems) {
            const QString text = QString::fromLatin1(name.data(), qsizetype(name.size()));
            // A category with a code gets its icon and the code as data; the item with code 0 gets
            // neither, and filter() reads 0 as no category.
            if (const int number = protocol::categoryCode(name))
                category_->addItem(icons::category(number), text, number);
            else
                category_->addItem(text, 0);
        }
        range << category_;
    }
    rangeLine_ = line(range);
    // In the name line the words box is the one that stretches.
    nameLine_ = line({wordsLabel, words_, countSlot}, words_);

    // A QBoxLayout is used so that resizeEvent can switch its direction between one line and two.
    lines_ = new QBoxLayout(QBoxLayout::LeftToRight, this);
    lines_->setContentsMargins(0, 0, 0, 0);
    lines_->addWidget(nameLine_, 1);
    lines_->addWidget(rangeLine_);

    connect(words_, &QLineEdit::textChanged, this, &ListFilterBar::apply);
    for (QDoubleSpinBox *box : {from_, to_})
        connect(box, &QDoubleSpinBox::valueChanged, this, &ListFilterBar::apply);
    connect(unit_, &QComboBox::currentIndexChanged, this, &ListFilterBar::apply);
    if (category_)
        connect(category_, &QComboBox::currentIndexChanged, this, &ListFilterBar::apply);

    // Escape clears a filter that holds anything, and is left to others otherwise.
    escape_->setContext(Qt::WidgetWithChildrenShortcut);
    // The shortcut stays off until apply sees a filter that holds something.
    escape_->setEnabled(false);
    connect(escape_, &QShortcut::activated, this, &ListFilterBar::clear);
}

TorrentFilter ListFilterBar::filter() const
{
    // Without a category box the category is 0.
    return TorrentFilter::fromInput(words_->text(), from_->value(), to_->value(),
                                    static_cast<SizeUnit>(unit_->currentData().toInt()),
                                    category_ ? category_->currentData().toInt() : 0);
}

void ListFilterBar::focusWords()
{
    words_->setFocus(Qt::ShortcutFocusReason);
    words_->selectAll();
}

void ListFilterBar::clear()
{
    // Signals are blocked so that clearing sends one filterChanged, from apply, instead of one per
    // control.
    const QSignalBlocker blockWords(words_), blockFrom(from_), blockTo(to_), blockUnit(unit_);
    words_->clear();
    from_->setValue(0);
    to_->setValue(0);
    unit_->setCurrentIndex(int(SizeUnit::MB));
    if (category_) {
        const QSignalBlocker blockCategory(category_);
        category_->setCurrentIndex(0);
    }
    apply();
}

void ListFilterBar::apply()
{
    const TorrentFilter now = filter();
    escape_->setEnabled(!now.isEmpty());
    emit filterChanged(now);
    // The count is redrawn with the last numbers the list gave, and is blank once the filter is
    // empty.
    showShown(shown_, total_);
}

void ListFilterBar::showShown(int shown, int total)
{
    shown_ = shown;
    total_ = total;
    count_->setText(filter().isEmpty() ? QString() : QStringLiteral("%1 of %2 shown").arg(shown).arg(total));
}

int ListFilterBar::oneLineWidth() const
{
    // One line needs the name line's minimum, 160 more for the words, the spacing and the range
    // line's full width.
    return nameLine_->minimumSizeHint().width() + kWordsRoom + lines_->spacing() +
           rangeLine_->sizeHint().width();
}

QSize ListFilterBar::sizeHint() const
{
    return {oneLineWidth(), linesHeight()};
}

QSize ListFilterBar::minimumSizeHint() const
{
    // Stacked, the bar needs only the wider of the two lines' minimums.
    const int narrowest = qMax(nameLine_->minimumSizeHint().width(), rangeLine_->minimumSizeHint().width());
    return {narrowest, linesHeight()};
}

int ListFilterBar::linesHeight() const
{
    const int name = nameLine_->sizeHint().height();
    const int range = rangeLine_->sizeHint().height();
    // Side by side the taller line decides the height; stacked, both heights and the spacing add
    // up.
    return lines_->direction() == QBoxLayout::LeftToRight ? qMax(name, range)
                                                          : name + lines_->spacing() + range;
}

void ListFilterBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The width decides the lines; the lines decide the height the page gives the bar.
    const auto direction = width() >= oneLineWidth() ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (lines_->direction() != direction) {
        lines_->setDirection(direction);
        // updateGeometry makes the parent ask again for a size, since linesHeight has changed with
        // the direction.
        updateGeometry();
    }
}

} // namespace tarnwell::ui
