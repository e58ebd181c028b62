/*
 * Connects itself to the signals a target's class adds to QObject's and notes each emission, in
 * order, as the signal's name or as "name:text". Two slots serve all signals, so each entry's name
 * comes from asking Qt which signal is being delivered.
 */
#include "signalRecorder.h"

#include <QMetaMethod>

SignalRecorder::SignalRecorder(QObject *target)
{
    const QMetaObject *meta = target->metaObject();
    const int recordIndex = metaObject()->indexOfSlot("record()");
    const int recordTextIndex = metaObject()->indexOfSlot("recordText(QString)");
    // Starting past QObject's own methods leaves out destroyed and objectNameChanged.
    for (int i = QObject::staticMetaObject.methodCount(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() != QMetaMethod::Signal)
            continue;
        // A text alone, or followed by the number of the request it answers or by the record of a
        // failure (left out: a test reads the record itself).
        const bool carriesText = method.parameterCount() >= 1
            && method.parameterMetaType(0) == QMetaType::fromType<QString>()
            && (method.parameterCount() == 1
                || (method.parameterCount() == 2
                    && ((method.parameterMetaType(1) == QMetaType::fromType<int>()
                         && method.parameterNames().at(1) == "request")
                        || (method.parameterMetaType(1) == QMetaType::fromType<QVariantMap>()
                            && method.parameterNames().at(1) == "failure"))));
        // Connecting by index does not check the arguments, so recordText may only be chosen when
        // the first parameter is a QString.
        QMetaObject::connect(target, i, this, carriesText ? recordTextIndex : recordIndex);
    }
}

QString SignalRecorder::senderSignalName() const
{
    // Valid only while a slot runs for a signal; outside one sender() is null.
    return QString::fromLatin1(sender()->metaObject()->method(senderSignalIndex()).name());
}

void SignalRecorder::record()
{
    m_entries.append(senderSignalName());
}

void SignalRecorder::recordText(const QString &text)
{
    m_entries.append(senderSignalName() + QLatin1Char(':') + text);
}
