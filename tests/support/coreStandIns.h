#pragma once

#include "connectionFailure.h"

#include <QJsonObject>
#include <QString>

#include <functional>
#include <optional>

// The project's stand-ins for the sing-box core, built with the tests (tools/standin-core).
QString standInCorePath(); // libbrelvix-standin-core.so, to load in-process
QString standInSingBoxPath(); // the same core as a "sing-box run -c <config>" executable
QString testHostPath(); // brelvix-test-host, see testHost.cpp

class CoreLibrary;

// Starts core on the document at configPath and waits (at most half a minute: a sanitized child
// on a loaded machine takes seconds) for its answer: the failure's text, empty once the core
// started.
QString startAndWait(CoreLibrary &core, const QString &configPath);
// The same wait, for the failure itself; none once the core started.
std::optional<ConnectionFailure> startFailure(CoreLibrary &core, const QString &configPath);

// A loopback port that nothing listens on at the moment.
quint16 freeLoopbackPort();

// The pid the stand-in core last reported starting in, in the log BRELVIX_STANDIN_LOG names;
// 0 when it reported none.
qint64 lastStandInPid(const QString &logPath);
// True once the stand-in core in process pid has taken its document and opened its control API,
// by the same log: from then on nothing it does depends on the document's file.
bool standInRuns(const QString &logPath, qint64 pid);
// Gone, or a zombie nobody has reaped yet: either way it no longer runs.
bool processHasEnded(qint64 pid);

// Waits (at most timeoutMs) for condition without running this thread's event loop: a limit the
// program starts once it hears that its child runs starts after the condition, however long the
// child took to get there on a busy machine. False when the time ran out.
bool holdEventsUntil(const std::function<bool()> &condition, int timeoutMs = 20000);

// A document the stand-in core accepts: the nodes "node-a" and "node b" behind the selector
// "proxy", a direct outbound, a rule set written into dir, and the control API on
// 127.0.0.1:port with the secret.
QJsonObject standInDocument(const QString &dir, quint16 port, const QString &secret);
// Writes the document to dir/config.json and returns that path.
QString writeDocument(const QString &dir, const QJsonObject &document);
