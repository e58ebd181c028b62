/*
 * Carries the state of the version check to the interface as properties, each with its own change
 * signal except the running version, which is constant. Three flags make up the state, and whether
 * the client may be used is derived from them rather than stored. A check starts at
 * checkMinimumSupportedVersion(); applyVersionResponse() takes a document's JSON object and
 * finishWithError() a message.
 */
#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

// The minimum-version gate: fetches the operator's version document and blocks use of the client
// while its version is below the document's minimum or the document cannot be read.
class VersionChecker : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isChecking READ isChecking NOTIFY isCheckingChanged)
    Q_PROPERTY(bool checked READ checked NOTIFY checkedChanged)
    Q_PROPERTY(bool updateRequired READ updateRequired NOTIFY updateRequiredChanged)
    Q_PROPERTY(bool canUseApp READ canUseApp NOTIFY canUseAppChanged)
    Q_PROPERTY(QString currentVersion READ currentVersion CONSTANT)
    Q_PROPERTY(QString minimumVersion READ minimumVersion NOTIFY minimumVersionChanged)
    Q_PROPERTY(QString updateUrl READ updateUrl NOTIFY updateUrlChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)

public:
    explicit VersionChecker(QObject *parent = nullptr);
    ~VersionChecker() override;

    static VersionChecker *getInstance();

    [[nodiscard]] bool isChecking() const { return m_isChecking; }
    [[nodiscard]] bool checked() const { return m_checked; }
    [[nodiscard]] bool updateRequired() const { return m_updateRequired; }
    // Derived on each call, so a change to any of the three flags can change it and has to be
    // followed by canUseAppChanged. With checked true and updateRequired false it still gives
    // false while a new check has isChecking true.
    [[nodiscard]] bool canUseApp() const { return m_checked && !m_isChecking && !m_updateRequired; }
    // Declared CONSTANT above, so a binding reads it once and would not notice a later change.
    [[nodiscard]] QString currentVersion() const;
    [[nodiscard]] QString minimumVersion() const { return m_minimumVersion; }
    [[nodiscard]] QString updateUrl() const { return m_updateUrl; }
    [[nodiscard]] QString errorMessage() const { return m_errorMessage; }

    void setChecking(bool checking);
    void setChecked(bool checked);
    void setUpdateRequired(bool required);
    void setMinimumVersion(const QString &version);
    void setUpdateUrl(const QString &url);
    void setErrorMessage(const QString &message);
    // The check's inactivity time-out; tests shorten it.
    void setRequestTimeout(int milliseconds);

    void finishWithError(const QString &message);
    void applyVersionResponse(const QJsonObject &response);

    // "1.3.3", "1.3.3-beta.2" and "1.3.3+45" all give [1, 3, 3]; false for anything unreadable.
    static bool parseVersion(const QString &text, QList<int> &parts);
    // -1, 0 or 1; an unreadable rhs compares equal, an unreadable lhs below.
    static int compareVersions(const QString &lhs, const QString &rhs);

public slots:
    void checkMinimumSupportedVersion();
    void exitApplication() const;

signals:
    void isCheckingChanged();
    void checkedChanged();
    void updateRequiredChanged();
    void canUseAppChanged();
    void minimumVersionChanged();
    void updateUrlChanged();
    void errorMessageChanged();

private:
    template<typename Apply>
    void changeFlag(Apply apply);

    // With these starting values canUseApp() is false, since nothing has been checked yet.
    bool m_isChecking = false;
    bool m_checked = false;
    bool m_updateRequired = false;
    QString m_minimumVersion;
    QString m_updateUrl;
    QString m_errorMessage;
    // Has no initial value here, unlike the flags, so the constructor has to set it before
    // anything reads it.
    int m_requestTimeoutMs;
};
