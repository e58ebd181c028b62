/*
 * Decides whether this start becomes the profile's one running program. claimOrHandOver() takes
 * the claim and listens, or reads the holder's recorded address and sends it "show";
 * takeOverFromReplaced() sends "claim" instead and receives the holder's locked files over the
 * socket. On the holder's side onShowRequested() reads these lines and passes "claim" to the
 * ClaimKeeper, a child of the server, which sends the files in its destructor. The claim decides
 * who runs; the socket only carries requests, and both ends check that the peer runs as the same
 * user.
 */
#include "singleInstance.h"

#include "log.h"
#include "platform.h"
#include "privilege.h"
#include "profileClaim.h"
#include "utils.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLocale>
#include <QPointer>
#include <QRandomGenerator>
#include <QSettings>
#include <QThread>
#include <QTimer>

#include <array>
#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr int ConnectWaitMs = 250;
// How often a start looks again at a claim whose holder has recorded no address yet.
constexpr int HandOverRetryMs = 50;
// How often a holder looks whether its claim is still at the claim's names.
constexpr int FindableCheckMs = 1000;
// More locked files than a claim has.
constexpr int MaxHandedOn = 4;

// Each request and text answer is one whole line, compared with its newline, so a partly received
// one never matches. "show" is answered with "shown"; "claim" is answered with "no" or with the
// locked files.
const QByteArray ShowLine("show\n");
const QByteArray ShownLine("shown\n");
const QByteArray ClaimLine("claim\n");
const QByteArray RefusedLine("no\n");

// The kernel's record of the process at the other end, not anything it sent. On failure the user
// is uid_t(-1), which is no real user, so peerIsThisUser() is false.
ucred peerOf(qintptr descriptor)
{
    ucred peer{0, uid_t(-1), gid_t(-1)};
    socklen_t size = sizeof peer;
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0)
        peer.uid = uid_t(-1);
    return peer;
}

// True when the process at the other end of the connection runs as this user.
bool peerIsThisUser(qintptr descriptor)
{
    return peerOf(descriptor).uid == ::geteuid();
}

// A name of this program's own: known only to those who can read the claim.
QString uniqueServerName(const QString &packageId)
{
    // Four 32-bit numbers give 16 bytes, written as 32 hex digits after the '-', all of them
    // characters that recordedAddress() accepts.
    std::array<quint32, 4> random{};
    QRandomGenerator::system()->fillRange(random.data(), random.size());
    return SingleInstance::serverName(packageId) + u'-'
        + QString::fromLatin1(
               QByteArray(reinterpret_cast<const char *>(random.data()), sizeof random).toHex());
}

bool listenAs(QLocalServer &server, const QString &name)
{
    // Set before listen(): an abstract name has no file, so nothing stale is left behind when the
    // program is killed. The connecting side must use the same namespace to find it.
    server.setSocketOptions(QLocalServer::AbstractNamespaceOption);
    if (server.listen(name))
        return true;
    Warner() << "Failed to create single-instance server: " << server.errorString();
    return false;
}

// The language the interface will show, read without writing anything: a refused start writes no
// file of the profile.
QString interfaceLanguage()
{
    QSettings settings(AppSettings::filePath(), QSettings::IniFormat);
    return PlatformRules::displayLanguage(
        settings.value(QStringLiteral("Language/language")).toString(),
        settings.value(QStringLiteral("Language/languagePreferenceSaved"), false).toBool(),
        QLocale::system().name());
}

struct Words
{
    const char *en;
    const char *zh;
    const char *zhHant;
};

QString inLanguage(const Words &words)
{
    const QString language = interfaceLanguage();
    const char *chosen = language == u"zh" ? words.zh
        : language == u"zh-Hant"           ? words.zhHant
                                           : words.en;
    return QString::fromUtf8(chosen);
}

const Words CannotMakeSure{
    "Brelvix VPN cannot make sure that no other copy of it runs with the same settings, so it "
    "does not start.",
    "Brelvix VPN 无法确保没有另一个副本在使用相同的设置运行，因此不会启动。",
    "Brelvix VPN 無法確保沒有另一個副本在使用相同的設定執行，因此不會啟動。"};
const Words RemoveIt{"Remove it, then start Brelvix VPN again.",
                     "请删除它，然后重新启动 Brelvix VPN。",
                     "請刪除它，然後重新啟動 Brelvix VPN。"};

Words faultWords(ProfileClaim::Fault fault)
{
    using Fault = ProfileClaim::Fault;
    switch (fault) {
    case Fault::Pipe:
        return {"This is a pipe, not a file:", "此位置是一个管道，而不是文件：",
                "此位置是一個管道，而不是檔案："};
    case Fault::Link:
        return {"This is a link, not a file:", "此位置是一个链接，而不是文件：",
                "此位置是一個連結，而不是檔案："};
    case Fault::Folder:
        return {"This is a folder, not a file:", "此位置是一个文件夹，而不是文件：",
                "此位置是一個資料夾，而不是檔案："};
    case Fault::NotAFile:
        return {"This is not a file:", "此位置不是文件：", "此位置不是檔案："};
    case Fault::SecondName:
        return {"This file has a second name (a hard link) elsewhere:",
                "此文件在别处还有第二个名称（硬链接）：", "此檔案在別處還有第二個名稱（硬連結）："};
    case Fault::AnotherUsers:
        return {"This file belongs to another user account:", "此文件属于另一个用户账号：",
                "此檔案屬於另一個使用者帳號："};
    case Fault::Unreadable:
        return {"Your user account cannot read this file:", "你的用户账号无法读取此文件：",
                "你的使用者帳號無法讀取此檔案："};
    case Fault::Nowhere:
        return {"Neither the settings folder nor a private runtime folder of your session can "
                "hold the mark that keeps a second copy from running. Make the settings folder "
                "writable, or start Brelvix VPN from your desktop session, then start it again.",
                "设置文件夹和会话的私有运行时文件夹都无法保存防止第二个副本运行的标记。请让设置文件"
                "夹可写，或从桌面会话启动 Brelvix VPN，然后重新启动。",
                "設定資料夾和工作階段的私有執行時資料夾都無法保存防止第二個副本執行的標記。請讓設定"
                "資料夾可寫入，或從桌面工作階段啟動 Brelvix VPN，然後重新啟動。"};
    case Fault::None:
    case Fault::System:
        break;
    }
    return {"", "", ""};
}

// Why a start that cannot claim its profile does not run, and what the user can do, in the
// interface's language; the file and the system's words last.
QString cannotClaimText(const ProfileClaim &claim)
{
    using Fault = ProfileClaim::Fault;
    // Three layouts: System gives the general sentence and the system's words; Nowhere brings its
    // own advice, so the request to remove a file is left out; the rest name the file and end with
    // that request.
    const Fault fault = claim.fault();
    QString text = inLanguage(CannotMakeSure) + QStringLiteral("\n\n");
    if (fault == Fault::System)
        return text + claim.failure();
    text += inLanguage(faultWords(fault));
    if (fault == Fault::Nowhere)
        return text + QStringLiteral("\n\n") + claim.failure();
    return text + QStringLiteral("\n") + claim.failure() + QStringLiteral("\n\n")
        + inLanguage(RemoveIt);
}

QString didNotAnswerText(const ProfileClaim &claim)
{
    return inLanguage({"Brelvix VPN is already running with the same settings, but it did not "
                       "answer. Quit it, then start Brelvix VPN again.",
                       "Brelvix VPN 已在使用相同的设置运行，但它没有响应。请退出它，然后重新启动 "
                       "Brelvix VPN。",
                       "Brelvix VPN 已在使用相同的設定執行，但它沒有回應。請結束它，然後重新啟動 "
                       "Brelvix VPN。"})
        + QStringLiteral("\n\n") + claim.filePath();
}

// Passes the claim's locked files over the connection, as the kernel duplicates them.
bool sendDescriptors(int connection, const QList<int> &descriptors)
{
    // The control buffer below has room for MaxHandedOn descriptors; a longer list would overrun
    // it, and an empty one leaves nothing to pass on.
    if (descriptors.isEmpty() || descriptors.size() > MaxHandedOn)
        return false;
    // On a stream socket, descriptors travel only with at least one byte of data. The receiver
    // goes by the control message, not by this byte.
    char byte = 'c';
    iovec data{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * MaxHandedOn)]{};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    // The length covers the descriptors in use, not the whole buffer. CMSG_SPACE counts the
    // padding after them and CMSG_LEN does not: with one descriptor on a 64-bit system these are
    // 24 and 20 bytes.
    message.msg_controllen = CMSG_SPACE(sizeof(int) * size_t(descriptors.size()));
    cmsghdr *header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int) * size_t(descriptors.size()));
    std::memcpy(CMSG_DATA(header), descriptors.constData(),
                sizeof(int) * size_t(descriptors.size()));
    ssize_t sent = 0;
    do {
        // MSG_NOSIGNAL turns a vanished receiver into an error here instead of a SIGPIPE that
        // would end the program while it quits.
        sent = ::sendmsg(connection, &message, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent == 1;
}

// The holder's side of the elevated restart: once that copy has asked, this program quits and
// hands its claim's files on as the last thing it does, so no moment passes without a holder.
class ClaimKeeper : public QObject
{
public:
    // Owned by the server and destroyed with it. The claim is kept by reference and its
    // descriptors are read in the destructor, so it must outlive the server.
    ClaimKeeper(QLocalServer *server, ProfileClaim &claim)
        : QObject(server)
        , m_server(server)
        , m_claim(claim)
    {
        connect(&m_findable, &QTimer::timeout, this, [this] {
            // keepFindable() stands first so that it runs on every tick, also after the warning
            // has been given once.
            if (!m_claim.keepFindable() && !m_toldLost) {
                m_toldLost = true;
                Warner() << "Another program took the file at the profile's claim while it was "
                            "replaced: "
                         << m_claim.filePath();
            }
        });
        m_findable.start(FindableCheckMs);
        Privilege::setQuitAfterRestart([this] { waitForTheElevatedCopy(); });
    }

    ~ClaimKeeper() override
    {
        Privilege::setQuitAfterRestart({});
        // Null when no copy asked, or when the one that did has disconnected and its socket was
        // deleted: nothing is sent then.
        if (!m_elevatedCopy)
            return;
        if (sendDescriptors(int(m_elevatedCopy->socketDescriptor()), m_claim.descriptors()))
            Debugger() << "Handed the profile's claim over to the elevated restart";
        else
            Warner() << "Could not hand the profile's claim over to the elevated restart: "
                     << qt_error_string(errno);
    }

    ClaimKeeper(const ClaimKeeper &) = delete;
    ClaimKeeper &operator=(const ClaimKeeper &) = delete;

    // A "claim" line: only the elevated restart this program started gets it.
    void claimAsked(QLocalSocket *connection)
    {
        // The process number is compared because the user check in onShowRequested() lets other
        // programs of this user through. A failed peerOf() gives process 0, which cannot match
        // once restart is known to be positive.
        const qint64 restart = Privilege::elevatedRestartProcess();
        if (m_elevatedCopy || restart <= 0
            || peerOf(connection->socketDescriptor()).pid != restart) {
            connection->write(RefusedLine);
            connection->disconnectFromServer();
            return;
        }
        Debugger() << "The elevated restart asks for the profile's claim: quitting to hand it over";
        // A child of this object is destroyed after the destructor body has run, so the connection
        // is still open when the files are sent there.
        connection->setParent(this);
        m_elevatedCopy = connection;
        // Later starts wait for the elevated copy to listen.
        m_server->close();
        // Only the quit is started here. The files follow from the destructor, so this program
        // keeps the lock while it shuts down.
        QCoreApplication::quit();
    }

private:
    // The restart was granted: the elevated copy asks as soon as it starts.
    void waitForTheElevatedCopy()
    {
        if (m_elevatedCopy) {
            QCoreApplication::quit();
            return;
        }
        Debugger() << "Waiting up to " << SingleInstance::TakeOverMs
                   << " ms for the elevated restart to ask for the profile's claim";
        QTimer::singleShot(SingleInstance::TakeOverMs, this, [] {
            Warner() << "The elevated restart did not ask for the profile's claim: quitting";
            QCoreApplication::quit();
        });
    }

    QLocalServer *m_server;
    ProfileClaim &m_claim;
    QTimer m_findable;
    bool m_toldLost = false;
    QPointer<QLocalSocket> m_elevatedCopy;
};

ClaimKeeper *keeperOf(QLocalServer *server)
{
    // ClaimKeeper has no Q_OBJECT macro, so it is found by dynamic_cast rather than by
    // findChild(). A server made by listen() alone has none.
    for (QObject *child : server->children()) {
        if (auto *keeper = dynamic_cast<ClaimKeeper *>(child))
            return keeper;
    }
    return nullptr;
}

// Listens under a name of its own and records it in the claim held.
bool listenAndRecord(QLocalServer &server, ProfileClaim &claim, const QString &packageId)
{
    const QString name = uniqueServerName(packageId);
    // Listening comes before recording, so a start that reads the address finds a socket already
    // open. A failed record only costs later starts the hand-over; the program still runs.
    if (!listenAs(server, name))
        return false;
    if (!claim.recordAddress(name))
        Warner() << "Could not record where this program listens in " << claim.filePath()
                 << ": a later start cannot bring its window back";
    new ClaimKeeper(&server, claim);
    Debugger() << "Listening as the single instance";
    return true;
}

SingleInstance::Start first(ProfileClaim &claim, const QString &packageId)
{
    SingleInstance::Start start{
        SingleInstance::Start::Outcome::First, std::make_unique<QLocalServer>(), {}};
    // A failed listen still counts as First: the claim is held, so no second program runs. The
    // null server tells the caller that there is no hand-over.
    if (!listenAndRecord(*start.server, claim, packageId))
        start.server.reset();
    return start;
}

SingleInstance::Start willNotRun(const QString &why)
{
    return {SingleInstance::Start::Outcome::WillNotRun, nullptr, why};
}

socklen_t abstractAddress(const QString &name, sockaddr_un &address)
{
    const QByteArray encoded = name.toUtf8();
    address = {};
    address.sun_family = AF_UNIX;
    // The zero byte before the name marks it as abstract, and the length returned counts the name
    // exactly, because trailing zeros would be part of it. On Linux sun_path has 108 bytes, so at
    // most 107 are copied; a 40-byte name gives 2 + 1 + 40 = 43.
    const size_t size = std::min(size_t(encoded.size()), sizeof address.sun_path - 1);
    std::memcpy(address.sun_path + 1, encoded.constData(), size);
    return socklen_t(offsetof(sockaddr_un, sun_path) + 1 + size);
}

// Refused is the holder's clear no, after which the caller stops asking; NotReached covers the
// other failures, and the caller tries again until its deadline.
enum class ClaimAnswer { Taken, Refused, NotReached };

// Asks the holder at address for the claim and waits until deadline for its files.
ClaimAnswer askForClaim(const QString &address, ProfileClaim &claim, const QDeadlineTimer &deadline)
{
    sockaddr_un socketAddress{};
    const socklen_t size = abstractAddress(address, socketAddress);
    const int connection = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connection < 0)
        return ClaimAnswer::NotReached;
    // A lambda, so that each early return still reaches the close() below. Files adopted from the
    // connection stay open without it.
    const auto answer = [&]() -> ClaimAnswer {
        // An abstract name has no file permissions, so any user could listen there; the peer is
        // checked before anything is sent.
        if (::connect(connection, reinterpret_cast<const sockaddr *>(&socketAddress), size) != 0
            || !peerIsThisUser(connection)
            || ::send(connection, ClaimLine.constData(), size_t(ClaimLine.size()), MSG_NOSIGNAL)
                != ClaimLine.size())
            return ClaimAnswer::NotReached;
        pollfd readable{connection, POLLIN, 0};
        int ready = 0;
        do {
            // The holder sends its files only as it ends, so this wait spans its whole shutdown.
            // After a signal the remaining time is worked out anew. A holder that goes without
            // sending also wakes the poll, and recvmsg() then finds nothing.
            ready = ::poll(&readable, 1, int(deadline.remainingTime()));
        } while (ready < 0 && errno == EINTR);
        if (ready <= 0)
            return ClaimAnswer::NotReached;
        char data[8]{};
        iovec part{data, sizeof data};
        // Zeroed, so that after a failed recvmsg() the loop below finds no descriptor header in
        // it.
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * MaxHandedOn)]{};
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t received = ::recvmsg(connection, &message, MSG_CMSG_CLOEXEC);
        QList<int> handedOn;
        for (cmsghdr *header = CMSG_FIRSTHDR(&message); header;
             header = CMSG_NXTHDR(&message, header)) {
            if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS)
                continue;
            // cmsg_len counts the header but no trailing padding: 24 bytes on a 64-bit system,
            // less 16 for the header, are 8 bytes or two descriptors.
            const size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            handedOn.resize(qsizetype(count));
            std::memcpy(handedOn.data(), CMSG_DATA(header), count * sizeof(int));
        }
        // adopt() owns the descriptors from here on and closes them when it returns false, so
        // neither outcome closes them here.
        if (!handedOn.isEmpty())
            return claim.adopt(handedOn) ? ClaimAnswer::Taken : ClaimAnswer::NotReached;
        if (received > 0 && QByteArray(data, int(received)).startsWith(RefusedLine))
            return ClaimAnswer::Refused;
        return ClaimAnswer::NotReached;
    }();
    ::close(connection);
    return answer;
}

} // namespace

namespace SingleInstance {

QString serverName(const QString &packageId)
{
    QString name = packageId;
    for (QChar &c : name) {
        if (!c.isLetterOrNumber() && c != u'-' && c != u'.' && c != u'_')
            c = u'_';
    }
    return name + QStringLiteral("-single-instance");
}

QLocalServer *listen(const QString &name)
{
    auto server = std::make_unique<QLocalServer>();
    return listenAs(*server, name) ? server.release() : nullptr;
}

HandOver notifyRunningInstance(const QString &name, int answerMs)
{
    QLocalSocket socket;
    socket.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
    socket.connectToServer(name);
    if (!socket.waitForConnected(ConnectWaitMs))
        return HandOver::NotReached;
    if (!peerIsThisUser(socket.socketDescriptor())) {
        Warner() << "Another user's program holds the single-instance socket " << name;
        return HandOver::AnotherUser;
    }
    socket.write(ShowLine);
    socket.flush();
    // Only the running program's answer tells that it took the request: a frozen one accepts
    // connections all the same.
    const QDeadlineTimer deadline(answerMs);
    // A line already received ends the wait, even when the peer has closed since. The floor of 1
    // ms keeps the value from being -1, which a deadline without end reports and
    // waitForReadyRead() takes as no limit.
    while (!socket.canReadLine() && socket.state() == QLocalSocket::ConnectedState
           && !deadline.hasExpired())
        socket.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
    const bool shown = socket.canReadLine() && socket.readLine() == ShownLine;
    socket.abort();
    return shown ? HandOver::Shown : HandOver::NoAnswer;
}

void onShowRequested(QLocalServer *server, QObject *context, std::function<void()> show)
{
    QObject::connect(server, &QLocalServer::newConnection, context, [server, context, show] {
        while (QLocalSocket *connection = server->nextPendingConnection()) {
            if (!peerIsThisUser(connection->socketDescriptor())) {
                connection->deleteLater();
                continue;
            }
            QObject::connect(connection, &QLocalSocket::disconnected, connection,
                             &QObject::deleteLater);
            QObject::connect(connection, &QLocalSocket::readyRead, context,
                             [server, connection, show] {
                                 // The line can arrive in pieces; what has come stays buffered
                                 // until a later readyRead completes it.
                                 if (!connection->canReadLine())
                                     return;
                                 const QByteArray line = connection->readLine();
                                 if (line == ClaimLine) {
                                     if (ClaimKeeper *keeper = keeperOf(server))
                                         keeper->claimAsked(connection);
                                     else
                                         connection->disconnectFromServer();
                                     // The keeper decides when this connection closes: an accepted
                                     // one stays open to carry the files.
                                     return;
                                 }
                                 if (line == ShowLine) {
                                     connection->write(ShownLine);
                                     show();
                                 }
                                 connection->disconnectFromServer();
                             });
        }
    });
}

Start claimOrHandOver(ProfileClaim &claim, const QString &packageId, int handOverMs)
{
    const QDeadlineTimer deadline(handOverMs);
    QString anotherUsers; // an address another user's program holds, told once
    bool toldWaiting = false;
    for (;;) {
        // Tried again on each pass, so a start that waits becomes First once the holder lets go.
        switch (claim.take()) {
        case ProfileClaim::State::Held:
            return first(claim, packageId);
        case ProfileClaim::State::CannotBeMade:
            return willNotRun(cannotClaimText(claim));
        case ProfileClaim::State::HeldByAnother: {
            const QString address = claim.recordedAddress();
            if (address.isEmpty() && !toldWaiting) {
                toldWaiting = true;
                Debugger() << "The profile's holder has not recorded where it listens yet: "
                              "waiting up to "
                           << handOverMs << " ms";
            }
            // An address another user's program holds is not asked twice in a row, but a different
            // one recorded later is.
            if (!address.isEmpty() && address != anotherUsers) {
                switch (notifyRunningInstance(address)) {
                case HandOver::Shown:
                    return {Start::Outcome::HandedOver, nullptr, {}};
                // The holder was reached and the wait for its answer is spent, so this ends at
                // once instead of using the remaining time.
                case HandOver::NoAnswer:
                    return willNotRun(didNotAnswerText(claim));
                case HandOver::AnotherUser:
                    anotherUsers = address;
                    break;
                case HandOver::NotReached:
                    break;
                }
            }
            break;
        }
        }
        // Looked at after the attempt, so even a limit of 0 ms makes one full try.
        if (deadline.hasExpired())
            return willNotRun(didNotAnswerText(claim));
        QThread::msleep(HandOverRetryMs);
    }
}

Start takeOverFromReplaced(ProfileClaim &claim, const QString &packageId, int takeOverMs)
{
    // One deadline for the whole take-over: askForClaim() waits against it too, so a single
    // request can use up all of it.
    const QDeadlineTimer deadline(takeOverMs);
    bool told = false;
    for (;;) {
        switch (claim.take()) {
        case ProfileClaim::State::Held:
            return first(claim, packageId);
        case ProfileClaim::State::CannotBeMade:
            return willNotRun(cannotClaimText(claim));
        case ProfileClaim::State::HeldByAnother:
            if (const QString address = claim.recordedAddress(); !address.isEmpty()) {
                if (!told) {
                    told = true;
                    Debugger() << "Waiting up to " << takeOverMs
                               << " ms for the program this one replaces to hand over the "
                                  "profile's claim";
                }
                switch (askForClaim(address, claim, deadline)) {
                case ClaimAnswer::Taken:
                    Debugger() << "Took over the profile's claim";
                    // adopt() has made the claim held; first() listens under a new name and
                    // records it in place of the replaced program's.
                    return first(claim, packageId);
                case ClaimAnswer::Refused:
                    // Not the program this one replaces: a start like any other.
                    return claimOrHandOver(claim, packageId);
                case ClaimAnswer::NotReached:
                    break;
                }
            }
            break;
        }
        if (deadline.hasExpired()) {
            Warner() << "The program this one replaces did not hand over the profile's claim";
            return willNotRun(didNotAnswerText(claim));
        }
        QThread::msleep(HandOverRetryMs);
    }
}

} // namespace SingleInstance
