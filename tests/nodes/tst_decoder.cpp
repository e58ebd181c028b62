#include "decoder.h"
#include "testMain.h"

#include <QRandomGenerator>

class TestDecoder : public QObject
{
    Q_OBJECT

private slots:
    void decodes_data();
    void decodes();
    void encodedDocumentsRoundTrip();
};

void TestDecoder::decodes_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("decoded");

    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("plain") << QByteArray("YWJj") << QByteArray("abc");
    QTest::newRow("line break") << QByteArray("YW\nJj") << QByteArray("abc");
    QTest::newRow("crlf and spaces") << QByteArray("YW\r\n J j\r\n") << QByteArray("abc");
    QTest::newRow("padded") << QByteArray("YWI=") << QByteArray("ab");
    QTest::newRow("unpadded") << QByteArray("YWJjZA") << QByteArray("abcd");
    QTest::newRow("standard alphabet") << QByteArray("+/8=") << QByteArray("\xfb\xff");
    QTest::newRow("url-safe alphabet") << QByteArray("-_8") << QByteArray("\xfb\xff");
    // A "=" closes one piece; what follows decodes from a fresh byte boundary.
    QTest::newRow("after full piece") << QByteArray("YWJj=ZGVm") << QByteArray("abcdef");
    QTest::newRow("after padded piece") << QByteArray("YWI=ZGVm") << QByteArray("abdef");
    QTest::newRow("double padding") << QByteArray("YQ==YQ==") << QByteArray("aa");
    QTest::newRow("lone sextet") << QByteArray("Y") << QByteArray();
    QTest::newRow("no alphabet") << QByteArray("!@#$%^&*()\x80\xff") << QByteArray();
}

void TestDecoder::decodes()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, decoded);
    QCOMPARE(base64_decode(input), decoded);
}

// Whatever a server sends, in either alphabet, padded or not, folded into lines or not, decodes
// back to the document.
void TestDecoder::encodedDocumentsRoundTrip()
{
    QRandomGenerator random(20240611);
    const QList<QByteArray::Base64Options> encodings{
        QByteArray::Base64Encoding,
        QByteArray::Base64Encoding | QByteArray::OmitTrailingEquals,
        QByteArray::Base64UrlEncoding,
        QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals,
    };
    for (int size = 0; size < 200; ++size) {
        QByteArray document(size, Qt::Uninitialized);
        for (char &byte : document)
            byte = char(random.bounded(256));
        for (const auto encoding : encodings) {
            const QByteArray encoded = document.toBase64(encoding);
            QCOMPARE(base64_decode(encoded), document);
            QByteArray folded;
            for (qsizetype i = 0; i < encoded.size(); i += 76)
                folded += encoded.mid(i, 76) + "\r\n";
            QCOMPARE(base64_decode(folded), document);
        }
    }
}

BRELVIX_TEST_MAIN(TestDecoder)
#include "tst_decoder.moc"
