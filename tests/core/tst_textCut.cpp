/*
 * Checks that cutText limits a string to a number of UTF-16 units without leaving half a surrogate
 * pair, running one check over a table of cases.
 */
#include "testMain.h"
#include "textCut.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestTextCut : public QObject
{
    Q_OBJECT

private slots:
    void cutsWithoutSplittingAPair_data();
    void cutsWithoutSplittingAPair();
};

void TestTextCut::cutsWithoutSplittingAPair_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("maxLength");
    QTest::addColumn<QString>("expected");

    // U+1F600 is the pair D83D DE00.
    const QString face = QStringLiteral("\U0001F600");
    QTest::newRow("fits") << u"abc"_s << qsizetype(3) << u"abc"_s;
    QTest::newRow("plain cut") << u"abcdef"_s << qsizetype(4) << u"abcd"_s;
    QTest::newRow("pair inside") << (u"ab"_s + face + u"cd"_s) << qsizetype(4) << (u"ab"_s + face);
    // Index 3 holds D83D and index 4 DE00, so a cut at 4 would keep a lone high surrogate; the
    // result stops at 3 units, below the limit.
    QTest::newRow("cut would split the pair")
        << (u"abc"_s + face + u"d"_s) << qsizetype(4) << u"abc"_s;
    QTest::newRow("pair that fits exactly") << (u"ab"_s + face) << qsizetype(4) << (u"ab"_s + face);
    // QString equality treats null and empty alike, so either result passes.
    QTest::newRow("nothing allowed") << u"abc"_s << qsizetype(0) << QString();
}

void TestTextCut::cutsWithoutSplittingAPair()
{
    QFETCH(QString, text);
    QFETCH(qsizetype, maxLength);
    QFETCH(QString, expected);
    QCOMPARE(cutText(text, maxLength), expected);
}

BRELVIX_TEST_MAIN(TestTextCut)

#include "tst_textCut.moc"
