/*
 * Plays the version gate from values a test sets: no versions are compared, and
 * checkMinimumSupportedVersion has no outcome, so calling it leaves checked and updateRequired to
 * the test. The constructor starts it with the gate open.
 */
#pragma once

#include "fakeObject.h"

// Stands in for VersionChecker ("versionChecker"). canUseApp is a value of its own here: a test
// sets it with the flags it follows from.
class FakeVersionChecker : public FakeObject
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
    explicit FakeVersionChecker(QObject *parent = nullptr);

    // currentVersion is declared CONSTANT, so bindings do not follow a later change; the other
    // properties each have their own signal.
    FAKE_READ(bool, isChecking)
    FAKE_READ(bool, checked)
    FAKE_READ(bool, updateRequired)
    FAKE_READ(bool, canUseApp)
    FAKE_READ(QString, currentVersion)
    FAKE_READ(QString, minimumVersion)
    FAKE_READ(QString, updateUrl)
    FAKE_READ(QString, errorMessage)

public slots:
    void checkMinimumSupportedVersion() { invoke(__func__, {}); }
    // A const slot, so it goes through ask like the const lookups of the other fakes; the test
    // process keeps running.
    void exitApplication() const { ask(__func__, {}); }

signals:
    void isCheckingChanged();
    void checkedChanged();
    void updateRequiredChanged();
    void canUseAppChanged();
    void minimumVersionChanged();
    void updateUrlChanged();
    void errorMessageChanged();
};
