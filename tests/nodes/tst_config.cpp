/*
 * Exercises the configuration builder by comparing what it returns with golden files, with
 * expected tag lists, and with the text form built by a second route. Node lists start as short
 * tag strings that small helpers turn into JSON outbounds; these pass through buildConfig,
 * createOutbounds or buildConfigText, and the results are read back as tags or compact bytes. The
 * rule-set and file-writing tests work on real files under the application-data directory, so they
 * set up the files they depend on before checking. One test lowers a process-wide file size limit
 * and must restore it before going on.
 */
#include "config.h"

#include "coreDocument.h"
#include "testMain.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

namespace {

QString appDataDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

// A file that cannot be opened reads as empty bytes, the same as an empty file. Two missing files
// therefore compare equal, so callers check for content before they rely on a comparison.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QJsonObject node(const QString &tag)
{
    return QJsonObject{{"type", "shadowsocks"}, {"tag", tag}, {"server", "192.0.2.1"}};
}

QJsonArray nodes(const QStringList &tags)
{
    QJsonArray array;
    for (const QString &tag : tags)
        array.append(tag == "<none>" ? QJsonObject{{"type", "shadowsocks"}} : node(tag));
    return array;
}

QStringList tagsOf(const QJsonArray &outbounds)
{
    QStringList tags;
    for (const QJsonValue &outbound : outbounds)
        tags.append(outbound["tag"].toString());
    return tags;
}

QStringList textsOf(const QJsonValue &array)
{
    QStringList texts;
    for (const QJsonValue &text : array.toArray())
        texts.append(text.toString());
    return texts;
}

// The first line where the indented forms of two documents differ, to keep a failure readable.
QString firstDifference(const QByteArray &expected, const QByteArray &actual)
{
    // Parsing and printing again puts one member on each line and sorts the keys, so documents
    // that differ just in key order or escape form look equal here and end at the fallback
    // message.
    const auto lines = [](const QByteArray &json) {
        return QString::fromUtf8(QJsonDocument::fromJson(json).toJson(QJsonDocument::Indented))
            .split('\n');
    };
    const QStringList want = lines(expected);
    const QStringList got = lines(actual);
    // The loop runs to the longer list. value(i) gives an empty string past the end of the shorter
    // one, so a missing tail is reported as a difference instead of being read out of bounds.
    for (qsizetype i = 0; i < qMax(want.size(), got.size()); ++i) {
        const QString w = want.value(i), g = got.value(i);
        if (w != g)
            return QStringLiteral("line %1: expected <%2>, got <%3>").arg(i + 1).arg(w, g);
    }
    return QStringLiteral("same members, different text (key order, number or escape form)");
}

// Anchored at the end alone, so a prefix the logger puts before the text does not stop the match.
const QRegularExpression NoConfigurationLine(QStringLiteral("No valid configurations found$"));

} // namespace

// Qt Test runs the private slots in the order they are declared and calls a slot once for each row
// of the slot with the same name plus "_data". Renaming one of a pair without the other leaves the
// test without its rows.
class TestConfig : public QObject
{
    Q_OBJECT

private slots:
    void goldenDocuments_data();
    void goldenDocuments();
    void textReusingNodesMatchesTheDocument_data();
    void textReusingNodesMatchesTheDocument();
    void emptyDocuments_data();
    void emptyDocuments();
    void outbounds_data();
    void outbounds();
    void ruleSetsAreCopiedWhereTheDocumentPoints();
    void ruleSetCopyCutShortFailsTheDocument();
    void writeConfigTextIsOwnerOnly();
};

void TestConfig::goldenDocuments_data()
{
    QTest::addColumn<QString>("golden");
    QTest::addColumn<QString>("clashApiAddress");
    QTest::addColumn<QString>("clashSecret");
    QTest::addColumn<QString>("selectorTag");
    QTest::addColumn<bool>("tunEnabled");

    // The connection's document, and the one the subscription store keeps.
    QTest::newRow("tun") << "config_tun.golden.json"
                         << "127.0.0.1:9090"
                         << "6f1ed002ab5595859014ebf0951522d9a3f6dbf6c06e9d4f8e7ce3c3a5a4f5e1"
                         << "proxy" << true;
    // An empty control address also tells the test to skip the core's own check of the document.
    QTest::newRow("mixed") << "config_mixed.golden.json"
                           << ""
                           << ""
                           << "" << false;
}

void TestConfig::goldenDocuments()
{
    QFETCH(QString, golden);
    QFETCH(QString, clashApiAddress);
    QFETCH(QString, clashSecret);
    QFETCH(QString, selectorTag);
    QFETCH(bool, tunEnabled);

    const QJsonObject fixture =
        QJsonDocument::fromJson(
            readFile(QStringLiteral(BRELVIX_SOURCE_DIR "/tests/nodes/data/config_nodes.json")))
            .object();
    // A fixture that is missing or malformed parses to an empty object, so it stops here and not
    // later as a puzzling mismatch.
    QVERIFY(!fixture.isEmpty());
    QStringList tags = textsOf(fixture["tags"]);

    const QJsonObject config = buildConfig(fixture["outbounds"].toArray(), tags, clashApiAddress,
                                           clashSecret, selectorTag, tunEnabled);
    const QByteArray actual = QJsonDocument(config).toJson(QJsonDocument::Compact);

    // The golden files hold "@APPDATA@" where the profile's application-data path goes, and
    // "@PROGRAM@" where the running program's own path goes.
    const auto escaped = [](const QString &text) {
        // Wrapping the text in an array lets Qt do the JSON escaping. The path /a"b becomes
        // ["/a\"b"]; dropping the last two and the first two characters leaves /a\"b, ready to go
        // between the quotes already in the golden file.
        return QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact).chopped(2).mid(2);
    };
    QByteArray expected =
        readFile(QStringLiteral(BRELVIX_SOURCE_DIR "/tests/nodes/data/") + golden).trimmed();
    // Trimming has removed the newline at the end of the file, which the compact output does not
    // have. Empty means the golden file could not be read.
    QVERIFY(!expected.isEmpty());
    expected.replace("@APPDATA@", escaped(appDataDir()));
    expected.replace("@PROGRAM@", escaped(QCoreApplication::applicationFilePath()));

    QVERIFY2(actual == expected, qPrintable(firstDifference(expected, actual)));
    // The core starts on the connection's document (the stored one has no control API to check).
    if (!clashApiAddress.isEmpty())
        QCOMPARE(checkCoreDocument(config, golden).error, QString());

    // The same text when the nodes' own text is reused: from the nodes as the document keeps
    // them, and from the fixture's, which the builder changes and so serialises anew.
    const QJsonArray built = config["outbounds"].toArray();
    // The last two outbounds are left out because the builder appends its own again. From a list
    // such as a, b, proxy, direct, the loop keeps a and b.
    QJsonArray kept;
    for (qsizetype i = 0; i < built.size() - 2; ++i)
        kept.append(built[i]);
    for (const QJsonArray &outbounds : {kept, fixture["outbounds"].toArray()}) {
        const QByteArray text =
            buildConfigText(outbounds, QJsonDocument(outbounds).toJson(QJsonDocument::Compact),
                            tags, clashApiAddress, clashSecret, selectorTag, tunEnabled);
        QVERIFY2(text == expected, qPrintable(firstDifference(expected, text)));
    }
}

void TestConfig::textReusingNodesMatchesTheDocument_data()
{
    QTest::addColumn<QStringList>("nodeTags");
    QTest::addColumn<QStringList>("tags");
    QTest::addColumn<bool>("withText");
    QTest::addColumn<bool>("empty");

    QTest::newRow("nodes as kept")
        << QStringList{"a", "b", "c"} << QStringList{"c", "a"} << true << false;
    QTest::newRow("escaped tags") << QStringList{"US-\"03\"\\", "日本"}
                                  << QStringList{"日本", "US-\"03\"\\"} << true << false;
    // The first and third nodes share a tag, so the text of the right one has to be picked, not
    // simply the first that matches.
    QTest::newRow("repeated tag") << QStringList{"a", "b", "a"} << QStringList{"a", "b"} << true
                                  << false;
    // The test names its selector "proxy", so this node clashes with it and must be dropped from
    // the text just as it is from the document.
    QTest::newRow("node tagged like selector")
        << QStringList{"a", "proxy"} << QStringList{"proxy", "a"} << true << false;
    QTest::newRow("untagged node")
        << QStringList{"<none>", "a"} << QStringList{"a"} << true << false;
    // The builder removes tcp_fast_open from a node, so this node's text cannot be copied as it
    // stands and has to be written anew.
    QTest::newRow("fast open set")
        << QStringList{"<tfo>", "a"} << QStringList{"a", "tfo"} << true << false;
    // Without the nodes' text there is nothing to reuse, and the result must still be the same
    // document.
    QTest::newRow("no text") << QStringList{"a"} << QStringList{"a"} << false << false;
    QTest::newRow("no member") << QStringList{"a"} << QStringList{"b"} << true << true;
    QTest::newRow("no node") << QStringList{} << QStringList{"a"} << true << true;
}

void TestConfig::textReusingNodesMatchesTheDocument()
{
    QFETCH(QStringList, nodeTags);
    QFETCH(QStringList, tags);
    QFETCH(bool, withText);
    QFETCH(bool, empty);

    QJsonArray outbounds;
    for (const QString &tag : nodeTags) {
        outbounds.append(tag == "<tfo>" ? QJsonObject{{"type", "shadowsocks"},
                                                      {"tag", "tfo"},
                                                      {"tcp_fast_open", true},
                                                      {"server_port", 8388}}
                                        : nodes({tag}).first());
    }
    const QByteArray text =
        withText ? QJsonDocument(outbounds).toJson(QJsonDocument::Compact) : QByteArray();
    // An expected message that never arrives fails the test, and each call uses up one match. It
    // is registered twice because buildConfig and buildConfigText both have to log it.
    if (empty) {
        QTest::ignoreMessage(QtDebugMsg, NoConfigurationLine);
        QTest::ignoreMessage(QtDebugMsg, NoConfigurationLine);
    }
    const QJsonObject config = buildConfig(outbounds, tags, "127.0.0.1:9090", "s", "proxy", true);
    QCOMPARE(config.isEmpty(), empty);
    // The text builder reports "no document" as empty bytes, whereas serialising the empty object
    // would give "{}", so the two cases need separate expectations.
    const QByteArray expected =
        empty ? QByteArray() : QJsonDocument(config).toJson(QJsonDocument::Compact);
    const QByteArray actual =
        buildConfigText(outbounds, text, tags, "127.0.0.1:9090", "s", "proxy", true);
    QVERIFY2(actual == expected, qPrintable(firstDifference(expected, actual)));
}

void TestConfig::emptyDocuments_data()
{
    QTest::addColumn<QStringList>("nodeTags");
    QTest::addColumn<QStringList>("tags");

    QTest::newRow("no tags") << QStringList{"a", "b"} << QStringList{};
    QTest::newRow("no nodes") << QStringList{} << QStringList{"a"};
    QTest::newRow("tags without node") << QStringList{"a"} << QStringList{"b", "c"};
    // Both names belong to outbounds the builder makes itself, so the nodes carrying them are
    // dropped and the selector would have no member left.
    QTest::newRow("only built-in tags")
        << QStringList{"proxy", "direct"} << QStringList{"proxy", "direct"};
    // A missing tag reads as an empty string, so asking for "" would match this node if the
    // builder did not rule out empty tags.
    QTest::newRow("untagged nodes") << QStringList{"<none>"} << QStringList{""};
}

void TestConfig::emptyDocuments()
{
    QFETCH(QStringList, nodeTags);
    QFETCH(QStringList, tags);

    // A selector without members would make the core refuse the whole document.
    QTest::ignoreMessage(QtDebugMsg, NoConfigurationLine);
    const QJsonObject config =
        buildConfig(nodes(nodeTags), tags, "127.0.0.1:9090", "s", "proxy", true);
    // An empty object serialises to "{}", so this proves that no part of the document was filled
    // in, even with a control address and TUN requested.
    QCOMPARE(QJsonDocument(config).toJson(QJsonDocument::Compact), QByteArray("{}"));
}

// The rows keep two orders apart. Outbounds follow the order of the nodes, with the built-in ones
// after them, while the selector's members follow the order of the requested tags.
void TestConfig::outbounds_data()
{
    QTest::addColumn<QStringList>("nodeTags");
    QTest::addColumn<QStringList>("tags");
    QTest::addColumn<bool>("withUrlTest");
    QTest::addColumn<QStringList>("expectedTags");
    QTest::addColumn<QStringList>("expectedMembers");

    QTest::newRow("plain") << QStringList{"a", "b"} << QStringList{"a", "b"} << false
                           << QStringList{"a", "b", "proxy", "direct"} << QStringList{"a", "b"};
    // Nodes a, b requested as b, a: the outbounds stay a, b, but the selector lists b first.
    QTest::newRow("tag order") << QStringList{"a", "b"} << QStringList{"b", "a"} << false
                               << QStringList{"a", "b", "proxy", "direct"} << QStringList{"b", "a"};
    // Duplicates collapse on both sides: three nodes and three requested tags leave one a and one
    // b in the outbounds and in the members.
    QTest::newRow("repeated tag") << QStringList{"a", "b", "a"} << QStringList{"a", "b", "a"}
                                  << false << QStringList{"a", "b", "proxy", "direct"}
                                  << QStringList{"a", "b"};
    QTest::newRow("node tagged direct")
        << QStringList{"direct", "a"} << QStringList{"direct", "a"} << false
        << QStringList{"a", "proxy", "direct"} << QStringList{"a"};
    QTest::newRow("node tagged like selector")
        << QStringList{"a", "proxy"} << QStringList{"proxy", "a"} << false
        << QStringList{"a", "proxy", "direct"} << QStringList{"a"};
    QTest::newRow("untagged node") << QStringList{"<none>", "a"} << QStringList{"", "a"} << false
                                   << QStringList{"a", "proxy", "direct"} << QStringList{"a"};
    QTest::newRow("tag without node") << QStringList{"a"} << QStringList{"a", "gone"} << false
                                      << QStringList{"a", "proxy", "direct"} << QStringList{"a"};
    // With the URL test on, "urltest" becomes a built-in name too, so the node of that name is
    // dropped. The group goes between the selector and "direct" and has the same members as the
    // selector.
    QTest::newRow("url test") << QStringList{"urltest", "a"} << QStringList{"a", "urltest"} << true
                              << QStringList{"a", "proxy", "urltest", "direct"} << QStringList{"a"};
}

void TestConfig::outbounds()
{
    QFETCH(QStringList, nodeTags);
    QFETCH(QStringList, tags);
    QFETCH(bool, withUrlTest);
    QFETCH(QStringList, expectedTags);
    QFETCH(QStringList, expectedMembers);

    QJsonArray input = nodes(nodeTags);
    // The last node of a repeated tag is the one kept, at the first one's place.
    for (qsizetype i = 0; i < input.size(); ++i) {
        QJsonObject object = input[i].toObject();
        // The port records the node's position, which shows later which duplicate survived. For a,
        // b, a the ports are 0, 1, 2; the outbound tagged a must carry 2, the value lastIndexOf
        // gives.
        object["server_port"] = int(i);
        object["tcp_fast_open"] = true;
        // toObject returned a copy, so the changed object has to be stored back in the array.
        input[i] = object;
    }

    const QJsonArray result = createOutbounds(input, tags, "proxy", withUrlTest);
    QCOMPARE(tagsOf(result), expectedTags);

    QSet<QString> outboundTags;
    for (const QJsonValue &outbound : result) {
        QVERIFY(!outbound.toObject().contains("tcp_fast_open"));
        const QString tag = outbound["tag"].toString();
        outboundTags.insert(tag);
        const QString type = outbound["type"].toString();
        // Built-in outbounds have no port to check. The type of "direct" and "urltest" equals
        // their tag; the selector is the one whose tag and type differ.
        if (tag == "proxy" || tag == "direct" || (withUrlTest && tag == "urltest")) {
            QCOMPARE(type, tag == "proxy" ? QString("selector") : tag);
            continue;
        }
        QCOMPARE(type, QString("shadowsocks"));
        QCOMPARE(outbound["server_port"].toInt(), int(nodeTags.lastIndexOf(tag)));
    }
    // The tag lists were found equal above, so a position in the expected list is also valid in
    // the result.
    const QJsonValue selector = result[expectedTags.indexOf("proxy")];
    QCOMPARE(textsOf(selector["outbounds"]), expectedMembers);
    // A member that names no outbound would be a dangling reference inside the document.
    for (const QString &member : expectedMembers)
        QVERIFY(outboundTags.contains(member));
    if (withUrlTest)
        QCOMPARE(textsOf(result[expectedTags.indexOf("urltest")]["outbounds"]), expectedMembers);
}

void TestConfig::ruleSetsAreCopiedWhereTheDocumentPoints()
{
    QDir rules(QDir(appDataDir()).filePath("rules"));
    // Starting without the directory shows that the build creates it. Removing a directory that
    // does not exist also counts as success.
    QVERIFY(rules.removeRecursively());
    const QStringList resources = QDir(":/rules").entryList(QDir::Files);

    const auto buildRoute = [] {
        return buildConfig(nodes({"a"}), {"a"}, "", "", "", false);
    };
    QJsonObject config = buildRoute();
    QVERIFY(rules.exists());

    // Stale, read-only copies are replaced and unrelated files stay.
    for (const QString &name : resources) {
        QFile stale(rules.filePath(name));
        // The copy is made writable first so that it can be overwritten, whatever mode the build
        // left it in.
        QVERIFY(stale.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.write("stale");
        stale.close();
        // Read-only is the harder case: an ordinary user cannot open such a file for writing, so
        // the build has to replace it some other way.
        QVERIFY(stale.setPermissions(QFileDevice::ReadOwner));
    }
    QFile other(rules.filePath("keep.txt"));
    QVERIFY(other.open(QIODevice::WriteOnly));
    other.write("mine");
    other.close();
    config = buildRoute();
    QCOMPARE(readFile(other.fileName()), QByteArray("mine"));

    // Every declared rule set is a copy of the resource of its name, at the declared path.
    const QJsonArray declared = std::as_const(config)["route"]["rule_set"].toArray();
    QCOMPARE(declared.size(), 3);
    QStringList declaredFiles;
    for (const QJsonValue &declaration : declared) {
        const QString name = declaration["tag"].toString() + ".srs";
        const QString path = declaration["path"].toString();
        QCOMPARE(path, rules.filePath(name));
        // The prefix is checked first because a missing file reads as empty bytes, and two empty
        // reads would pass the comparison that follows.
        QVERIFY(readFile(path).startsWith("SRS\x01"));
        QCOMPARE(readFile(path), readFile(":/rules/" + name));
        declaredFiles.append(name);
    }
    declaredFiles.sort();
    // Together with the loop above this works in both directions: a declared set has its resource,
    // and a resource that no declaration names fails here. Sorting removes the declaration order
    // from the comparison.
    QCOMPARE(resources, declaredFiles);
    for (const QString &name : resources) {
        const QString copy = rules.filePath(name);
        QCOMPARE(readFile(copy), readFile(":/rules/" + name));
        // On Unix Qt reports the owner's rights and, separately, those of the current user. For a
        // file of one's own with mode 0600 both pairs are set, so both must be expected.
        QCOMPARE(QFile::permissions(copy),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
                     | QFileDevice::WriteUser);
    }
}

void TestConfig::ruleSetCopyCutShortFailsTheDocument()
{
    // This build must succeed first: it creates the directory and the copies that are made stale
    // below.
    QVERIFY(!buildConfig(nodes({"a"}), {"a"}, "", "", "", false).isEmpty());
    const QDir rules(QDir(appDataDir()).filePath("rules"));
    // Copies that differ from the resources, so that they are copied again.
    for (const QString &name : QDir(":/rules").entryList(QDir::Files)) {
        QFile stale(rules.filePath(name));
        QVERIFY(stale.open(QIODevice::WriteOnly | QIODevice::Truncate));
        stale.write("stale");
    }

    // Writes stop at 40 kB, as on a full disk: the largest rule set cannot be copied whole.
    const auto previousSignal = std::signal(SIGXFSZ, SIG_IGN);
    // SIGXFSZ is ignored by now because its default action ends the process. With it ignored, a
    // write beyond the limit returns an error that the builder can handle.
    rlimit previous{};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    rlimit small = previous;
    // Lowering just the soft limit keeps the way back open, since an unprivileged process cannot
    // raise a hard limit once it has been lowered.
    small.rlim_cur = 40000;
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const QJsonObject config = buildConfig(nodes({"a"}), {"a"}, "", "", "", false);
    // The limit holds for the whole process, so it is restored before the result is checked. A
    // failing check returns from the function and would leave the limit in force for later tests.
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &previous), 0);
    std::signal(SIGXFSZ, previousSignal);

    // Each file is the old one or a whole copy, never a cut one.
    QVERIFY(config.isEmpty());
    for (const QString &name : QDir(":/rules").entryList(QDir::Files)) {
        const QByteArray copy = readFile(rules.filePath(name));
        // Which files were copied before the failure depends on order and size, so either state is
        // accepted for each, but nothing in between.
        QVERIFY2(copy == "stale" || copy == readFile(":/rules/" + name), qPrintable(name));
    }
    // The temporary file of the failed copy must be gone as well, or it would stay behind on a
    // disk that is already full.
    QCOMPARE(rules.entryList({"*.part"}, QDir::Files), QStringList());
}

void TestConfig::writeConfigTextIsOwnerOnly()
{
    const QString path = QDir(appDataDir()).filePath("config.json");
    const QByteArray config(R"({"a":["x"],"b":1})");
    const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
        | QFileDevice::WriteUser;

    // A file left readable by others is replaced by an owner-only one, and so is the part file
    // a cut write left: the write does not go into it.
    for (const QString &left : {path, partFilePath(path)}) {
        QFile old(left);
        QVERIFY(old.open(QIODevice::WriteOnly));
        // Longer than the new 19 bytes, so writing over the old file without truncating it would
        // leave a tail that the content check catches.
        old.write("old content that is longer than the new one");
        old.close();
        // Both files become readable by group and others. If either were reused in place, its wide
        // mode could carry over to the final file.
        QVERIFY(old.setPermissions(ownerOnly | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    }

    QVERIFY(writeConfigText(path, config));
    QCOMPARE(readFile(path), QByteArray(R"({"a":["x"],"b":1})"));
    QCOMPARE(QFile::permissions(path), ownerOnly);
    // The part file is a stage on the way to the final name and must not outlast a successful
    // write.
    QVERIFY(!QFile::exists(partFilePath(path)));

    // The parent directory does not exist. The write reports failure and does not create it.
    QVERIFY(!writeConfigText(QDir(appDataDir()).filePath("missing/config.json"), config));
}

// The include after this is needed because the Q_OBJECT class is defined in a source file, so its
// generated code must be compiled here.
BRELVIX_TEST_MAIN(TestConfig)
#include "tst_config.moc"
