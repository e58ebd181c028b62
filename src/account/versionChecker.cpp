/*
 * Asks a version document for the lowest supported version and decides whether the running program
 * must be updated. checkMinimumSupportedVersion() resets the last result and sends one request;
 * its answer ends either in applyVersionResponse() or, for any failure, in finishWithError(),
 * which also demands an update. Both publish the result through setters that signal only real
 * changes, and both lower the checking flag last. Versions are compared number by number, not as
 * text.
 */
#include "versionChecker.h"

#include "apiEndpoints.h"
#include "buildConfig.h"
#include "externalUrl.h"
#include "network/networkHandler.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QUrl>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

// The default in milliseconds; setRequestTimeout() replaces it for requests sent afterwards.
constexpr int VersionRequestTimeoutMs = 15000;

} // namespace

VersionChecker::VersionChecker(QObject *parent)
    : QObject(parent)
    , m_requestTimeoutMs(VersionRequestTimeoutMs)
{ }

VersionChecker::~VersionChecker() = default;

VersionChecker *VersionChecker::getInstance()
{
    // Built on the first call and destroyed at program exit, so callers must not delete the
    // returned pointer.
    static VersionChecker instance;
    return &instance;
}

QString VersionChecker::currentVersion() const
{
    return QString::fromUtf8(BuildConfig::Version);
}

// Runs a change to one of the flags and compares canUseApp() before and after it, so
// canUseAppChanged follows only when the combined answer flipped. apply must store the flag, emit
// its own signal and return true, or return false when nothing changed. A new flag that
// canUseApp() depends on should be set through here too, or its listeners would miss the change.
template<typename Apply>
void VersionChecker::changeFlag(Apply apply)
{
    const bool couldUse = canUseApp();
    if (!apply())
        return;
    if (canUseApp() != couldUse)
        emit canUseAppChanged();
}

void VersionChecker::setChecking(bool checking)
{
    changeFlag([&] {
        if (m_isChecking == checking)
            return false;
        m_isChecking = checking;
        emit isCheckingChanged();
        return true;
    });
}

void VersionChecker::setChecked(bool checkedNow)
{
    changeFlag([&] {
        if (m_checked == checkedNow)
            return false;
        m_checked = checkedNow;
        emit checkedChanged();
        return true;
    });
}

void VersionChecker::setUpdateRequired(bool required)
{
    changeFlag([&] {
        if (m_updateRequired == required)
            return false;
        m_updateRequired = required;
        emit updateRequiredChanged();
        return true;
    });
}

void VersionChecker::setMinimumVersion(const QString &version)
{
    if (m_minimumVersion == version)
        return;
    m_minimumVersion = version;
    emit minimumVersionChanged();
}

void VersionChecker::setUpdateUrl(const QString &url)
{
    if (m_updateUrl == url)
        return;
    m_updateUrl = url;
    emit updateUrlChanged();
}

void VersionChecker::setErrorMessage(const QString &message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = message;
    emit errorMessageChanged();
}

void VersionChecker::setRequestTimeout(int milliseconds)
{
    m_requestTimeoutMs = milliseconds;
}

void VersionChecker::checkMinimumSupportedVersion()
{
    // One check at a time: a call during a running check is ignored, and the running one delivers
    // the result.
    if (m_isChecking)
        return;
    // The old result is wiped before the request goes out, so a repeated check never shows the
    // previous minimum, link or error while it waits.
    setChecked(false);
    setUpdateRequired(false);
    setMinimumVersion(QString());
    setUpdateUrl(QString());
    setErrorMessage(QString());
    setChecking(true);

    NetworkHandler::getDirectInstance()
        ->request()
        .url(QUrl(ApiEndpoints::versionDocumentUrl()))
        .header("Accept", "application/json")
        .timeout(m_requestTimeoutMs)
        .getRawAsync(
            this,
            [this](const QByteArray &body) {
                QJsonParseError parseError;
                const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
                // Valid JSON is not enough: an array such as [] parses without error but has no
                // fields to read.
                if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
                    finishWithError(u"Invalid version response"_s);
                    return;
                }
                applyVersionResponse(document.object());
            },
            [this](const NetworkError &error) { finishWithError(error.userMessage()); });
}

void VersionChecker::applyVersionResponse(const QJsonObject &response)
{
    // A missing field or one that is not a string reads as empty, and so ends as an error just
    // below.
    const QString minimum = response.value("min_version"_L1).toString().trimmed();
    if (minimum.isEmpty()) {
        finishWithError(u"Version response is missing min_version"_s);
        return;
    }
    // The numbers are not used here; parsing only proves the minimum readable. Without this check
    // compareVersions() would return 0 for an unreadable minimum and no update would be required.
    QList<int> parts;
    if (!parseVersion(minimum, parts)) {
        finishWithError(u"Version response has an invalid min_version"_s);
        return;
    }
    const QString url = response.value("update_url"_L1).toString().trimmed();
    // The update URL is opened outside the program and serves as the official site.
    if (!ExternalUrl::isWebAddress(url)) {
        finishWithError(u"Version response has an invalid update_url"_s);
        return;
    }
    // Nothing is published until every field has passed. The verdict is set before the checked
    // flag, so a listener to checkedChanged already reads the final minimum, link and verdict.
    setMinimumVersion(minimum);
    setUpdateUrl(url);
    // An equal version is enough: running 1.9.0 against a minimum of 1.10 gives -1 and requires
    // the update, while 1.10.0 gives 0 and does not.
    setUpdateRequired(compareVersions(currentVersion(), minimum) < 0);
    setChecked(true);
    setChecking(false);
}

// A check that fails counts as an update being required, with no minimum and no link to show. The
// message is set first, so it is in place when the flags signal.
void VersionChecker::finishWithError(const QString &message)
{
    setErrorMessage(message);
    setMinimumVersion(QString());
    setUpdateUrl(QString());
    setUpdateRequired(true);
    setChecked(true);
    setChecking(false);
}

void VersionChecker::exitApplication() const
{
    // Asks the event loop to end; the call returns, and the code after it still runs.
    QCoreApplication::quit();
}

// Splits a version into its numbers, ignoring whatever follows the first plus or minus sign:
// "1.4.2-beta+7" gives 1, 4, 2. Returns false for empty text, an empty piece as in "1..2", a
// non-digit, or a number too large for int; parts may then hold the pieces read so far.
bool VersionChecker::parseVersion(const QString &text, QList<int> &parts)
{
    QString trimmed = text.trimmed();
    const auto suffix = std::find_if(trimmed.cbegin(), trimmed.cend(),
                                     [](QChar c) { return c == u'+' || c == u'-'; });
    // With no suffix found, the distance is the whole length and nothing is cut.
    trimmed.truncate(suffix - trimmed.cbegin());
    parts.clear();
    for (const QString &piece : trimmed.split(u'.')) {
        // toInt() alone would let through surrounding spaces, as in "1. 2", so the digits are
        // checked separately.
        const bool digitsOnly = !piece.isEmpty()
            && std::all_of(piece.cbegin(), piece.cend(),
                           [](QChar c) { return c >= u'0' && c <= u'9'; });
        bool fits = false;
        const int value = piece.toInt(&fits, 10);
        if (!digitsOnly || !fits)
            return false;
        parts.append(value);
    }
    return !parts.isEmpty();
}

// Returns -1, 0 or 1 as lhs is older than, equal to or newer than rhs. An unreadable rhs gives 0,
// even when lhs is unreadable too; an unreadable lhs alone counts as older.
int VersionChecker::compareVersions(const QString &lhs, const QString &rhs)
{
    QList<int> right;
    if (!parseVersion(rhs, right))
        return 0;
    QList<int> left;
    if (!parseVersion(lhs, left))
        return -1;
    const qsizetype length = std::max(left.size(), right.size());
    // Missing places count as zero, so 1.2 equals 1.2.0 and is older than 1.2.1.
    left.resize(length, 0);
    right.resize(length, 0);
    for (qsizetype i = 0; i < length; ++i) {
        if (left.at(i) != right.at(i))
            return left.at(i) < right.at(i) ? -1 : 1;
    }
    return 0;
}
