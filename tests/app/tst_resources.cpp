/*
 * Checks that flags, fonts and the logo are present in the resources and can be decoded by the Qt
 * classes that read them. The flag and font tests are driven by rows from their _data slots, while
 * the coverage test compares the Chinese faces with the characters found in the source tree. That
 * test reads the sources from disk at run time, so it needs the source folder as well as the built
 * program.
 */
#include "testMain.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QRawFont>
#include <QSet>

// The resources the program opens by fixed paths: the flags of the node picker, the bundled fonts
// registered at start and the window icon.
class TestResources : public QObject
{
    Q_OBJECT

private slots:
    void flagIsA96By72Image_data();
    void flagIsA96By72Image();
    void ukFlagIsTheGbFlag();
    void fontRegistersWithItsFamily_data();
    void fontRegistersWithItsFamily();
    void chineseFaceCoversTheSourcesCharacters();
    void logoLoadsAsImageAndIcon();
};

namespace {

QByteArray readResource(const QString &path)
{
    // A file that cannot be opened gives an empty array, which the font tests then meet as an
    // invalid QRawFont.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString repositoryRoot()
{
    return QStringLiteral(BRELVIX_SOURCE_DIR);
}

bool belongsToChineseFace(char32_t code)
{
    // Characters outside these ranges are not checked against the Chinese face: 美 (U+7F8E) falls
    // in the third range and ， (U+FF0C) in the last, while € (U+20AC) is left out, as is any
    // ideograph above U+FFFF.
    return (code >= 0x3000 && code <= 0x303F) // CJK punctuation
        || (code >= 0x3400 && code <= 0x4DBF) || (code >= 0x4E00 && code <= 0x9FFF)
        || (code >= 0xFF00 && code <= 0xFFEF); // full-width forms
}

// The program's own source files, whose texts the bundled fonts must be able to draw.
QStringList sourceFiles()
{
    QStringList files;
    const QStringList folders{QStringLiteral("qml"), QStringLiteral("src")};
    const QStringList patterns{QStringLiteral("*.qml"), QStringLiteral("*.js"),
                               QStringLiteral("*.cpp"), QStringLiteral("*.h")};
    for (const QString &folder : folders) {
        QDirIterator it(QDir(repositoryRoot()).filePath(folder), patterns, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
    }
    return files;
}

} // namespace

void TestResources::flagIsA96By72Image_data()
{
    QTest::addColumn<QString>("code");
    const QStringList codes{"us", "ca", "mx", "br", "ar", "cl", "gb", "de", "fr", "it", "es", "pt",
                            "nl", "be", "ch", "at", "se", "no", "dk", "fi", "is", "ie", "pl", "cz",
                            "hu", "gr", "ro", "ua", "ru", "tr", "il", "ae", "sa", "za", "eg", "jp",
                            "kr", "kp", "cn", "hk", "mo", "tw", "sg", "my", "th", "vn", "id", "ph",
                            "kh", "la", "mm", "in", "pk", "bd", "au", "nz", "uk"};
    for (const QString &code : codes)
        QTest::newRow(qPrintable(code)) << code;
}

void TestResources::flagIsA96By72Image()
{
    QFETCH(QString, code);
    const QImage flag(QStringLiteral(":/flags/%1.png").arg(code));
    QVERIFY(!flag.isNull());
    QCOMPARE(flag.size(), QSize(96, 72));
}

void TestResources::ukFlagIsTheGbFlag()
{
    const QImage gb(QStringLiteral(":/flags/gb.png"));
    // Two null images compare equal, so without this check the comparison would pass with both
    // files gone.
    QVERIFY(!gb.isNull());
    QCOMPARE(QImage(QStringLiteral(":/flags/uk.png")), gb);
}

void TestResources::fontRegistersWithItsFamily_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("family");
    QTest::addColumn<bool>("bold");
    QTest::newRow("inter") << "Inter-Regular.ttf"
                           << "Inter" << false;
    QTest::newRow("inter bold") << "Inter-Bold.ttf"
                                << "Inter" << true;
    QTest::newRow("noto") << "NotoSansSC-Regular.otf"
                          << "Noto Sans SC" << false;
    QTest::newRow("noto bold") << "NotoSansSC-Bold.otf"
                               << "Noto Sans SC" << true;
}

void TestResources::fontRegistersWithItsFamily()
{
    QFETCH(QString, file);
    QFETCH(QString, family);
    QFETCH(bool, bold);
    const QString path = QStringLiteral(":/fonts/") + file;

    const int id = QFontDatabase::addApplicationFont(path);
    // addApplicationFont returns -1 when the file is missing or is not a font.
    QVERIFY(id >= 0);
    QCOMPARE(QFontDatabase::applicationFontFamilies(id), QStringList{family});

    const QRawFont raw(readResource(path), 16);
    QVERIFY(raw.isValid());
    // The regular and bold files share a family name, so only the weight tells them apart: a
    // regular face of 400 is below QFont::Bold (700) and must give false.
    QCOMPARE(raw.weight() >= QFont::Bold, bold);
    // Both faces draw Latin; the Chinese face also the common Simplified and Traditional texts.
    const QString sample = family == QLatin1String("Inter")
        ? QStringLiteral("Brelvix VPN 1.3.3")
        : QStringLiteral("美国香港请先登录，臺灣繁體！");
    // This walks UTF-16 units, which is enough while the samples hold no character above U+FFFF;
    // one that did would be tested as two surrogate halves.
    for (const QChar character : sample)
        QVERIFY2(raw.supportsCharacter(character), qPrintable(QString(character)));
}

void TestResources::chineseFaceCoversTheSourcesCharacters()
{
    QSet<char32_t> used;
    const QStringList files = sourceFiles();
    // With no files found, the set of used characters would be empty and both faces would pass
    // unchecked.
    QVERIFY(!files.isEmpty());
    for (const QString &path : files) {
        QFile file(path);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
        // Decoding to UCS-4 keeps a character above U+FFFF as one code, where UTF-16 would split
        // it in two.
        for (const char32_t code : QString::fromUtf8(file.readAll()).toUcs4())
            if (belongsToChineseFace(code))
                used.insert(code);
    }

    for (const QString &face :
         {QStringLiteral("NotoSansSC-Regular.otf"), QStringLiteral("NotoSansSC-Bold.otf")}) {
        const QRawFont raw(readResource(QStringLiteral(":/fonts/") + face), 16);
        QVERIFY(raw.isValid());
        // Gathers every character the face lacks before failing, so one run names them all.
        QString missing;
        for (const char32_t code : std::as_const(used))
            if (!raw.supportsCharacter(code))
                missing += QString::fromUcs4(&code, 1);
        QVERIFY2(missing.isEmpty(),
                 qPrintable(face + QStringLiteral(" lacks ") + missing
                            + QStringLiteral(": run tools/make-fonts.sh")));
    }
}

void TestResources::logoLoadsAsImageAndIcon()
{
    const QString path = QStringLiteral(":/branding/logo.svg");
    QImageReader reader(path);
    // SVG support comes from a Qt plugin; without it the format is empty, and the test fails here
    // rather than at the read.
    QCOMPARE(reader.format(), QByteArray("svg"));
    const QImage logo = reader.read();
    QVERIFY2(!logo.isNull(), qPrintable(reader.errorString()));
    QCOMPARE(logo.width(), logo.height());
    // QIcon reports no load error of its own, so a null pixmap is the sign that it could not draw
    // the file.
    QVERIFY(!QIcon(path).pixmap(64, 64).isNull());
}

BRELVIX_TEST_GUI_MAIN(TestResources)
#include "tst_resources.moc"
