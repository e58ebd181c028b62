#include "coreStandIns.h"
#include "socketTable.h"
#include "testMain.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTcpServer>
#include <QTest>

namespace {

// Lines as a little-endian machine prints them: 127.0.0.1:9090 listening, the same port taken by
// a connection, ::1:9091, [::]:9092, ::ffff:127.0.0.1:9093 and 0.0.0.0:9094 listening.
const QByteArray Table4 =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout "
    "inode\n"
    "   0: 0100007F:2382 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 "
    "41001 1 0000000000000000 100 0 0 10 0\n"
    "   1: 0100007F:2382 0100007F:C350 01 00000000:00000000 00:00000000 00000000  1000        0 "
    "41002 1 0000000000000000 20 4 30 10 -1\n"
    "   2: 00000000:2386 00000000:0000 0A 00000000:00000000 00:00000000 00000000  65534        0 "
    "41006 1 0000000000000000 100 0 0 10 0\n"
    "   3: garbage\n"
    "   4: 0100007G:2382 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 "
    "41009 1\n";
const QByteArray Table6 =
    "  sl  local_address                         remote_address                        st "
    "tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 00000000000000000000000001000000:2383 00000000000000000000000000000000:0000 0A "
    "00000000:00000000 00:00000000 00000000  1000        0 41003 1 0000000000000000 100 0 0 10 0\n"
    "   1: 00000000000000000000000000000000:2384 00000000000000000000000000000000:0000 0A "
    "00000000:00000000 00:00000000 00000000  65534        0 41004 1 0000000000000000 100 0 0 10 0\n"
    "   2: 0000000000000000FFFF00000100007F:2385 00000000000000000000000000000000:0000 0A "
    "00000000:00000000 00:00000000 00000000  65534        0 41005 1 0000000000000000 100 0 0 10 "
    "0\n";

} // namespace

// The kernel's socket tables, read to tell whether the listener on the core's control API is a
// socket of the core: their lines, the listeners that would take a connection, the fd links.
class TestSocketTable : public QObject
{
    Q_OBJECT

private slots:
    void parsesBothTables()
    {
        const QList<SocketEntry> entries = parseSocketTable(Table4) + parseSocketTable(Table6);
        QCOMPARE(entries.size(), 6); // the heading, the short line and the bad address are skipped
        QCOMPARE(entries.at(0).localAddress, QHostAddress(QHostAddress::LocalHost));
        QCOMPARE(entries.at(0).localPort, quint16(9090));
        QVERIFY(entries.at(0).listening);
        QCOMPARE(entries.at(0).inode, quint64(41001));
        QVERIFY(!entries.at(1).listening);
        QCOMPARE(entries.at(3).localAddress, QHostAddress(QHostAddress::LocalHostIPv6));
        QCOMPARE(entries.at(5).localAddress, QHostAddress(QStringLiteral("::ffff:127.0.0.1")));
    }

    void listenersForAnAddress_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QList<quint64>>("inodes");

        const QString loopback = QStringLiteral("127.0.0.1");
        QTest::newRow("bound to it; a connection on the port is no listener")
            << loopback << 9090 << QList<quint64>{41001};
        QTest::newRow("IPv6 loopback") << QStringLiteral("::1") << 9091 << QList<quint64>{41003};
        QTest::newRow("IPv6 wildcard takes IPv4 too") << loopback << 9092 << QList<quint64>{41004};
        QTest::newRow("IPv4-mapped") << loopback << 9093 << QList<quint64>{41005};
        QTest::newRow("IPv4 wildcard") << loopback << 9094 << QList<quint64>{41006};
        QTest::newRow("another loopback address")
            << QStringLiteral("127.0.0.2") << 9090 << QList<quint64>{};
        QTest::newRow("nothing on the port") << loopback << 9095 << QList<quint64>{};
    }

    void listenersForAnAddress()
    {
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QList<quint64>, inodes);

        const QList<SocketEntry> entries = parseSocketTable(Table4) + parseSocketTable(Table6);
        QCOMPARE(listenersFor(entries, QHostAddress(host), quint16(port)), inodes);
    }

    void socketLinks_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<qint64>("inode"); // -1: not a socket

        QTest::newRow("socket") << QByteArray("socket:[41001]") << qint64(41001);
        QTest::newRow("pipe") << QByteArray("pipe:[41001]") << qint64(-1);
        QTest::newRow("file") << QByteArray("/tmp/socket:[41001]") << qint64(-1);
        QTest::newRow("no number") << QByteArray("socket:[x]") << qint64(-1);
        QTest::newRow("unclosed") << QByteArray("socket:[41001") << qint64(-1);
    }

    void socketLinks()
    {
        QFETCH(QByteArray, target);
        QFETCH(qint64, inode);

        const std::optional<quint64> found = socketInodeOfLink(target);
        QCOMPARE(found.has_value(), inode >= 0);
        if (found)
            QCOMPARE(qint64(*found), inode);
    }

    // The live tables: a listener of this process is its own, one of another process is not,
    // and nothing listening is nobody's.
    void ownerOfALiveListener()
    {
        const qint64 self = QCoreApplication::applicationPid();
        QTcpServer own;
        QVERIFY(own.listen(QHostAddress::LocalHost, 0));
        QVERIFY(listensOnlyIn(self, QHostAddress::LocalHost, own.serverPort()));

        const quint16 port = freeLoopbackPort();
        QVERIFY(!listensOnlyIn(self, QHostAddress::LocalHost, port));
        QProcess other;
        other.start(testHostPath(),
                    {QStringLiteral("control-api"), QString::number(port), QStringLiteral("200"),
                     QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("/dev/null")});
        QVERIFY(other.waitForStarted());
        QTRY_VERIFY(listensOnlyIn(other.processId(), QHostAddress::LocalHost, port));
        QVERIFY(!listensOnlyIn(self, QHostAddress::LocalHost, port));
        other.kill();
        other.waitForFinished();
    }
};

BRELVIX_TEST_MAIN(TestSocketTable)
#include "tst_socketTable.moc"
