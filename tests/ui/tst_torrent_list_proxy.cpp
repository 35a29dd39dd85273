// The pictures of the torrent lists: a row's category picture from the core's category number,
// badged once its torrent is stored, on the first column only.

#include "common/icons/icons.h"
#include "protocol/catalog_page.h"
#include "ui/torrent_list_proxy.h"

#include <QIcon>
#include <QImage>
#include <QTest>

using namespace tarnwell;
using namespace Qt::StringLiterals;
using core::TorrentTableModel;

namespace {

std::string recordLine(int id, const std::string &name, int category)
{
    std::string line;
    for (const std::string &f :
         {std::to_string(id), name, std::string("d"), std::to_string(category), std::string("1"),
          std::string("0"), std::string("0"), std::string("1"), std::string("1")})
        line += f + '\x01';
    return line + '\r';
}

QImage imageOf(const QVariant &decoration)
{
    return decoration.value<QIcon>().pixmap(QSize(18, 18)).toImage();
}

} // namespace

class TorrentListProxyTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { icons::init(); }

    void categoryPictureBadgedWhenStored()
    {
        std::string page = "1\r4\rend\rend\r";
        for (const auto &[id, category] : {std::pair{1, 1}, {2, 11}, {3, 12}, {4, 0}})
            page += recordLine(id, "N" + std::to_string(id) + ".torrent", category);
        auto parsed = protocol::parseCatalogPage(page, "[x]");
        QVERIFY(parsed.ok());
        TorrentTableModel model;
        model.setRows(std::move(parsed.rows));
        ui::TorrentListProxy proxy;
        proxy.setSourceModel(&model);
        const auto decoration = [&](int row, int column = 0) {
            return proxy.data(proxy.index(row, column), Qt::DecorationRole);
        };

        QCOMPARE(imageOf(decoration(0)), imageOf(QVariant(icons::category(1))));
        QCOMPARE(imageOf(decoration(1)), imageOf(QVariant(icons::category(11))));
        // Outside 1..11 the row stays, without a picture; no column but the first has one.
        QVERIFY(!decoration(2).isValid());
        QVERIFY(!decoration(3).isValid());
        QVERIFY(!decoration(0, 1).isValid());
        QCOMPARE(proxy.data(proxy.index(0, 0)).toString(), u"N1"_s);

        // Stored: the badge over the category picture, and over nothing for a row without one.
        const QImage plain = imageOf(decoration(0));
        model.markFetched(u"N1"_s, QDateTime::currentDateTime());
        model.markFetched(u"N3"_s, QDateTime::currentDateTime());
        QVERIFY(decoration(0).isValid());
        QVERIFY(imageOf(decoration(0)) != plain);
        QVERIFY(decoration(2).isValid());
        QVERIFY(imageOf(decoration(2)) != imageOf(decoration(0)));
        QCOMPARE(imageOf(decoration(1)), imageOf(QVariant(icons::category(11))));
    }
};

QTEST_MAIN(TorrentListProxyTest)
#include "tst_torrent_list_proxy.moc"
