// The list model of catalogue pages and its sorting proxy: cells as the window shows them,
// the category and stored time a view draws from, the raw values a header click sorts on, and
// the model contract.

#include "core/torrent_table_model.h"
#include "protocol/catalog_page.h"

#include <QAbstractItemModelTester>
#include <QLocale>
#include <QSignalSpy>
#include <QTest>

#include <string>
#include <vector>

using namespace tarnwell;
using namespace tarnwell::core;
using namespace Qt::StringLiterals;

namespace {

constexpr std::string_view kTag = "[127.0.0.1]";

// Ends each field with \x01 and the record with \r, so {"1","a"} gives "1\x01a\x01\r".
std::string recordLine(std::vector<std::string> fields)
{
    std::string line;
    for (const auto &f : fields)
        line += f + '\x01';
    return line + '\r';
}

// Four rows chosen so that sorting the shown texts and sorting the raw values disagree in
// every column.
std::vector<CatalogRow> fixtureRows()
{
    // The four header lines come before the records, and the parser must accept the whole page
    // with exactly four rows, as the assert below demands.
    std::string page = "12\r4\rend\rend\r";
    // Each record's fields, in order: id, server file name, description, category, size in bytes,
    // rating count, rating sum, hits, views. Alpha's rating is 5/2 = 2.5, shown as two marks.
    // delta's is 2/4 = 0.5, shown as no marks. beta's count is 0, so it is unrated.
    page += recordLine({"1", "Alpha[127.0.0.1].torrent", "first", "1", "921600", "2", "5", "10", "7"});
    page += recordLine({"2", "beta.torrent", "second", "12", "1572864", "0", "0", "9", "n/a"});
    page +=
        recordLine({"3", "Caf\xE9[127.0.0.1].torrent", "caf\xE9 au lait", "0", "500", "1", "4", "-", "100"});
    page +=
        recordLine({"4", "delta[127.0.0.1].torrent", "fourth", "11", "2147483648", "4", "2", "1000", "8"});
    auto parsed = protocol::parseCatalogPage(page, kTag);
    Q_ASSERT(parsed.ok() && parsed.rows.size() == 4);
    return std::move(parsed.rows);
}

// Ids of the rows in the proxy's order.
QList<int> idsInOrder(const QSortFilterProxyModel &proxy, const TorrentTableModel &model)
{
    // Maps each proxy row back to its source row and reads that row's id. This assumes model.row()
    // gives a row for every mapped index.
    QList<int> ids;
    for (int r = 0; r < proxy.rowCount(); ++r)
        ids << model.row(proxy.mapToSource(proxy.index(r, 0)).row())->record.id;
    return ids;
}

} // namespace

class TorrentModelTest : public QObject {
    Q_OBJECT

  private slots:
    // Sets the C locale so sizes show "." as the decimal point. The German test below sets a
    // locale only around constructing the model, then restores this default.
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    void showsEachColumnAsTheWindowDoes()
    {
        TorrentTableModel model;
        model.setRows(fixtureRows());
        QCOMPARE(model.rowCount(), 4);
        QCOMPARE(model.columnCount(), 5);

        const QStringList headers = {u"Filename"_s, u"Size"_s, u"Rating"_s, u"Hits"_s, u"View"_s};
        for (int c = 0; c < 5; ++c)
            QCOMPARE(model.headerData(c, Qt::Horizontal).toString(), headers[c]);

        // A rating shows as the average with its fraction dropped, repeated as this mark. So 2.5
        // gives two marks, 4 gives four, and 0.5 gives an empty cell.
        const QString mark(QChar(0x00A9));
        // Sizes are divided by powers of 1024: 921600 is 900.00 KiB, 500 is 0.49 KiB, 1572864 is
        // 1.50 MB and 2147483648 is 2.00 GB.
        const QStringList expected[] = {
            {u"Alpha"_s, u"900.00 KiB"_s, mark.repeated(2), u"10"_s, u"7"_s},
            {u"beta"_s, u"1.50 MB"_s, u"---"_s, u"9"_s, u"n/a"_s},
            {u"Caf\u00e9"_s, u"0.49 KiB"_s, mark.repeated(4), u"-"_s, u"100"_s},
            {u"delta"_s, u"2.00 GB"_s, QString(), u"1000"_s, u"8"_s},
        };
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 5; ++c)
                QCOMPARE(model.data(model.index(r, c)).toString(), expected[r][c]);

        // Records keep the wire bytes; the description becomes text only when shown.
        QCOMPARE(model.row(2)->record.description, std::string("caf\xE9 au lait"));
        QCOMPARE(TorrentTableModel::toText(model.row(2)->record.description), u"caf\u00e9 au lait"_s);
        // row() gives null outside 0..rowCount-1, on both sides.
        QVERIFY(!model.row(4));
        QVERIFY(!model.row(-1));
    }

    // The first column carries the category as received and when the row's torrent was
    // stored; the core draws nothing itself.
    void firstColumnTellsCategoryAndStoredTime()
    {
        TorrentTableModel model;
        model.setRows(fixtureRows());
        const auto at = [&](int row, int column, int role) {
            return model.data(model.index(row, column), role);
        };
        // Only column 0 answers the category role, and it has no decoration.
        QCOMPARE(at(0, 0, TorrentTableModel::kCategoryRole).toInt(), 1);
        QCOMPARE(at(1, 0, TorrentTableModel::kCategoryRole).toInt(), 12);
        QCOMPARE(at(2, 0, TorrentTableModel::kCategoryRole).toInt(), 0);
        QVERIFY(!at(0, 1, TorrentTableModel::kCategoryRole).isValid());
        QVERIFY(!at(0, 0, Qt::DecorationRole).isValid());

        const QDateTime when(QDate(2024, 5, 6), QTime(7, 8));
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        // Marking by display name changes only the matching row. Its tooltip gains a line saying
        // when it was fetched, while an unmarked row's tooltip is its name alone.
        model.markFetched(u"beta"_s, when);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed[0][0].toModelIndex().row(), 1);
        QVERIFY(changed[0][2].value<QList<int>>().contains(TorrentTableModel::kFetchedRole));
        QCOMPARE(at(1, 0, TorrentTableModel::kFetchedRole).toDateTime(), when);
        QVERIFY(at(0, 0, TorrentTableModel::kFetchedRole).toDateTime().isNull());
        QVERIFY(
            at(1, 0, Qt::ToolTipRole).toString().startsWith(u"beta\nIn the repository folder, fetched "_s));
        QCOMPARE(at(0, 0, Qt::ToolTipRole).toString(), u"Alpha"_s);
    }

    void sizeUsesTheUsersDecimalSeparator()
    {
        // The model takes the locale when it is constructed: it still shows "1,50 MB" after the
        // default goes back to C.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        TorrentTableModel model;
        QLocale::setDefault(QLocale::c());
        model.setRows(fixtureRows());
        QCOMPARE(model.data(model.index(1, TorrentTableModel::Size)).toString(), u"1,50 MB"_s);
    }

    void headerClickSortsOnRawValues_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<QList<int>>("ascending");
        // Each order differs from the order of the shown texts.
        QTest::newRow("name, letter case ignored")
            << int(TorrentTableModel::Filename) << QList<int>{1, 2, 3, 4};
        // The shown texts would sort 3,2,4,1, since "900.00 KiB" comes after "2.00 GB".
        QTest::newRow("size by bytes") << int(TorrentTableModel::Size) << QList<int>{3, 1, 2, 4};
        QTest::newRow("rating by average, unrated first")
            << int(TorrentTableModel::Rating) << QList<int>{2, 4, 1, 3};
        // By number: 9, 10, 1000, then "-" last. Sorting the text would put "-" first.
        QTest::newRow("hits as numbers, text last") << int(TorrentTableModel::Hits) << QList<int>{2, 1, 4, 3};
        QTest::newRow("views as numbers, text last")
            << int(TorrentTableModel::View) << QList<int>{1, 4, 3, 2};
    }

    void headerClickSortsOnRawValues()
    {
        QFETCH(int, column);
        QFETCH(QList<int>, ascending);
        TorrentTableModel model;
        TorrentSortProxy proxy;
        proxy.setSourceModel(&model);
        model.setRows(fixtureRows());

        // Unsorted: the answer's order.
        QCOMPARE(idsInOrder(proxy, model), (QList<int>{1, 2, 3, 4}));
        proxy.sort(column, Qt::AscendingOrder);
        QCOMPARE(idsInOrder(proxy, model), ascending);
        proxy.sort(column, Qt::DescendingOrder);
        // No column has equal keys, so the descending order is exactly the ascending order
        // reversed.
        QList<int> descending(ascending.rbegin(), ascending.rend());
        QCOMPARE(idsInOrder(proxy, model), descending);

        // A new page keeps the chosen order and its keys are rebuilt for the new rows.
        auto rows = fixtureRows();
        std::reverse(rows.begin(), rows.end());
        model.setRows(std::move(rows));
        QCOMPARE(idsInOrder(proxy, model), descending);
    }

    void rawValueRoleGivesTheSortKey()
    {
        TorrentTableModel model;
        model.setRows(fixtureRows());
        const auto raw = [&](int r, int c) {
            return model.data(model.index(r, c), TorrentTableModel::kRawValueRole);
        };
        // 2147483648 is above the 32-bit int range, so the raw size is compared as a double.
        QCOMPARE(raw(3, TorrentTableModel::Size).toDouble(), 2147483648.0);
        QCOMPARE(raw(0, TorrentTableModel::Rating).toDouble(), 2.5);
        QCOMPARE(raw(1, TorrentTableModel::Hits).toDouble(), 9.0);
        // A value that is not a number gives its text as the raw value, which the proxy sorts
        // after the numbers.
        QCOMPARE(raw(1, TorrentTableModel::View).toString(), u"n/a"_s);
        QCOMPARE(raw(2, TorrentTableModel::Filename).toString(), u"Caf\u00e9"_s);
    }

    void keepsTheModelContractThroughResetsAndSorts()
    {
        TorrentTableModel model;
        TorrentSortProxy proxy;
        proxy.setSourceModel(&model);
        // Both testers check every change signal during the resets and sorts below and report any
        // breach as a QtTest failure.
        QAbstractItemModelTester modelTester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAbstractItemModelTester proxyTester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);

        model.setRows(fixtureRows());
        proxy.sort(TorrentTableModel::Size, Qt::DescendingOrder);
        // Emptying the rows both by clear() and by setRows({}) must leave the sorted proxy at zero
        // rows.
        model.clear();
        QCOMPARE(proxy.rowCount(), 0);
        model.setRows(fixtureRows());
        proxy.sort(TorrentTableModel::Filename, Qt::AscendingOrder);
        model.setRows({});
        QCOMPARE(model.rowCount(), 0);
    }
};

QTEST_GUILESS_MAIN(TorrentModelTest)
#include "tst_torrent_model.moc"
