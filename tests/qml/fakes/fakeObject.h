#pragma once

#include <QHash>
#include <QList>
#include <QMetaMethod>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <initializer_list>
#include <optional>

// A property getter that reads the fake's stored value of the same name.
#define FAKE_READ(Type, name)                                                                      \
    [[nodiscard]] Type name() const                                                                \
    {                                                                                              \
        return value<Type>(QStringLiteral(#name));                                                 \
    }

// The common part of the fakes of the context objects. A fake declares exactly the QML-visible
// members of the real class; everything declared here is the test-only API, which the contract
// test leaves out of its comparison and which no real class may use as a name.
//
// Properties are a bag of values: set() changes one and emits the real notify signal. Every slot
// and invokable records its call and returns the scripted result (by default true for bool and an
// empty value otherwise). A synchronous slot of the real class emits its result before it
// returns; its fake does the same from its outcome table: the success signals, or on failNext()
// the failure signal. A method that answers later (an Async form) records its call at once and
// applies its outcome, scripted at the call, from the event loop; when the real one returns a
// number, each call gets the next one, and a signal parameter named "request" carries it (also
// when a script's emit leaves it out). A name that is no member of the
// fake (a property to set, a method to script or count, a signal to emit) is a mistake of the test:
// it is refused with a warning, which fails the test.
class FakeObject : public QObject
{
    Q_OBJECT

public:
    explicit FakeObject(QObject *parent = nullptr);

    // Changes a property (any property, read-only or CONSTANT ones included) and emits its
    // notify signal when the value changed.
    Q_INVOKABLE void set(const QString &name, const QVariant &value);
    // Every call in order as {method, args}; only those of method when it is given.
    Q_INVOKABLE QVariantList calls(const QString &method = QString()) const;
    Q_INVOKABLE int callCount(const QString &method) const;
    // The arguments of the last call of method; an empty list when it was never called.
    Q_INVOKABLE QVariantList lastArgs(const QString &method) const;
    // The next call of method fails: it returns false (or an empty value) and emits the failure
    // signal of the real method with error as its text.
    Q_INVOKABLE void failNext(const QString &method, const QString &error = QString());
    // What every later call of method does, until reset(): an object with any of
    //   when:   [args...] the script applies only to calls whose first arguments equal these;
    //   result: the value returned;
    //   set:    {property: value} applied with set() before the signals;
    //   emit:   [signal, args...] or a list of those, emitted in order before returning;
    //   fail:   error text: fail as failNext() does.
    // The signals of the outcome table are not emitted when emit is given. A later script with
    // the same "when" replaces an earlier one; the last matching one applies.
    Q_INVOKABLE void script(const QString &method, const QVariantMap &outcome);
    // The same for the next matching call only; it applies before a standing script.
    Q_INVOKABLE void scriptNext(const QString &method, const QVariantMap &outcome);
    // Outcomes of calls that answer later and have not been applied yet.
    Q_INVOKABLE int pendingAnswers() const { return m_pendingAnswers; }
    // Back to the initial property values (notifying what changes), no calls, no scripts, no
    // pending answers.
    Q_INVOKABLE void reset();

    // What a real method does when it succeeds or fails, as far as its signals show it.
    struct Outcome
    {
        QStringList success; // signals emitted on success, in order
        QString failure; // signal emitted on failure; its "error" parameter gets the text
        QVariantMap set; // property values applied on success
        std::optional<QVariant> result; // the default result when it is not true or empty
        // The real method sends a request and returns: the outcome follows from the event loop.
        bool answersLater = false;
        // The property that holds the call's request number while its answer waits, 0 again
        // before the outcome's signals, as the real object publishes its request under way; a
        // call made while it holds another number leaves it alone.
        QString runningRequestProperty = {};
    };
    // Whether the class itself declares method as one QML calls: a slot, an invokable, or the
    // setter of a property QML writes (a write is recorded under the setter's name).
    [[nodiscard]] static bool declaresCall(const QMetaObject &meta, const QString &method);
    // The outcome table by method name; the contract test holds its names to the real class.
    [[nodiscard]] const QHash<QString, Outcome> &outcomes() const { return m_outcomes; }

signals:
    // After a call was recorded, before its outcome applies.
    void called(const QString &method, const QVariantList &args);

protected:
    // Declared by each fake's constructor: initial property values (others start empty).
    void setInitialValues(const QVariantMap &values);
    void setOutcomes(const QHash<QString, Outcome> &outcomes);

    // The stored value of a property.
    [[nodiscard]] QVariant value(const QString &name) const { return m_values.value(name); }
    template<typename T>
    [[nodiscard]] T value(const QString &name) const
    {
        return m_values.value(name).value<T>();
    }

    // Records a call of method and applies its outcome; returns the result.
    QVariant invoke(const char *method, std::initializer_list<QVariant> args);
    template<typename T>
    T invoke(const char *method, std::initializer_list<QVariant> args)
    {
        return invoke(method, args).value<T>();
    }
    // The same for a const method of the real class.
    QVariant ask(const char *method, std::initializer_list<QVariant> args) const
    {
        return const_cast<FakeObject *>(this)->invoke(method, args);
    }
    template<typename T>
    T ask(const char *method, std::initializer_list<QVariant> args) const
    {
        return const_cast<FakeObject *>(this)->invoke<T>(method, args);
    }
    // A property's WRITE function: recorded under its setter's name; the value is taken unless
    // the call is scripted to fail or to return false.
    void write(const char *setter, const QString &property, const QVariant &value);

private:
    int m_pendingAnswers = 0;
    int m_lastRequest = 0;
    // Raised by reset(): an answer still pending belongs to the test before it.
    quint64 m_resets = 0;

    // Plain values only: a script outlives the QML engine that wrote it.
    struct Script
    {
        QVariantList when;
        std::optional<QVariant> result;
        QVariantMap set;
        std::optional<QVariantList> emits;
        std::optional<QString> failure;

        [[nodiscard]] bool matches(const QVariantList &args) const;
    };
    struct Call
    {
        QString method;
        QVariantList args;
    };

    // The script of outcome; nullopt (with a warning) when it names what the fake lacks.
    std::optional<Script> scriptFrom(const QString &method, const QVariantMap &outcome) const;
    // Whether method is one the fake records: a slot, an invokable or a property's setter; a
    // warning when it is not.
    [[nodiscard]] bool knowsCall(const QString &method) const;
    [[nodiscard]] bool knowsSignal(const QString &signal) const;
    [[nodiscard]] bool hasProperty(const QString &name) const;
    std::optional<Script> scriptFor(const QString &method, const QVariantList &args);
    void record(const QString &method, const QVariantList &args);
    // Applies the scripted or default outcome; returns the result.
    // request: the number of a call that answers later, else 0.
    QVariant applyOutcome(const QString &method, const QVariantList &args,
                          const std::optional<Script> &script, int request = 0);
    [[nodiscard]] QVariant defaultResult(const QString &method, bool failed) const;
    // A parameter named "request" that args leave out gets request.
    void emitSignal(const QString &signal, QVariantList args, int request = 0);
    // failure holds the error text of a failed call, none for a successful one.
    void emitForCall(const QString &signal, const QString &method, const QVariantList &callArgs,
                     const std::optional<QString> &failure, int request = 0);
    [[nodiscard]] QMetaMethod ownMethod(const QString &name) const;

    QVariantMap m_initialValues;
    QVariantMap m_values;
    QHash<QString, Outcome> m_outcomes;
    QList<Call> m_calls;
    QHash<QString, QList<Script>> m_standingScripts;
    QHash<QString, QList<Script>> m_queuedScripts;
};
