/*
 * Checks the code that decides whose socket answers a TCP connection to the control port, working
 * from the text of the kernel's tcp and tcp6 tables and a process's fd links. The tests follow the
 * data: table text becomes SocketEntry rows, the rows are searched for listeners, and rows plus
 * the process's inodes give a ConnectionHolder verdict. Most cases run on fixed rows, so each race
 * or port-sharing situation is spelled out as data. The last tests go through a proc tree built in
 * a temporary directory and then through the live tables with a real second process.
 */
#include "answerWait.h"
#include "coreStandIns.h"
#include "socketTable.h"
#include "testMain.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Lines as a little-endian machine prints them: 127.0.0.1:9090 listening, the same port taken by
// a connection from 127.0.0.1:50000, ::1:9091, [::]:9092, ::ffff:127.0.0.1:9093, 0.0.0.0:9094 and
// ::ffff:0.0.0.0:9096 listening.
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
// Each group of eight hex digits is one 32-bit word in the machine's byte order, so bytes are
// reversed within a word but the words keep their order. In row 2, FFFF0000 stands for the bytes
// 00 00 FF FF and 0100007F for 7F 00 00 01, which together end ::ffff:127.0.0.1. Ports are plain
// hex: 2385 is 9093.
const QByteArray Table6 =
    "  sl  local_address                         remote_address                        st "
    "tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 00000000000000000000000001000000:2383 00000000000000000000000000000000:0000 0A "
    "00000000:00000000 00:00000000 00000000  1000        0 41003 1 0000000000000000 100 0 0 10 0\n"
    "   1: 00000000000000000000000000000000:2384 00000000000000000000000000000000:0000 0A "
    "00000000:00000000 00:00000000 00000000  65534        0 41004 1 0000000000000000 100 0 0 10 0\n"
    "   2: 0000000000000000FFFF00000100007F:2385 00000000000000000000000000000000:0000 0A "
    "00000000:00000000 00:00000000 00000000  65534        0 41005 1 0000000000000000 100 0 0 10 "
    "0\n"
    "   3: 0000000000000000FFFF000000000000:2388 00000000000000000000000000000000:0000 0A "
    "00000000:00000000 00:00000000 00000000  65534        0 41007 1 0000000000000000 100 0 0 10 "
    "0\n";

using Kind = ConnectionHolder::Kind;

const QHostAddress Loopback(QHostAddress::LocalHost);
const QHostAddress Loopback6(QHostAddress::LocalHostIPv6);
// QHostAddress compares strictly with ==, so this is not equal to Loopback although both name the
// same IPv4 host. Code that matches the ends of a connection has to convert between the two forms.
const QHostAddress Mapped(QStringLiteral("::ffff:127.0.0.1"));
// Control and Client copy Loopback while globals are initialised, which runs top to bottom within
// a file, so they must stay below it.
const Endpoint Control{Loopback, 9090};
const Endpoint Client{Loopback, 50000};

// The user the process runs as, and another local user.
constexpr quint32 OwnUid = 1000;
// The uid matters only where two listeners share a port: the same [::] row is read differently for
// OwnUid and OtherUid.
constexpr quint32 OtherUid = 1001;

SocketEntry listener(const QHostAddress &address, quint16 port, quint64 inode, quint32 uid = OwnUid)
{
    return {address, port, QHostAddress(QHostAddress::AnyIPv4), 0, true, inode, uid};
}

// Builds the server end of a connection, so local is the control port's side and remote the
// client's. An inode of 0 stands for a socket that no process holds: one still in the accept
// queue, or a closed one that lingers.
SocketEntry connection(const Endpoint &local, const Endpoint &remote, quint64 inode)
{
    return {local.address, local.port, remote.address, remote.port, false, inode};
}

// A short write counts as failure too, so a test does not go on with half a table.
[[nodiscard]] bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

} // namespace

// The kernel's socket tables, read to tell whether the listener on the core's control API is a
// socket of the core: their lines, the listeners that would take a connection, the fd links.
class TestSocketTable : public QObject
{
    Q_OBJECT

private slots:
    // Rows that cannot be parsed leave no gap, so positions count only the good ones: 0 to 2 come
    // from Table4 (inodes 41001, 41002, 41006) and 3 to 6 from Table6 (41003, 41004, 41005,
    // 41007).
    void parsesBothTables()
    {
        const QList<SocketEntry> entries = parseSocketTable(Table4) + parseSocketTable(Table6);
        QCOMPARE(entries.size(), 7); // the heading, the short line and the bad address are skipped
        QCOMPARE(entries.at(0).localAddress, QHostAddress(QHostAddress::LocalHost));
        QCOMPARE(entries.at(0).localPort, quint16(9090));
        QVERIFY(entries.at(0).listening);
        QCOMPARE(entries.at(0).inode, quint64(41001));
        QCOMPARE(entries.at(0).uid, quint32(1000));
        QCOMPARE(entries.at(2).uid, quint32(65534));
        QVERIFY(!entries.at(1).listening);
        QCOMPARE(entries.at(1).remoteAddress, QHostAddress(QHostAddress::LocalHost));
        QCOMPARE(entries.at(1).remotePort, quint16(50000));
        QCOMPARE(entries.at(3).localAddress, QHostAddress(QHostAddress::LocalHostIPv6));
        QCOMPARE(entries.at(5).localAddress, QHostAddress(QStringLiteral("::ffff:127.0.0.1")));
    }

    // Each row asks which listeners in the two tables would take a connection to host and port;
    // the expected inodes are those in the table text. Port 9095 would be 2387 in hex, which
    // neither table holds.
    void listenersForAnAddress_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QList<quint64>>("inodes");

        const QString loopback = QStringLiteral("127.0.0.1");
        QTest::newRow("bound to it; a connection on the port is no listener")
            << loopback << 9090 << QList<quint64>{41001};
        QTest::newRow("IPv6 loopback") << QStringLiteral("::1") << 9091 << QList<quint64>{41003};
        // 9091 is bound to ::1 alone, so a match on the port without the address would wrongly
        // return 41003 here.
        QTest::newRow("IPv6 loopback takes no IPv4") << loopback << 9091 << QList<quint64>{};
        QTest::newRow("IPv6 wildcard takes IPv4 too") << loopback << 9092 << QList<quint64>{41004};
        QTest::newRow("IPv4-mapped") << loopback << 9093 << QList<quint64>{41005};
        QTest::newRow("IPv4 wildcard") << loopback << 9094 << QList<quint64>{41006};
        QTest::newRow("IPv4 wildcard takes no IPv6")
            << QStringLiteral("::1") << 9094 << QList<quint64>{};
        QTest::newRow("IPv4-mapped wildcard") << loopback << 9096 << QList<quint64>{41007};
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

    // Only a target that is the whole text socket:[number] names a socket. The file row shows why
    // the prefix must stand at the very start: a path may contain the same text further on.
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
        // A negative expected inode means that no value may come back, so the value itself is
        // compared only when there is one.
        QCOMPARE(found.has_value(), inode >= 0);
        if (found)
            QCOMPARE(qint64(*found), inode);
    }

    // The process (inodes 7xxx) listens on the control port; our connection comes from
    // 127.0.0.1:50000.
    void holderOfAConnection_data()
    {
        QTest::addColumn<QList<SocketEntry>>("entries");
        // The enum travels as an int, and the test casts the verdict the same way before
        // comparing.
        QTest::addColumn<int>("kind");
        QTest::addColumn<quint64>("inode");

        const SocketEntry ours = listener(Loopback, 9090, 7001);
        QTest::newRow("accepted by the process")
            << QList{ours, connection(Control, Client, 7002)} << int(Kind::Process) << quint64(0);
        QTest::newRow("still in the queue") << QList{ours, connection(Control, Client, 0)}
                                            << int(Kind::NotAcceptedYet) << quint64(0);
        QTest::newRow("closed") << QList{ours} << int(Kind::Gone) << quint64(0);
        // Another user listens in the process's stead, or beside it: whoever accepts, the port is
        // not the process's alone, and one that never accepts must not hold the start.
        QTest::newRow("in the queue of another's listener")
            << QList{listener(Loopback, 9090, 9001), connection(Control, Client, 0)}
            << int(Kind::AnotherListener) << quint64(9001);
        QTest::newRow("in the queue, another listens beside the process")
            << QList{ours, listener(QHostAddress(QHostAddress::AnyIPv4), 9090, 9002),
                     connection(Control, Client, 0)}
            << int(Kind::AnotherListener) << quint64(9002);
        // Another user listened first, took the connection and let the process bind after it.
        QTest::newRow("taken by another socket, the process listens")
            << QList{ours, connection(Control, Client, 9001)} << int(Kind::AnotherSocket)
            << quint64(9001);
        // Only our own connection's server end counts, not another client's on the same port.
        QTest::newRow("another client's connection is the process's")
            << QList{ours, connection(Control, {Loopback, 50001}, 7002),
                     connection(Control, Client, 9001)}
            << int(Kind::AnotherSocket) << quint64(9001);
        // Either end in its IPv4-mapped form, as a dual-stack listener of the process has it.
        QTest::newRow("accepted through a dual-stack listener")
            << QList{listener(QHostAddress(QHostAddress::AnyIPv6), 9090, 7001),
                     connection({Mapped, 9090}, {Mapped, 50000}, 7002)}
            << int(Kind::Process) << quint64(0);
        // The process holds the accepted socket 7002, but that is not enough: 9002 on the wildcard
        // address could take the next connection to the same port, so the shared port decides the
        // verdict.
        QTest::newRow("two listeners, one the process's")
            << QList{ours, listener(QHostAddress(QHostAddress::AnyIPv4), 9090, 9002),
                     connection(Control, Client, 7002)}
            << int(Kind::AnotherListener) << quint64(9002);
        QTest::newRow("an IPv6-only listener takes no connection to it")
            << QList{ours, listener(Loopback6, 9090, 9003), connection(Control, Client, 7002)}
            << int(Kind::Process) << quint64(0);
        // The kernel lets another user's [::] share the port with ours only as IPv6-only.
        const SocketEntry othersWildcard6 =
            listener(QHostAddress(QHostAddress::AnyIPv6), 9090, 9004, OtherUid);
        // The uids differ (1001 against 1000), so 9004 is left out. The same kind of row with our
        // own uid, 9005 further down, gives AnotherListener.
        QTest::newRow("another user's [::] beside ours is IPv6-only")
            << QList{ours, othersWildcard6, connection(Control, Client, 7002)} << int(Kind::Process)
            << quint64(0);
        // The foreign row comes before the process's own listener, so the verdict cannot rest on
        // having met ours first; the uid of our listener must be known before the [::] row is
        // judged.
        QTest::newRow("another user's [::] beside ours, listed first")
            << QList{othersWildcard6, connection(Control, Client, 7002), ours} << int(Kind::Process)
            << quint64(0);
        // Ours may share the port with the same user's dual-stack [::] (SO_REUSEPORT).
        QTest::newRow("our own user's [::] may take it")
            << QList{ours, listener(QHostAddress(QHostAddress::AnyIPv6), 9090, 9005),
                     connection(Control, Client, 7002)}
            << int(Kind::AnotherListener) << quint64(9005);
        // A closed socket with the same two ends lingers in the table beside the accepted one.
        const SocketEntry closed = connection(Control, Client, 0);
        // Both rows have the same two ends, and only the inode tells them apart: 0 is held by
        // nobody, 7002 by the process. Stopping at the first match would report a connection still
        // in the queue; the next case swaps the order so that taking the last match fails as well.
        QTest::newRow("accepted, a closed one listed before it")
            << QList{ours, closed, connection(Control, Client, 7002)} << int(Kind::Process)
            << quint64(0);
        QTest::newRow("accepted, a closed one listed after it")
            << QList{ours, connection(Control, Client, 7002), closed} << int(Kind::Process)
            << quint64(0);
    }

    void holderOfAConnection()
    {
        QFETCH(QList<SocketEntry>, entries);
        QFETCH(int, kind);
        QFETCH(quint64, inode);

        // The process holds 7001, its listener, and 7002, an accepted connection; 9xxx inodes are
        // therefore foreign in every row. The empty last member means that the tables were read
        // without an error.
        const SocketView view{entries, {7001, 7002}, {}};
        const ConnectionHolder holder = holderOfConnection(view, Control, Client);
        QCOMPARE(int(holder.kind), kind);
        QCOMPARE(holder.inode, inode);
    }

    // Tables and fd links are read one after the other, so a socket accepted in between can look
    // foreign for a moment. These rows vary what the second reading shows after the first one
    // found the connection in 9001.
    void secondLookOfAnotherSocket_data()
    {
        QTest::addColumn<QList<SocketEntry>>("secondTables");
        QTest::addColumn<QString>("secondError");
        QTest::addColumn<int>("kind");

        const SocketEntry ours = listener(Loopback, 9090, 7001);
        QTest::newRow("the same socket still holds it")
            << QList{ours, connection(Control, Client, 9001)} << QString()
            << int(Kind::AnotherSocket);
        // Neither look may say whose socket the connection is: it is asked again.
        QTest::newRow("another socket holds it now")
            << QList{ours, connection(Control, Client, 9002)} << QString() << int(Kind::Gone);
        QTest::newRow("closed meanwhile") << QList{ours} << QString() << int(Kind::Gone);
        // In a single look, inode 0 beside the process's listener means NotAcceptedYet. After a
        // first look that saw the connection held by 9001 it can no longer be waiting in the
        // queue, so it counts as gone.
        QTest::newRow("closed, lingering unheld")
            << QList{ours, connection(Control, Client, 0)} << QString() << int(Kind::Gone);
        QTest::newRow("the tables cannot be read again")
            << QList<SocketEntry>{} << QStringLiteral("/proc/net/tcp: Permission denied")
            << int(Kind::Unknown);
    }

    // The first look finds the connection's server end in a socket the process does not hold;
    // only the same socket in the second look makes it another's.
    void secondLookOfAnotherSocket()
    {
        QFETCH(QList<SocketEntry>, secondTables);
        QFETCH(QString, secondError);
        QFETCH(int, kind);

        int looks = 0;
        const QList<SocketEntry> firstTables{listener(Loopback, 9090, 7001),
                                             connection(Control, Client, 9001)};
        // The first callable stands in for reading the tables and counts its calls, giving the
        // first tables once and the row's tables afterwards. The second gives the inodes of the
        // process, here only its listener 7001, so 9001 is foreign from the start.
        const SocketSource source{[&]() -> std::pair<QList<SocketEntry>, QString> {
                                      return ++looks == 1 ? std::pair{firstTables, QString()}
                                                          : std::pair{secondTables, secondError};
                                  },
                                  [](qint64) {
                                      return std::pair{QSet<quint64>{7001}, QString()};
                                  }};
        const ConnectionHolder holder = findConnectionHolder(42, Control, Client, source);
        QCOMPARE(looks, 2);
        QCOMPARE(int(holder.kind), kind);
        // The inode is reported only with a firm verdict; Gone and Unknown carry 0, so a caller
        // cannot blame a socket that was not confirmed.
        QCOMPARE(holder.inode, kind == int(Kind::AnotherSocket) ? quint64(9001) : quint64(0));
        QCOMPARE(holder.error, secondError);
    }

    // A proc file system with both tables and the fd links of process 42; what cannot be read
    // is named, and a machine without IPv6 has no IPv6 table.
    void viewOfAProcFileSystem()
    {
        QTemporaryDir proc;
        const QDir root(proc.path());
        QVERIFY(root.mkpath(QStringLiteral("net")) && root.mkpath(QStringLiteral("42/fd")));
        QVERIFY(writeFile(root.filePath(QStringLiteral("net/tcp")), Table4));
        // The link dangles, as the target is no file. That is enough, because only the text of the
        // link is read, just as with the real fd links.
        QVERIFY(QFile::link(QStringLiteral("socket:[41001]"),
                            root.filePath(QStringLiteral("42/fd/3"))));
        QVERIFY(
            QFile::link(QStringLiteral("pipe:[41002]"), root.filePath(QStringLiteral("42/fd/4"))));

        // net/tcp6 does not exist yet, and this must not be an error: the three good rows of
        // Table4 come back alone. Once the file is written, the four of Table6 join them and make
        // seven.
        SocketView view = viewSockets(42, SocketSource::proc(proc.path()));
        QCOMPARE(view.error, QString());
        QCOMPARE(view.entries.size(), 3);
        QCOMPARE(view.processInodes, QSet<quint64>{41001});

        QVERIFY(writeFile(root.filePath(QStringLiteral("net/tcp6")), Table6));
        QCOMPARE(viewSockets(42, SocketSource::proc(proc.path())).entries.size(), 7);

        // Process 43 has no fd directory. The error must begin with the path that failed, and
        // findConnectionHolder must pass the same text on with Unknown instead of guessing a
        // holder.
        view = viewSockets(43, SocketSource::proc(proc.path()));
        QVERIFY2(
            view.error.startsWith(root.filePath(QStringLiteral("43/fd")) + QStringLiteral(": ")),
            qPrintable(view.error));
        const ConnectionHolder holder =
            findConnectionHolder(43, Control, Client, SocketSource::proc(proc.path()));
        QCOMPARE(holder.kind, Kind::Unknown);
        QCOMPARE(holder.error, view.error);

        // Unlike a missing tcp6, a missing tcp table is an error, even though tcp6 is still there
        // to be read.
        QVERIFY(QFile::remove(root.filePath(QStringLiteral("net/tcp"))));
        view = viewSockets(42, SocketSource::proc(proc.path()));
        QVERIFY2(
            view.error.startsWith(root.filePath(QStringLiteral("net/tcp")) + QStringLiteral(": ")),
            qPrintable(view.error));
    }

    // The live tables: a connection waits in the queue until accepted, is then the accepting
    // process's and no other's, and is gone once closed.
    void holderOfALiveConnection()
    {
        const qint64 self = QCoreApplication::applicationPid();
        QTcpServer own;
        QVERIFY(own.listen(QHostAddress::LocalHost, 0));
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, own.serverPort());
        // Blocking: the server has no chance to accept meanwhile.
        QVERIFY(client.waitForConnected(1000));
        // The client's peer is the server's end, so the client's addresses are passed crosswise:
        // peer as the control end, local as the client end.
        const auto holderFor = [&client](qint64 pid) {
            return findConnectionHolder(pid, {client.peerAddress(), client.peerPort()},
                                        {client.localAddress(), client.localPort()})
                .kind;
        };
        QCOMPARE(holderFor(self), Kind::NotAcceptedYet);
        // The retries run the event loop, which lets QTcpServer accept the connection. From then
        // on the socket belongs to this process, even before nextPendingConnection hands it out.
        QTRY_VERIFY(own.hasPendingConnections());
        QCOMPARE(holderFor(self), Kind::Process);
        QTcpSocket *accepted = own.nextPendingConnection();
        client.abort();
        accepted->abort();
        QTRY_COMPARE(holderFor(self), Kind::Gone);

        const quint16 port = freeLoopbackPort();
        QProcess other;
        other.start(testHostPath(),
                    {QStringLiteral("control-api"), QString::number(port), QStringLiteral("200"),
                     QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("/dev/null")});
        QVERIFY(other.waitForStarted());
        // Made to be called repeatedly while the other process starts up: abort() drops the
        // previous attempt, since connectToHost needs an unconnected socket.
        const auto connects = [&client, port] {
            client.abort();
            client.connectToHost(QHostAddress::LocalHost, port);
            return client.waitForConnected(100);
        };
        QTRY_VERIFY_WITH_TIMEOUT(connects(), AnswerWaitMs);
        // Retried because the connection can be complete in the kernel before the other process
        // accepts it.
        QTRY_COMPARE(holderFor(other.processId()), Kind::Process);
        // This process holds the client's end of the connection, but only the server's end counts,
        // and that one is in the other process. A foreign accepted socket gives AnotherSocket
        // although the listener is foreign too.
        QCOMPARE(holderFor(self), Kind::AnotherSocket);
        // Waiting after the kill lets QProcess see the end; destroying it while the process still
        // runs prints a warning.
        other.kill();
        other.waitForFinished();
    }
};

BRELVIX_TEST_MAIN(TestSocketTable)
#include "tst_socketTable.moc"
