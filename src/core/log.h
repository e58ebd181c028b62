#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <source_location>
#include <sstream>
#include <string_view>

// One log line, collected with << and emitted when the stream is destroyed at the end of the
// statement. Lines read "[file:line] [function]: text", stamped where the stream is created; the
// compiler records each file relative to the source tree (-fmacro-prefix-map), so the text needs
// no tag of its own.
class BaseStream
{
public:
    explicit BaseStream(std::source_location location = {}) : m_location(location) { }
    BaseStream(const BaseStream &) = delete;
    BaseStream &operator=(const BaseStream &) = delete;
    virtual ~BaseStream() = default;

    [[nodiscard]] QString formatMessage() const;

    template<typename T>
    BaseStream &operator<<(const T &value)
    {
        m_stream << value;
        return *this;
    }
    BaseStream &operator<<(const QString &text) { return *this << text.toUtf8(); }
    BaseStream &operator<<(QStringView text) { return *this << text.toUtf8(); }
    BaseStream &operator<<(QLatin1StringView text) { return *this << QString(text); }
    BaseStream &operator<<(const QByteArray &bytes)
    {
        m_stream << std::string_view(bytes.constData(), size_t(bytes.size()));
        return *this;
    }

private:
    std::ostringstream m_stream;
    std::source_location m_location;
};

// Appends its line to log.txt in the application-data directory; a failed write is dropped.
// A file that reached MaxFileBytes becomes log.txt.1 (replacing the one before), so the log
// keeps at most two files.
class Logger : public BaseStream
{
public:
    static constexpr qint64 MaxFileBytes = 5 * 1024 * 1024;

    explicit Logger(std::source_location location = std::source_location::current());
    ~Logger() override;

private:
    QString m_filePath;
};

// Writes its line to the debug output.
class Debugger : public BaseStream
{
public:
    explicit Debugger(std::source_location location = std::source_location::current());
    ~Debugger() override;
};

// Writes its line to the debug output as a warning.
class Warner : public BaseStream
{
public:
    explicit Warner(std::source_location location = std::source_location::current());
    ~Warner() override;
};

// Writes its line to the debug output as a critical message.
class Critic : public BaseStream
{
public:
    explicit Critic(std::source_location location = std::source_location::current());
    ~Critic() override;
};

// The longest log line kept whole. A longer one keeps its start and says how much was cut, so no
// text of the backend (an address, an image id, an answer) reaches the log whole.
inline constexpr qsizetype LongestLogLine = 1024;

[[nodiscard]] QString shortenedLogLine(const QString &line);

// Puts shortenedLogLine before the message handler installed until now, so every message of the
// program and of Qt (QML warnings that quote an image's address, say) is shortened.
void installLogLineLimit();

// A URL as it may appear in a log: display form, with the values of secret query items masked.
[[nodiscard]] QString redactedUrl(const QUrl &url);
