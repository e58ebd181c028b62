/*
 * Keeps a fake's property values, call log and scripts, and plays out what each recorded call is
 * told to do. A slot enters through invoke() and a property setter through write(); both record
 * the call first, then look for a matching script. applyOutcome() sets properties, emits signals
 * and yields the result, at once or from the event loop when the outcome table says the method
 * answers later. Names are checked against the fake's own meta-object, so a fake has to derive
 * directly from FakeObject: members of a class in between would count as inherited.
 */
#include "fakeObject.h"

#include <QDebug>
#include <QJSValue>
#include <QMetaProperty>
#include <QTimer>

#include <algorithm>
#include <array>

namespace {

// QML hands JavaScript objects to a QVariant parameter as a QJSValue; the fakes keep plain
// values, which outlive the engine.
QVariant plain(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<QJSValue>())
        return value.value<QJSValue>().toVariant();
    return value;
}

QVariantList plainList(const QVariant &value)
{
    // A string stays a single element, so "abc" becomes ["abc"]. An invalid value also gives a
    // list of one, holding that invalid value, which scriptFrom() has to allow for.
    const QVariant list = plain(value);
    return list.canConvert<QVariantList>() && list.metaType() != QMetaType::fromType<QString>()
        ? list.toList()
        : QVariantList{list};
}

// Enums are kept as their numbers, as QML hands them over.
QMetaType storedType(QMetaType type)
{
    return type.flags().testFlag(QMetaType::IsEnumeration) ? QMetaType::fromType<int>() : type;
}

QVariant emptyValue(QMetaType type)
{
    return QVariant(storedType(type));
}

// A value converted to type, or the type's empty value when it does not convert.
QVariant convertedTo(QVariant value, QMetaType type)
{
    value = plain(value);
    type = storedType(type);
    if (type == QMetaType::fromType<QVariant>())
        return value;
    // An absent value becomes the type's default, such as false, 0 or an empty string, without a
    // warning.
    if (!value.isValid())
        return QVariant(type);
    if (value.metaType() != type && !value.convert(type)) {
        qWarning().noquote() << "[Fake] cannot convert" << value << "to" << type.name();
        return QVariant(type);
    }
    return value;
}

} // namespace

FakeObject::FakeObject(QObject *parent) : QObject(parent)
{ }

// Has to run in the fake's own constructor or later: during the FakeObject constructor
// metaObject() is still that of FakeObject, and the fake's properties would be refused.
void FakeObject::setInitialValues(const QVariantMap &values)
{
    m_initialValues.clear();
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (!hasProperty(it.key()))
            continue;
        const int index = metaObject()->indexOfProperty(it.key().toUtf8().constData());
        m_initialValues.insert(it.key(),
                               convertedTo(*it, metaObject()->property(index).metaType()));
    }
    // Assigned directly rather than through set(), so no notify signal is emitted for the initial
    // values.
    m_values = m_initialValues;
}

void FakeObject::setOutcomes(const QHash<QString, Outcome> &outcomes)
{
    m_outcomes = outcomes;
}

// Writes to the value bag, not through the property system, which is why read-only properties can
// be changed as well.
void FakeObject::set(const QString &name, const QVariant &value)
{
    if (!hasProperty(name))
        return;
    const QMetaProperty property =
        metaObject()->property(metaObject()->indexOfProperty(name.toUtf8().constData()));
    const QVariant converted = convertedTo(value, property.metaType());
    // A property never stored compares as its type's empty value, so setting an unset bool to
    // false emits nothing.
    if (m_values.value(name, emptyValue(property.metaType())) == converted)
        return;
    // Stored before the signal, because a directly connected handler reads the property through
    // its getter and must find the new value.
    m_values.insert(name, converted);
    if (property.hasNotifySignal())
        property.notifySignal().invoke(this, Qt::DirectConnection);
}

bool FakeObject::declaresCall(const QMetaObject &meta, const QString &method)
{
    const QByteArray name = method.toUtf8();
    // Starting at the offset leaves out inherited methods, so the test API of FakeObject itself
    // does not count as a call.
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        if (meta.method(i).name() == name && meta.method(i).methodType() != QMetaMethod::Signal)
            return true;
    }
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
        QByteArray setter = QByteArray("set") + meta.property(i).name();
        // Index 3 is the first letter after "set": property "text" gives "setText".
        setter[3] = char(QChar::toUpper(uint(setter.at(3))));
        if (meta.property(i).isWritable() && setter == name)
            return true;
    }
    return false;
}

bool FakeObject::knowsCall(const QString &method) const
{
    if (declaresCall(*metaObject(), method))
        return true;
    qWarning().noquote() << "[Fake]" << metaObject()->className() << "has no method" << method;
    return false;
}

bool FakeObject::hasProperty(const QString &name) const
{
    const QMetaObject *meta = metaObject();
    // One comparison covers two cases: an unknown name gives -1, and an inherited property such as
    // objectName lies below the offset.
    if (meta->indexOfProperty(name.toUtf8().constData()) >= meta->propertyOffset())
        return true;
    qWarning().noquote() << "[Fake]" << meta->className() << "has no property" << name;
    return false;
}

bool FakeObject::knowsSignal(const QString &signal) const
{
    const QMetaMethod own = ownMethod(signal);
    if (own.isValid() && own.methodType() == QMetaMethod::Signal)
        return true;
    qWarning().noquote() << "[Fake]" << metaObject()->className() << "has no signal" << signal;
    return false;
}

QVariantList FakeObject::calls(const QString &method) const
{
    // An empty name asks for the whole log and so skips the check.
    if (!method.isEmpty() && !knowsCall(method))
        return {};
    QVariantList list;
    for (const Call &call : m_calls) {
        if (method.isEmpty() || call.method == method)
            list.append(QVariantMap{{QStringLiteral("method"), call.method},
                                    {QStringLiteral("args"), call.args}});
    }
    return list;
}

int FakeObject::callCount(const QString &method) const
{
    if (!knowsCall(method))
        return 0;
    return int(std::count_if(m_calls.cbegin(), m_calls.cend(),
                             [&method](const Call &call) { return call.method == method; }));
}

QVariantList FakeObject::lastArgs(const QString &method) const
{
    if (!knowsCall(method))
        return {};
    for (auto it = m_calls.crbegin(); it != m_calls.crend(); ++it) {
        if (it->method == method)
            return it->args;
    }
    return {};
}

void FakeObject::failNext(const QString &method, const QString &error)
{
    if (!knowsCall(method))
        return;
    Script script;
    script.failure = error;
    // Queued failures add up: two failNext() calls make the next two calls of the method fail, in
    // that order.
    m_queuedScripts[method].append(script);
}

void FakeObject::script(const QString &method, const QVariantMap &outcome)
{
    const std::optional<Script> script = scriptFrom(method, outcome);
    if (!script)
        return;
    QList<Script> &standing = m_standingScripts[method];
    // Removing and appending also moves a script that is given again to the end, where scriptFor()
    // looks first.
    standing.removeIf([&script](const Script &old) { return old.when == script->when; });
    standing.append(*script);
}

void FakeObject::scriptNext(const QString &method, const QVariantMap &outcome)
{
    if (const std::optional<Script> script = scriptFrom(method, outcome))
        m_queuedScripts[method].append(*script);
}

void FakeObject::reset()
{
    // Timers already started cannot be taken back; their callbacks compare this number with the
    // one they captured and do nothing when it differs. m_lastRequest is not reset, so request
    // numbers go on rising.
    ++m_resets;
    // Outdated callbacks return before they decrement the count, so it has to be cleared here.
    m_pendingAnswers = 0;
    m_calls.clear();
    m_standingScripts.clear();
    m_queuedScripts.clear();
    // The values are restored last, so a call made by a notify handler lands in the fresh log and
    // meets no old script.
    const QMetaObject *meta = metaObject();
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        const QString name = QString::fromUtf8(property.name());
        set(name, m_initialValues.value(name, emptyValue(property.metaType())));
    }
}

std::optional<FakeObject::Script> FakeObject::scriptFrom(const QString &method,
                                                         const QVariantMap &outcome) const
{
    if (!knowsCall(method))
        return std::nullopt;
    Script script;
    script.when = plainList(outcome.value(QStringLiteral("when")));
    // Without the key, plainList() has returned one invalid element, which would be compared with
    // the first argument; an empty list matches every call.
    if (!outcome.contains(QStringLiteral("when")))
        script.when.clear();
    if (outcome.contains(QStringLiteral("result")))
        script.result = plain(outcome.value(QStringLiteral("result")));
    script.set = plain(outcome.value(QStringLiteral("set"))).toMap();
    // The key's presence matters: an empty list means that no signal is emitted, while a missing
    // key leaves the outcome table's signals in place.
    if (outcome.contains(QStringLiteral("emit"))) {
        QVariantList emits = plainList(outcome.value(QStringLiteral("emit")));
        // One signal as [name, args...] or several as [[name, args...], ...].
        if (!emits.isEmpty() && emits.first().metaType() == QMetaType::fromType<QString>())
            emits = QVariantList{QVariant(emits)};
        script.emits = emits;
    }
    // Presence alone makes the call fail, even with an empty error text.
    if (outcome.contains(QStringLiteral("fail")))
        script.failure = outcome.value(QStringLiteral("fail")).toString();

    bool known = true;
    // The check stands left of && so that each wrong name gets its own warning, not just the
    // first.
    for (auto it = script.set.cbegin(); it != script.set.cend(); ++it)
        known = hasProperty(it.key()) && known;
    for (const QVariant &entry : script.emits.value_or(QVariantList()))
        known = knowsSignal(plainList(entry).value(0).toString()) && known;
    if (!known)
        return std::nullopt;
    return script;
}

bool FakeObject::Script::matches(const QVariantList &args) const
{
    // Only the leading arguments are compared: ["a"] matches a call with ("a", 2), but ["a", 2]
    // does not match a call with ("a").
    if (when.size() > args.size())
        return false;
    for (qsizetype i = 0; i < when.size(); ++i) {
        // A number from QML is a double; the argument may be an int.
        if (when.at(i) != args.at(i) && when.at(i).toString() != args.at(i).toString())
            return false;
    }
    return true;
}

std::optional<FakeObject::Script> FakeObject::scriptFor(const QString &method,
                                                        const QVariantList &args)
{
    // The oldest matching script is taken and removed. Those whose "when" does not fit stay queued
    // for a later call.
    QList<Script> &queued = m_queuedScripts[method];
    for (qsizetype i = 0; i < queued.size(); ++i) {
        if (queued.at(i).matches(args))
            return queued.takeAt(i);
    }
    const QList<Script> &standing = m_standingScripts.value(method);
    // Newest first: a script without "when" that was added after one for ["a"] hides the narrower
    // one.
    for (auto it = standing.crbegin(); it != standing.crend(); ++it) {
        if (it->matches(args))
            return *it;
    }
    return std::nullopt;
}

void FakeObject::record(const QString &method, const QVariantList &args)
{
    m_calls.append({method, args});
    emit called(method, args);
}

QVariant FakeObject::invoke(const char *method, std::initializer_list<QVariant> args)
{
    const QString name = QString::fromUtf8(method);
    const QVariantList list(args);
    // Recorded before the script is looked up, so a handler of called() can still script this very
    // call.
    record(name, list);
    const std::optional<Script> script = scriptFor(name, list);
    // Only the outcome waits. The script has been chosen, and taken from the queue, at the time of
    // the call, so one added afterwards does not affect this answer.
    if (m_outcomes.value(name).answersLater) {
        // A real method that returns a number numbers its request; the outcome carries it.
        const int request =
            ownMethod(name).returnMetaType() == QMetaType::fromType<int>() ? ++m_lastRequest : 0;
        // For example, call 1 puts 1 into the property. Call 2, made before the answer, finds 1
        // and leaves it. The first answer sets it back to 0, and the second finds 0 instead of 2
        // and changes nothing.
        const QString running = m_outcomes.value(name).runningRequestProperty;
        // Another call's number held already: this one takes none (the real object refuses it).
        if (!running.isEmpty() && value<int>(running) == 0)
            set(running, request);
        ++m_pendingAnswers;
        // With this as the context object, the callback is dropped when the fake is destroyed
        // first.
        QTimer::singleShot(0, this,
                           [this, name, list, script, request, running, resets = m_resets] {
                               if (resets != m_resets)
                                   return;
                               // Counted down before the outcome applies, so a handler of its
                               // signals no longer sees this answer as pending.
                               --m_pendingAnswers;
                               if (!running.isEmpty() && value<int>(running) == request)
                                   set(running, 0);
                               applyOutcome(name, list, script, request);
                           });
        // Numbers start at 1, which leaves 0 to mean "no number". A scripted result is not
        // returned on this path, since applyOutcome() runs only later.
        return request != 0 ? QVariant(request) : QVariant();
    }
    const QVariant result = applyOutcome(name, list, script);
    const QMetaMethod meta = ownMethod(name);
    // Brings a scripted value to the declared return type, for instance a double from QML to int.
    return meta.isValid() ? convertedTo(result, meta.returnMetaType()) : result;
}

void FakeObject::write(const char *setter, const QString &property, const QVariant &value)
{
    const QString name = QString::fromUtf8(setter);
    const QVariantList args{value};
    record(name, args);
    const std::optional<Script> script = scriptFor(name, args);
    // Either a failure or a result that is a bool and false refuses the write; a result of another
    // type does not.
    const bool refused = script
        && (script->failure
            || (script->result && script->result->metaType() == QMetaType::fromType<bool>()
                && !script->result->toBool()));
    if (refused) {
        // A scripted false refuses silently; only a scripted failure has an error text to signal.
        if (script->failure)
            emitForCall(m_outcomes.value(name).failure, name, args, *script->failure);
        return;
    }
    set(property, value);
    // These follow the notify signal and are emitted even when the value did not change.
    for (const QString &signal : m_outcomes.value(name).success)
        emitForCall(signal, name, args, std::nullopt);
}

QVariant FakeObject::applyOutcome(const QString &method, const QVariantList &args,
                                  const std::optional<Script> &script, int request)
{
    const Outcome outcome = m_outcomes.value(method);
    if (script && script->failure) {
        // What the script sets comes first, as the real objects publish a failure's state
        // before they tell it.
        for (auto it = script->set.cbegin(); it != script->set.cend(); ++it)
            set(it.key(), *it);
        emitForCall(outcome.failure, method, args, *script->failure, request);
        return script->result ? *script->result : defaultResult(method, true);
    }
    // A script's values replace those of the table as a whole; the two maps are not merged.
    const QVariantMap sets = script && !script->set.isEmpty() ? script->set : outcome.set;
    for (auto it = sets.cbegin(); it != sets.cend(); ++it)
        set(it.key(), *it);
    // Properties are already set at this point, so signal handlers see the new state.
    if (script && script->emits) {
        for (const QVariant &entry : *script->emits) {
            QVariantList signalAndArgs = plainList(entry);
            if (signalAndArgs.isEmpty())
                continue;
            const QString signal = signalAndArgs.takeFirst().toString();
            emitSignal(signal, signalAndArgs, request);
        }
    } else {
        for (const QString &signal : outcome.success)
            emitForCall(signal, method, args, std::nullopt, request);
    }
    return script && script->result ? *script->result : defaultResult(method, false);
}

QVariant FakeObject::defaultResult(const QString &method, bool failed) const
{
    const QMetaMethod meta = ownMethod(method);
    if (!meta.isValid())
        return {};
    // A bool has a default of its own: true on success unless the table names another, false on
    // failure.
    if (meta.returnMetaType() == QMetaType::fromType<bool>())
        return failed ? false : m_outcomes.value(method).result.value_or(true);
    if (failed)
        return emptyValue(meta.returnMetaType());
    return m_outcomes.value(method).result.value_or(emptyValue(meta.returnMetaType()));
}

void FakeObject::emitSignal(const QString &signal, QVariantList args, int request)
{
    if (!knowsSignal(signal))
        return;
    const QMetaMethod meta = ownMethod(signal);
    // -1 when the signal has no such parameter, and then the test below is false.
    const qsizetype requestIndex = meta.parameterNames().indexOf("request");
    // With "request" at index 2 and one argument given, the list grows to two, the gap being an
    // invalid value, and the number is appended as the third. A number the script gave itself is
    // kept.
    if (requestIndex >= args.size()) {
        args.resize(requestIndex);
        args.append(request);
    }
    // invoke() matches the arguments by the type names the signal was declared with.
    const QList<QByteArray> typeNames = meta.parameterTypes();
    QVariantList converted;
    // Missing arguments become empty values of their type, and surplus ones are dropped.
    for (int i = 0; i < meta.parameterCount(); ++i)
        converted.append(convertedTo(args.value(i), meta.parameterMetaType(i)));
    std::array<QGenericArgument, 10> arguments;
    // The generic arguments only point into converted, which therefore must stay alive and
    // unchanged until invoke() has returned.
    for (qsizetype i = 0; i < converted.size() && i < qsizetype(arguments.size()); ++i)
        arguments[size_t(i)] =
            QGenericArgument(typeNames.at(i).constData(), converted.at(i).constData());
    meta.invoke(this, Qt::DirectConnection, arguments[0], arguments[1], arguments[2], arguments[3],
                arguments[4], arguments[5], arguments[6], arguments[7], arguments[8], arguments[9]);
}

void FakeObject::emitForCall(const QString &signal, const QString &method,
                             const QVariantList &callArgs, const std::optional<QString> &failure,
                             int request)
{
    // A method without a failure signal in its table entry fails by its result alone.
    if (signal.isEmpty())
        return;
    // Each parameter takes the call's argument of the same name, "error" the error text and
    // "accepted" whether the call succeeded.
    const QMetaMethod meta = ownMethod(signal);
    // Invalid for a setter that is neither a slot nor invokable; the call then has no parameter
    // names to match.
    const QMetaMethod call = ownMethod(method);
    const QList<QByteArray> callNames =
        call.isValid() ? call.parameterNames() : QList<QByteArray>();
    QVariantList args;
    for (const QByteArray &parameter : meta.parameterNames()) {
        // Matching goes by spelling, not position: selectProxyAsync(tag) fills "tag" of
        // proxySelectionFinished. A parameter without a counterpart is left invalid and becomes
        // empty in emitSignal().
        const qsizetype index = callNames.indexOf(parameter);
        if (parameter == "error")
            args.append(failure.value_or(QString()));
        else if (parameter == "accepted")
            args.append(!failure.has_value());
        else if (parameter == "request")
            args.append(request);
        else
            args.append(index >= 0 ? callArgs.value(index) : QVariant());
    }
    emitSignal(signal, args, request);
}

QMetaMethod FakeObject::ownMethod(const QString &name) const
{
    // The overload with the most parameters: a default argument makes shorter clones.
    const QMetaObject *meta = metaObject();
    QMetaMethod found;
    // Signals are found here too, so callers that need one check the method type.
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.name() == name.toUtf8()
            && (!found.isValid() || method.parameterCount() > found.parameterCount()))
            found = method;
    }
    return found;
}
