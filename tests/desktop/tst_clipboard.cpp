/*
 * Checks that text given to copyText can be read back unchanged from the application's clipboard.
 */
#include "clipboard.h"
#include "testMain.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTest>

class TestClipboard : public QObject
{
    Q_OBJECT

private slots:
    void copyTextFillsTheClipboard();
};

void TestClipboard::copyTextFillsTheClipboard()
{
    Clipboard clipboard;
    clipboard.copyText(QStringLiteral("https://brelvix.test/pay?order=7"));
    // Read with no event loop turn in between, so the copy must be visible once copyText returns.
    QCOMPARE(QGuiApplication::clipboard()->text(),
             QStringLiteral("https://brelvix.test/pay?order=7"));
}

BRELVIX_TEST_GUI_MAIN(TestClipboard)

#include "tst_clipboard.moc"
