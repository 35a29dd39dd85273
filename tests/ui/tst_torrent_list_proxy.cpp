// The torrent lists' proxy: a row's category picture from the core's category number, badged
// once its torrent is stored, on the first column only; and the filter's rule (words folded,
// a size range as the list rounds it, a category) with the rows it leaves over a page.

#include "common/icons/icons.h"
#include "protocol/catalog_page.h"
#include "ui/torrent_filter.h"
#include "ui/torrent_list_proxy.h"

#include <QIcon>
#include <QImage>
#include <QTest>

#include <cmath>
#include <limits>

using namespace tarnwell;
using namespace Qt::StringLiterals;
using core::TorrentTableModel;
using ui::SizeUnit;
using ui::TorrentFilter;

namespace {

// Builds one catalogue record: nine fields, each ended by '\x01', with the record ended by '\r'.
// The fields are the id, the name, "d", the category and five fixed values. For example,
// recordLine(2, "N2.torrent", 11) starts "2\x01N2.torrent\x01d\x0111\x01" and ends with '\r'.
std::string recordLine(int id, const std::string &name, int category)
{
    std::string line;
    for (const std::string &f :
         {std::to_string(id), name, std::string("d"), std::to_string(category), std::string("1"),
          std::string("0"), std::string("0"), std::string("1"), std::string("1")})
        line += f + '\x01';
    return line + '\r';
}

// Bytes in one MiB (1024 * 1024).
constexpr double kMiB = 1048576.0;

// A row named name (Windows-1252 bytes, as the catalogue sends them).
protocol::CatalogRow catalogRow(int id, const std::string &name, double sizeBytes, int category)
{
    protocol::CatalogRow row;
    row.record.id = id;
    // The stored file name is name plus ".torrent", and displayNameLength keeps only name's bytes,
    // so the list shows name. For example, "Copper" is stored as "Copper.torrent" with a length of
    // 6.
    row.record.serverFileName = name + ".torrent";
    row.record.sizeBytes = sizeBytes;
    row.category = static_cast<int16_t>(category);
    row.displayNameLength = name.size();
    return row;
}

// Display text of column 0 for each row in the model's own order, so for a proxy these are the
// filtered and sorted names.
QStringList shownNames(const QAbstractItemModel &model)
{
    QStringList out;
    for (int r = 0; r < model.rowCount(); ++r)
        out << model.index(r, 0).data().toString();
    return out;
}

// Icons are compared through 18x18 images rendered from them, since QIcon has no equality of its
// own.
QImage imageOf(const QVariant &decoration)
{
    return decoration.value<QIcon>().pixmap(QSize(18, 18)).toImage();
}

} // namespace

class TorrentListProxyTest : public QObject {
    Q_OBJECT

  private slots:
    // Icons must be set up before icons::category is called.
    void initTestCase() { icons::init(); }

    void categoryPictureBadgedWhenStored()
    {
        std::string page = "1\r4\rend\rend\r";
        // Categories 1 and 11 have pictures; 12 and 0 lie outside 1..11 and get none.
        for (const auto &[id, category] : {std::pair{1, 1}, {2, 11}, {3, 12}, {4, 0}})
            page += recordLine(id, "N" + std::to_string(id) + ".torrent", category);
        auto parsed = protocol::parseCatalogPage(page, "[x]");
        QVERIFY(parsed.ok());
        TorrentTableModel model;
        model.setRows(std::move(parsed.rows));
        ui::TorrentListProxy proxy;
        proxy.setSourceModel(&model);
        // Decoration of a proxy cell, in column 0 unless another column is asked for.
        const auto decoration = [&](int row, int column = 0) {
            return proxy.data(proxy.index(row, column), Qt::DecorationRole);
        };

        QCOMPARE(imageOf(decoration(0)), imageOf(QVariant(icons::category(1))));
        QCOMPARE(imageOf(decoration(1)), imageOf(QVariant(icons::category(11))));
        // Outside 1..11 the row stays, without a picture; no column but the first has one.
        QVERIFY(!decoration(2).isValid());
        QVERIFY(!decoration(3).isValid());
        QVERIFY(!decoration(0, 1).isValid());
        // The shown name drops ".torrent": "N1.torrent" shows as "N1".
        QCOMPARE(proxy.data(proxy.index(0, 0)).toString(), u"N1"_s);

        // Stored: the badge over the category picture, and over nothing for a row without one.
        const QImage plain = imageOf(decoration(0));
        // Rows are marked stored by their shown name: N1 has category 1 and N3 category 12.
        model.markFetched(u"N1"_s, QDateTime::currentDateTime());
        model.markFetched(u"N3"_s, QDateTime::currentDateTime());
        QVERIFY(decoration(0).isValid());
        QVERIFY(imageOf(decoration(0)) != plain);
        // N3 has no category picture, yet once stored it gets a decoration: the badge alone, which
        // differs from N1's badge over its category picture.
        QVERIFY(decoration(2).isValid());
        QVERIFY(imageOf(decoration(2)) != imageOf(decoration(0)));
        // N2 was not marked and keeps its plain category picture.
        QCOMPARE(imageOf(decoration(1)), imageOf(QVariant(icons::category(11))));
    }

    // The rule over one row: every word in the name whatever its case and accents, a size
    // range inclusive at the hundredth the list shows, a category.
    void filterRule_data()
    {
        QTest::addColumn<QString>("words");
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("to");
        QTest::addColumn<int>("unit");
        QTest::addColumn<int>("category");
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("size");
        QTest::addColumn<int>("rowCategory");
        QTest::addColumn<bool>("kept");

        // SizeUnit values pass through the data table as ints.
        const int mb = int(SizeUnit::MB);
        const int gb = int(SizeUnit::GB);
        // 700 MiB, the size used by most rows.
        const double size = 700 * kMiB;
        // Empty words, 0 for both bounds and category 0 keep everything; a 0 bound or category
        // sets no limit.
        QTest::newRow("no filter") << u""_s << 0.0 << 0.0 << mb << 0 << u"Anything"_s << size << 3 << true;
        QTest::newRow("plain word") << u"noir"_s << 0.0 << 0.0 << mb << 0 << u"Café Noir"_s << size << 3
                                    << true;
        QTest::newRow("no accent finds accent")
            << u"cafe"_s << 0.0 << 0.0 << mb << 0 << u"Café Noir"_s << size << 3 << true;
        QTest::newRow("accent finds no accent")
            << u"CAFÉ"_s << 0.0 << 0.0 << mb << 0 << u"cafe noir"_s << size << 3 << true;
        // "cafe" followed by a combining acute accent folds the same as the composed "CAFÉ".
        QTest::newRow("decomposed accent")
            << u"cafe\u0301"_s << 0.0 << 0.0 << mb << 0 << u"CAFÉ"_s << size << 3 << true;
        QTest::newRow("ligature") << u"fish"_s << 0.0 << 0.0 << mb << 0 << u"Big \uFB01sh"_s << size << 3
                                  << true;
        // Words are split on any run of spaces; each must appear, in any order and any case.
        QTest::newRow("all words, any order")
            << u"  noir   CAFE "_s << 0.0 << 0.0 << mb << 0 << u"Café Noir"_s << size << 3 << true;
        QTest::newRow("one word missing")
            << u"cafe blanc"_s << 0.0 << 0.0 << mb << 0 << u"Café Noir"_s << size << 3 << false;
        // A lone combining mark folds to nothing, so the query has no words and keeps the row.
        QTest::newRow("marks alone are no word")
            << u"\u0301"_s << 0.0 << 0.0 << mb << 0 << u"Noir"_s << size << 3 << true;
        QTest::newRow("at the lower edge") << u""_s << 700.0 << 0.0 << mb << 0 << u"A"_s << size << 3 << true;
        // Sizes are compared as the list rounds them, to hundredths. 699.996 MiB rounds to 700.00
        // and meets the lower edge, while 699.994 rounds to 699.99 and falls below it.
        QTest::newRow("rounds up to the lower edge")
            << u""_s << 700.0 << 0.0 << mb << 0 << u"A"_s << 699.996 * kMiB << 3 << true;
        QTest::newRow("below the lower edge")
            << u""_s << 700.0 << 0.0 << mb << 0 << u"A"_s << 699.994 * kMiB << 3 << false;
        // The upper edge works the same way: 700.004 rounds to 700.00 and is kept, while 700.006
        // rounds to 700.01 and is not.
        QTest::newRow("at the upper edge")
            << u""_s << 0.0 << 700.0 << mb << 0 << u"A"_s << 700.004 * kMiB << 3 << true;
        QTest::newRow("above the upper edge")
            << u""_s << 0.0 << 700.0 << mb << 0 << u"A"_s << 700.006 * kMiB << 3 << false;
        // 700 MiB lies between 0.5 and 1 GB, and below the 1 to 2 GB range.
        QTest::newRow("inside a range in GB")
            << u""_s << 0.5 << 1.0 << gb << 0 << u"A"_s << size << 3 << true;
        QTest::newRow("outside a range in GB")
            << u""_s << 1.0 << 2.0 << gb << 0 << u"A"_s << size << 3 << false;
        // A NaN size fails any range that has a bound set, yet passes when both bounds are 0.
        QTest::newRow("no size in a range") << u""_s << 1.0 << 0.0 << mb << 0 << u"A"_s
                                            << std::numeric_limits<double>::quiet_NaN() << 3 << false;
        QTest::newRow("no size, no range") << u"a"_s << 0.0 << 0.0 << mb << 0 << u"A"_s
                                           << std::numeric_limits<double>::quiet_NaN() << 3 << true;
        // A nonzero category keeps only rows of that category.
        QTest::newRow("its category") << u""_s << 0.0 << 0.0 << mb << 3 << u"A"_s << size << 3 << true;
        QTest::newRow("another category") << u""_s << 0.0 << 0.0 << mb << 2 << u"A"_s << size << 3 << false;
        QTest::newRow("all three") << u"noir"_s << 600.0 << 800.0 << mb << 3 << u"Café Noir"_s << size << 3
                                   << true;
    }

    void filterRule()
    {
        QFETCH(QString, words);
        QFETCH(double, from);
        QFETCH(double, to);
        QFETCH(int, unit);
        QFETCH(int, category);
        QFETCH(QString, name);
        QFETCH(double, size);
        QFETCH(int, rowCategory);
        QFETCH(bool, kept);
        // keeps is given the name as folded by foldForFilter, not the raw name.
        const TorrentFilter filter = TorrentFilter::fromInput(words, from, to, SizeUnit(unit), category);
        QCOMPARE(filter.keeps(ui::foldForFilter(name), size, rowCategory), kept);
    }

    // Over a page: the rows left map back to their records, and a new page is filtered on its
    // own names, not on those folded for the page before.
    void proxyFiltersEachPage()
    {
        TorrentTableModel model;
        // "Caf\xe9" is Windows-1252 for "Café"; two rows have category 3 and two have category 5.
        model.setRows({catalogRow(1, "Caf\xe9 Noir", 700 * kMiB, 3),
                       catalogRow(2, "Lighthouse", 10 * kMiB, 3), catalogRow(3, "CAFE CREME", 2 * kMiB, 5),
                       catalogRow(4, "Copper", 700 * kMiB, 5)});
        ui::TorrentListProxy proxy;
        proxy.setSourceModel(&model);
        QCOMPARE(proxy.rowCount(), 4);

        // Without a category argument, both café rows match "cafe" whatever their accent and case.
        proxy.setFilter(TorrentFilter::fromInput(u"cafe"_s, 0, 0, SizeUnit::MB));
        QCOMPARE(shownNames(proxy), (QStringList{u"Café Noir"_s, u"CAFE CREME"_s}));
        // Proxy row 1 is source row 2, because the source's row 1 ("Lighthouse") is filtered out.
        QCOMPARE(proxy.mapToSource(proxy.index(1, 0)).row(), 2);
        // Category 5 leaves only "CAFE CREME".
        proxy.setFilter(TorrentFilter::fromInput(u"cafe"_s, 0, 0, SizeUnit::MB, 5));
        QCOMPARE(shownNames(proxy), QStringList{u"CAFE CREME"_s});

        // Sorted and filtered together: the proxy's row 0 is still the record it shows.
        proxy.setFilter(TorrentFilter::fromInput(QString(), 700, 700, SizeUnit::MB));
        // Sorting descending by file name puts "Copper" before "Café Noir".
        proxy.sort(TorrentTableModel::Filename, Qt::DescendingOrder);
        QCOMPARE(shownNames(proxy), (QStringList{u"Copper"_s, u"Café Noir"_s}));
        // Mapped back through both the sort and the filter, proxy row 0 is the record with id 4.
        QCOMPARE(model.row(proxy.mapToSource(proxy.index(0, 0)).row())->record.id, 4);

        // The next page, as long as this one: same filter, new names.
        proxy.setFilter(TorrentFilter::fromInput(u"cafe"_s, 0, 0, SizeUnit::MB));
        // The new page has four rows, as many as the last, all 1 MiB and in category 1.
        model.setRows({catalogRow(5, "Copper wire", kMiB, 1), catalogRow(6, "Caf\xe9 au lait", kMiB, 1),
                       catalogRow(7, "Lighthouse", kMiB, 1), catalogRow(8, "Night", kMiB, 1)});
        // Only "Café au lait" matches; the old "Café Noir" at the same source row is no longer
        // considered.
        QCOMPARE(shownNames(proxy), QStringList{u"Café au lait"_s});
        QCOMPARE(model.row(proxy.mapToSource(proxy.index(0, 0)).row())->record.id, 6);

        // A default TorrentFilter keeps every row.
        proxy.setFilter(TorrentFilter());
        QCOMPARE(proxy.rowCount(), 4);
    }
};

QTEST_MAIN(TorrentListProxyTest)
#include "tst_torrent_list_proxy.moc"
