/*
 * Turns the text collected by a stream into one bounded line and writes it when the stream is
 * destroyed, either to log.txt or through Qt's message handler. Logger opens and closes the file
 * for each line and rotates it first when it is full. Separately, a handler placed before Qt's
 * current one shortens messages that did not come from these streams, and redactedUrl prepares
 * addresses before they are logged.
 */
#include "log.h"

#include "utils.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <QUrlQuery>

#include <algorithm>
#include <exception>

namespace {

void rotateWhenFull(const QString &path)
{
    // A missing file has size 0 and stays as it is. The size is checked before a write, so the
    // last line may carry the file past MaxFileBytes.
    if (QFileInfo(path).size() < Logger::MaxFileBytes)
        return;
    const QString previous = path + QStringLiteral(".1");
    // QFile::rename does not overwrite, so the older copy has to go first.
    QFile::remove(previous);
    if (QFile::rename(path, previous))
        QFile::setPermissions(previous, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

QtMessageHandler handlerBeforeLimit = nullptr;

void handleShortened(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (handlerBeforeLimit)
        handlerBeforeLimit(type, context, shortenedLogLine(message));
}

} // namespace

QString shortenedLogLine(const QString &line)
{
    if (line.size() <= LongestLogLine)
        return line;
    // A line of 1500 characters keeps its first 1024 and ends in "... [476 characters cut]", so
    // the result is a little longer than LongestLogLine.
    return line.left(LongestLogLine)
        + QStringLiteral("... [%1 characters cut]").arg(line.size() - LongestLogLine);
}

void installLogLineLimit()
{
    // Installing twice would make handleShortened its own predecessor and recurse without end.
    if (!handlerBeforeLimit)
        handlerBeforeLimit = qInstallMessageHandler(handleShortened);
}

QString BaseStream::formatMessage() const
{
    const std::string text = m_stream.str();
    // The collected text ends at its first NUL byte.
    const QByteArray bytes(text.c_str());
    return shortenedLogLine(QStringLiteral("[%1:%2] [%3]: %4")
                                .arg(QString::fromUtf8(m_location.file_name()))
                                .arg(m_location.line())
                                .arg(QString::fromUtf8(m_location.function_name()))
                                .arg(QString::fromUtf8(bytes)));
}

Logger::Logger(std::source_location location) : BaseStream(location)
{
    try {
        m_filePath = QDir(ensureAppDataDir()).filePath(QStringLiteral("log.txt"));
    } catch (const std::exception &) {
        // The destructor takes an empty path as the sign to drop the line.
        m_filePath.clear();
    }
}

Logger::~Logger()
{
    if (m_filePath.isEmpty())
        return;
    try {
        rotateWhenFull(m_filePath);
        QFile file(m_filePath);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text,
                       QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            return;
        QTextStream out(&file);
        out << formatMessage() << '\n';
    } catch (...) {
        // A log line is never worth an exception escaping a destructor.
    }
}

Debugger::Debugger(std::source_location location) : BaseStream(location)
{ }

Debugger::~Debugger()
{
    qDebug().noquote() << formatMessage();
}

Warner::Warner(std::source_location location) : BaseStream(location)
{ }

Warner::~Warner()
{
    qWarning().noquote() << formatMessage();
}

Critic::Critic(std::source_location location) : BaseStream(location)
{ }

Critic::~Critic()
{
    qCritical().noquote() << formatMessage();
}

QString redactedUrl(const QUrl &url)
{
    // The name is decoded before comparing, so "%74oken" and "TOKEN" both count as token.
    const auto isSecret = [](const QString &encodedName) {
        return QUrl::fromPercentEncoding(encodedName.toUtf8())
                   .compare(QLatin1StringView("token"), Qt::CaseInsensitive)
            == 0;
    };
    QUrlQuery query(url);
    auto items = query.queryItems(QUrl::FullyEncoded);
    // Without a secret item the URL is shown with its query untouched instead of rebuilt.
    if (std::none_of(items.cbegin(), items.cend(),
                     [&](const auto &item) { return isSecret(item.first); }))
        return url.toDisplayString();
    for (auto &[name, value] : items) {
        if (isSecret(name))
            value = QStringLiteral("***");
    }
    query.setQueryItems(items);
    QUrl masked(url);
    masked.setQuery(query);
    return masked.toDisplayString();
}
