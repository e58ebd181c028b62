/*
 * Feeds the provider ids made by base64url-encoding a text's UTF-8 bytes, and expects the image
 * QrDrawing draws for that text, or a null image where the row's text is empty.
 */
#include "qrDrawing.h"
#include "qrImageProvider.h"
#include "testMain.h"

#include <QImage>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

QString idOf(const QString &text)
{
    return QString::fromLatin1(
        text.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

} // namespace

// The image provider the store draws its payment QR codes with, apart from the `qrCode` service.
class TestQrImageProvider : public QObject
{
    Q_OBJECT

private slots:
    void drawsTheTextItsIdNames_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("text"); // empty: no image

        QTest::newRow("wechat native code")
            << idOf(u"weixin://wxpay/bizpayurl?pr=abc"_s) << u"weixin://wxpay/bizpayurl?pr=abc"_s;
        QTest::newRow("characters outside ASCII") << idOf(u"支付 ü/?#%20+"_s) << u"支付 ü/?#%20+"_s;
        QTest::newRow("no base64url") << u"not base64!"_s << QString();
        QTest::newRow("nothing") << QString() << QString();
        // A well-formed id can still fail: 4000 bytes exceed the 2953 that the largest QR symbol
        // holds.
        QTest::newRow("too long for a symbol") << idOf(QString(4000, u'x')) << QString();
    }

    void drawsTheTextItsIdNames()
    {
        QFETCH(QString, id);
        QFETCH(QString, text);
        QrImageProvider provider;
        QSize size;
        const QImage image = provider.requestImage(id, &size, QSize(10, 10));
        // Checked for failures too: a null image is 0 by 0 but a fresh QSize is -1 by -1, so the
        // provider must always set size.
        QCOMPARE(size, image.size());
        if (text.isEmpty()) {
            QVERIFY(image.isNull());
            return;
        }
        // The 10 by 10 request must not scale the result.
        QCOMPARE(image, QrDrawing::draw(text));
    }
};

BRELVIX_TEST_MAIN(TestQrImageProvider)

#include "tst_qrImageProvider.moc"
