// The official site's QR code: drawn from its text, published as a data URL and saved where the
// user chooses in the desktop's file dialog (Qt's widget dialog here), which the save opens and
// returns from at once.

#include "eventLoopProbe.h"
#include "handledAnswers.h"
#include "qrCodeHandler.h"
#include "qrDrawing.h"
#include "settingsFaults.h"
#include "testMain.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <qrcodegen.hpp>

#include <optional>

namespace {

const QString kSite = QStringLiteral("https://www.example.com/download?from=desktop&lang=zh-Hant");
const QLatin1StringView kDataUrlPrefix("data:image/png;base64,");

// The order of the change and failure signals of one handler, as one list.
class SignalLog
{
public:
    explicit SignalLog(QrCodeHandler &handler)
    {
        QObject::connect(&handler, &QrCodeHandler::textChanged, [this] { events << "text"; });
        QObject::connect(&handler, &QrCodeHandler::imageChanged, [this] { events << "image"; });
        QObject::connect(&handler, &QrCodeHandler::operationFailed,
                         [this](const QString &error) { events << "failed: " + error; });
        QObject::connect(&handler, &QrCodeHandler::qrCodeSaved,
                         [this](const QString &path) { events << "saved: " + path; });
    }
    QStringList events;
};

QImage decodeDataUrl(const QString &dataUrl)
{
    if (!dataUrl.startsWith(kDataUrlPrefix))
        return {};
    return QImage::fromData(QByteArray::fromBase64(dataUrl.mid(kDataUrlPrefix.size()).toLatin1()),
                            "PNG");
}

// The first pixel that differs from the symbol drawn at 12 pixels per module inside a 4-module
// white border, as "x,y"; empty when the image matches.
QString firstWrongPixel(const QImage &image, const qrcodegen::QrCode &symbol)
{
    for (int py = 0; py < image.height(); ++py) {
        for (int px = 0; px < image.width(); ++px) {
            const int mx = px / 12 - 4;
            const int my = py / 12 - 4;
            const bool inside =
                mx >= 0 && my >= 0 && mx < symbol.getSize() && my < symbol.getSize();
            const QRgb expected =
                inside && symbol.getModule(mx, my) ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
            if (image.pixel(px, py) != expected)
                return QStringLiteral("%1,%2").arg(px).arg(py);
        }
    }
    return {};
}

QFileDialog *shownDialog()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<QFileDialog *>(widget); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

// Puts the path in the shown dialog's file field and clicks Save, answering Yes when the dialog
// asks whether to replace an existing file.
void chooseInDialog(const QString &path)
{
    QFileDialog *dialog = shownDialog();
    QVERIFY(dialog);
    auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    QVERIFY(field);
    field->setText(path);
    QPushButton *save = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))
                            ->button(QDialogButtonBox::Save);
    QVERIFY(save);
    // The replace question is a message box of the widget dialog's own, shown modally.
    QTimer::singleShot(0, dialog, [] {
        if (auto *question = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
            question->button(QMessageBox::Yes)->click();
    });
    QTest::mouseClick(save, Qt::LeftButton);
}

} // namespace

class TestQrCodeHandler : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Where a desktop offers a native file dialog, Qt would use it; the test drives Qt's own.
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    }
    void cleanup()
    {
        // A failed check may leave a dialog shown; the next test starts without one.
        while (QFileDialog *dialog = shownDialog())
            dialog->reject();
    }

    void rendersEveryModule_data();
    void rendersEveryModule();
    void settingTextSignalsOnlyChanges();
    void textTooLongForAnySymbol();
    void saveAsksWithoutWaitingAndWritesTheCode_data();
    void saveAsksWithoutWaitingAndWritesTheCode();
    void saveStartsInPicturesOrHome();
    void saveDialogSpeaksTheInterfaceLanguage_data();
    void saveDialogSpeaksTheInterfaceLanguage();
    void saveReplacesExistingFileWhole();
    void saveWithoutImageAsksNothing();
    void cancellingSavesNothing();
    void saveToUnwritableLocationFailsCleanly_data();
    void saveToUnwritableLocationFailsCleanly();
};

void TestQrCodeHandler::rendersEveryModule_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("site") << kSite;
    QTest::newRow("digits") << QStringLiteral("1234567890");
    QTest::newRow("chinese") << QStringLiteral("https://例子.测试/下载");
    QTest::newRow("long") << QStringLiteral("https://example.com/") + QString(600, u'x');
}

// The published PNG, read back, is the symbol qrcodegen computes at medium error correction.
void TestQrCodeHandler::rendersEveryModule()
{
    QFETCH(QString, text);
    QrCodeHandler handler;
    handler.setText(text);

    const QImage image = decodeDataUrl(handler.imageDataUrl());
    QVERIFY2(!image.isNull(), qPrintable(handler.imageDataUrl().left(40)));
    const qrcodegen::QrCode symbol =
        qrcodegen::QrCode::encodeText(text.toUtf8().constData(), qrcodegen::QrCode::Ecc::MEDIUM);
    QCOMPARE(image.width(), 12 * (symbol.getSize() + 8));
    QCOMPARE(image.height(), image.width());
    QVERIFY(image.width() >= 12 * (21 + 8));
    QCOMPARE(firstWrongPixel(image, symbol), QString());
    QCOMPARE(QrDrawing::draw(text), image.convertToFormat(QImage::Format_RGB32));
}

void TestQrCodeHandler::settingTextSignalsOnlyChanges()
{
    QrCodeHandler handler;
    SignalLog log(handler);

    handler.setText(QStringLiteral("   "));
    QCOMPARE(log.events, QStringList());

    handler.setText(QStringLiteral("  ") + kSite + QStringLiteral("\n"));
    handler.setText(kSite);
    QCOMPARE(log.events, (QStringList{"text", "image"}));
    QCOMPARE(handler.text(), kSite);
    const QString firstUrl = handler.imageDataUrl();
    QVERIFY(firstUrl.startsWith(kDataUrlPrefix));

    handler.setText(kSite + QStringLiteral("/other"));
    QVERIFY(handler.imageDataUrl().startsWith(kDataUrlPrefix));
    QVERIFY(handler.imageDataUrl() != firstUrl);

    log.events.clear();
    handler.setText(QStringLiteral(" \t"));
    QCOMPARE(log.events, (QStringList{"text", "image"}));
    QCOMPARE(handler.text(), QString());
    QCOMPARE(handler.imageDataUrl(), QString());
    QVERIFY(handler.pngData().isEmpty());
}

void TestQrCodeHandler::textTooLongForAnySymbol()
{
    QrCodeHandler handler;
    handler.setText(kSite);
    SignalLog log(handler);

    // Byte mode at medium correction holds at most 2331 bytes.
    const QString tooLong(2400, u'x');
    handler.setText(tooLong);
    QCOMPARE(log.events.size(), 3);
    QVERIFY2(log.events[0].startsWith("failed: ") && log.events[0].size() > 8,
             qPrintable(log.events[0]));
    QCOMPARE(log.events.mid(1), (QStringList{"text", "image"}));
    QCOMPARE(handler.text(), tooLong);
    QCOMPARE(handler.imageDataUrl(), QString());

    log.events.clear();
    QVERIFY(!handler.saveQrCode());
    QCOMPARE(log.events, QStringList{"failed: QR code is unavailable"});
}

void TestQrCodeHandler::saveAsksWithoutWaitingAndWritesTheCode_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("saved");

    QTest::newRow("upper suffix") << "code.PNG"
                                  << "code.PNG";
    QTest::newRow("no suffix") << "code"
                               << "code.png";
    QTest::newRow("other suffix") << "code.jpg"
                                  << "code.jpg.png";
    QTest::newRow("blank in name") << "Brelvix VPN.png"
                                   << "Brelvix VPN.png";
}

// The save returns at once with the dialog shown, no event loop run inside it; the choice made
// there writes a PNG that reads back as the symbol of the text.
void TestQrCodeHandler::saveAsksWithoutWaitingAndWritesTheCode()
{
    QFETCH(QString, chosen);
    QFETCH(QString, saved);
    QTemporaryDir dir;
    QrCodeHandler handler;
    handler.setText(kSite);
    SignalLog log(handler);

    bool asking = false;
    QVERIFY(!eventLoopRanInside([&] { asking = handler.saveQrCode(); }));
    QVERIFY(asking);
    QFileDialog *dialog = shownDialog();
    QVERIFY(dialog);
    QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("QR Code"));
    QCOMPARE(dialog->nameFilters(), QStringList{"PNG Images (*.png)"});
    QCOMPARE(log.events, QStringList());

    chooseInDialog(dir.filePath(chosen));
    QTRY_VERIFY(!log.events.isEmpty());
    const QString path = dir.filePath(saved);
    QCOMPARE(log.events, QStringList{"saved: " + path});
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{saved});
    QImage written(path, "PNG");
    QVERIFY(!written.isNull());
    const qrcodegen::QrCode symbol =
        qrcodegen::QrCode::encodeText(kSite.toUtf8().constData(), qrcodegen::QrCode::Ecc::MEDIUM);
    QCOMPARE(written.width(), 12 * (symbol.getSize() + 8));
    QCOMPARE(firstWrongPixel(written, symbol), QString());
    QVERIFY(!shownDialog());
}

// The save dialog opens in Pictures, else in the home folder, proposing "Brelvix VPN.png"; never in
// the folder the program was started from because Pictures does not exist.
void TestQrCodeHandler::saveStartsInPicturesOrHome()
{
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    QVERIFY2(pictures.startsWith(QDir::homePath() + u'/'), qPrintable(pictures));
    QrCodeHandler handler;
    handler.setText(kSite);
    const auto proposed = [&handler] {
        if (!handler.saveQrCode() || !shownDialog())
            return QString();
        QFileDialog *dialog = shownDialog();
        const QString shown = dialog->directory().filePath(
            dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->text());
        dialog->reject();
        return shown;
    };

    QVERIFY(QDir(pictures).removeRecursively());
    QCOMPARE(proposed(), QDir::home().filePath("Brelvix VPN.png"));
    QVERIFY(QDir().mkpath(pictures));
    QCOMPARE(proposed(), QDir(pictures).filePath("Brelvix VPN.png"));
}

void TestQrCodeHandler::saveDialogSpeaksTheInterfaceLanguage_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("fileType");
    QTest::addColumn<QString>("shownTitle");
    QTest::addColumn<QString>("shownFilter");

    QTest::newRow("Simplified Chinese") << "二维码"
                                        << "PNG 图片"
                                        << "二维码"
                                        << "PNG 图片 (*.png)";
    QTest::newRow("Traditional Chinese") << " 二維碼 "
                                         << "PNG 圖片"
                                         << "二維碼"
                                         << "PNG 圖片 (*.png)";
    QTest::newRow("blank texts keep English") << " "
                                              << ""
                                              << "QR Code"
                                              << "PNG Images (*.png)";
}

// The interface hands the dialog its texts; the pattern stays the program's own.
void TestQrCodeHandler::saveDialogSpeaksTheInterfaceLanguage()
{
    QFETCH(QString, title);
    QFETCH(QString, fileType);
    QFETCH(QString, shownTitle);
    QFETCH(QString, shownFilter);
    QrCodeHandler handler;
    handler.setText(kSite);
    handler.setSaveDialogTexts(QStringLiteral("Ignored"), QStringLiteral("Ignored"));
    handler.setSaveDialogTexts(title, fileType);

    QVERIFY(handler.saveQrCode());
    QFileDialog *dialog = shownDialog();
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), shownTitle);
    QCOMPARE(dialog->nameFilters(), QStringList{shownFilter});
}

void TestQrCodeHandler::saveReplacesExistingFileWhole()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("code.png");
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write(QByteArray(1 << 20, 'z'));
    old.close();

    QrCodeHandler handler;
    handler.setText(kSite);
    QSignalSpy saved(&handler, &QrCodeHandler::qrCodeSaved);
    QVERIFY(handler.saveQrCode());
    chooseInDialog(path);
    QTRY_COMPARE(saved.count(), 1);

    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), handler.pngData());
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"code.png"});
}

void TestQrCodeHandler::saveWithoutImageAsksNothing()
{
    QrCodeHandler handler;
    SignalLog log(handler);
    QVERIFY(!handler.saveQrCode());
    QCOMPARE(log.events, QStringList{"failed: QR code is unavailable"});
    QVERIFY(!shownDialog());
}

// Cancelled: nothing written, nothing reported. While the dialog is shown, a second save raises
// the same dialog rather than opening another.
void TestQrCodeHandler::cancellingSavesNothing()
{
    QTemporaryDir dir;
    QrCodeHandler handler;
    handler.setText(kSite);
    SignalLog log(handler);

    QVERIFY(handler.saveQrCode());
    QFileDialog *dialog = shownDialog();
    QVERIFY(dialog);
    dialog->setDirectory(dir.path());
    QVERIFY(handler.saveQrCode());
    QCOMPARE(shownDialog(), dialog);

    QTest::keyClick(dialog, Qt::Key_Escape);
    QTRY_VERIFY(!shownDialog());
    QVERIFY2(waitForQueuedCalls(), "the turn a report would come in never came");
    QCOMPARE(log.events, QStringList());
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());
    QCOMPARE(QDir(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation))
                 .entryList(QDir::Files),
             QStringList());
}

void TestQrCodeHandler::saveToUnwritableLocationFailsCleanly_data()
{
    QTest::addColumn<QString>("relativePath");
    QTest::addColumn<bool>("readOnlyFolder");
    QTest::addColumn<bool>("writeFails");

    QTest::newRow("folder is a file") << "notes.txt/code.png" << false << false;
    QTest::newRow("missing folder") << "missing/code.png" << false << false;
    QTest::newRow("read-only folder") << "locked/code.png" << true << false;
    // Replacing an image fails half-way: the older image stays whole.
    QTest::newRow("write fails") << "locked/code.png" << false << true;
}

// A write that does not land is reported as a failure, never as saved.
void TestQrCodeHandler::saveToUnwritableLocationFailsCleanly()
{
    QFETCH(QString, relativePath);
    QFETCH(bool, readOnlyFolder);
    QFETCH(bool, writeFails);

    QTemporaryDir dir;
    QFile notes(dir.filePath("notes.txt"));
    QVERIFY(notes.open(QIODevice::WriteOnly));
    notes.close();
    const QByteArray oldContent("an older image");
    const QString locked = dir.filePath("locked");
    QVERIFY(QDir(dir.path()).mkdir("locked"));
    QFile existing(QDir(locked).filePath("code.png"));
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.write(oldContent);
    existing.close();
    // Read-only for root too, as CI runs.
    std::optional<ReadOnlyFolder> readOnly;
    if (readOnlyFolder)
        readOnly.emplace(locked);

    QrCodeHandler handler;
    handler.setText(kSite);
    SignalLog log(handler);
    QVERIFY(handler.saveQrCode());
    {
        std::optional<FileSizeLimit> limit;
        if (writeFails)
            limit.emplace(64);
        chooseInDialog(dir.filePath(relativePath));
        QTRY_VERIFY(!log.events.isEmpty());
    }
    QCOMPARE(log.events, QStringList{"failed: Failed to save QR code"});
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"notes.txt"});
    QCOMPARE(QDir(locked).entryList(QDir::Files), QStringList{"code.png"});
    QVERIFY(existing.open(QIODevice::ReadOnly));
    QCOMPARE(existing.readAll(), oldContent);
}

BRELVIX_TEST_GUI_MAIN(TestQrCodeHandler)
#include "tst_qrCodeHandler.moc"
