#include "iconImageProvider.h"
#include "testMain.h"

#include <QImage>
#include <QTest>

using namespace Qt::StringLiterals;

// The provider every icon of the interface is drawn with, whatever the renderer.
class TestIconImageProvider : public QObject
{
    Q_OBJECT

private slots:
    // menu.svg: three bars across a 24 x 24 box; the centre row lies in the middle bar, fully
    // covered once drawn at 44 x 44, 85 % covered at the natural size.
    void paintsTheArtworkInTheTint_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QSize>("requested");
        QTest::addColumn<QSize>("drawn");
        QTest::addColumn<QColor>("tint");
        QTest::addColumn<int>("centreAlpha");

        QTest::newRow("opaque tint") << u"e0457b/icons/menu.svg"_s << QSize(44, 44) << QSize(44, 44)
                                     << QColor(u"#e0457b"_s) << 255;
        QTest::newRow("tint with alpha") << u"80e0457b/icons/menu.svg"_s << QSize(44, 44)
                                         << QSize(44, 44) << QColor(u"#e0457b"_s) << 0x80;
        QTest::newRow("wide box keeps the aspect") << u"3a4555/icons/menu.svg"_s << QSize(88, 44)
                                                   << QSize(44, 44) << QColor(u"#3a4555"_s) << 255;
        // However large the request, no side is drawn past 1024 pixels.
        QTest::newRow("huge request") << u"3a4555/icons/menu.svg"_s << QSize(46341, 46341)
                                      << QSize(1024, 1024) << QColor(u"#3a4555"_s) << 255;
        QTest::newRow("one huge side") << u"3a4555/icons/menu.svg"_s << QSize(0, 100000)
                                       << QSize(1024, 1024) << QColor(u"#3a4555"_s) << 255;
        QTest::newRow("no size asked: natural size")
            << u"3a4555/icons/menu.svg"_s << QSize() << QSize(24, 24) << QColor(u"#3a4555"_s)
            << 217;
    }

    void paintsTheArtworkInTheTint()
    {
        QFETCH(QString, id);
        QFETCH(QSize, requested);
        QFETCH(QSize, drawn);
        QFETCH(QColor, tint);
        QFETCH(int, centreAlpha);
        IconImageProvider provider;
        QSize size;
        const QImage image = provider.requestImage(id, &size, requested);
        QCOMPARE(size, drawn);
        QCOMPARE(image.size(), drawn);
        const QColor centre = image.pixelColor(drawn.width() / 2, drawn.height() / 2);
        QVERIFY2(qAbs(centre.alpha() - centreAlpha) <= 2, qPrintable(centre.name(QColor::HexArgb)));
        // Partly covered pixels keep the tint's colour (up to the rounding of premultiplication).
        for (const auto channel : {&QColor::red, &QColor::green, &QColor::blue})
            QVERIFY2(qAbs((centre.*channel)() - (tint.*channel)()) <= 2,
                     qPrintable(centre.name(QColor::HexArgb)));
        // Outside the artwork nothing is painted.
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
    }

    void namesNoIcon_data()
    {
        QTest::addColumn<QString>("id");

        QTest::newRow("icon not in the resources") << u"3a4555/icons/absent.svg"_s;
        QTest::newRow("resource outside the icons") << u"3a4555/branding/logo.svg"_s;
        QTest::newRow("climbing out of the icons") << u"3a4555/icons/../branding/logo.svg"_s;
        QTest::newRow("no tint") << u"icons/menu.svg"_s;
        QTest::newRow("tint no colour") << u"zzzzzz/icons/menu.svg"_s;
        QTest::newRow("tint a colour name") << u"red/icons/menu.svg"_s;
        QTest::newRow("nothing") << QString();
    }

    void namesNoIcon()
    {
        QFETCH(QString, id);
        IconImageProvider provider;
        QSize size(1, 1);
        QVERIFY(provider.requestImage(id, &size, QSize(44, 44)).isNull());
        QVERIFY(size.isEmpty());
    }
};

BRELVIX_TEST_MAIN(TestIconImageProvider)

#include "tst_iconImageProvider.moc"
