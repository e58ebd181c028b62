#include "fakeVersionChecker.h"

#include "buildConfig.h"

FakeVersionChecker::FakeVersionChecker(QObject *parent) : FakeObject(parent)
{
    // Checked and usable, so a screen behind the version gate shows without further set-up.
    setInitialValues({{QStringLiteral("checked"), true},
                      {QStringLiteral("canUseApp"), true},
                      {QStringLiteral("currentVersion"), QString::fromUtf8(BuildConfig::Version)}});
}
