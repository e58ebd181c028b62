#include "sessionStamp.h"

#include <QObject>

namespace {

// Every object of the program lives on the GUI thread, so a plain counter serves.
quint64 generation = 0;

class SignInChanges : public QObject
{
    Q_OBJECT

signals:
    void changed(SessionStamp::Change change);
};

SignInChanges &signInChanges()
{
    static SignInChanges changes;
    return changes;
}

} // namespace

quint64 SessionStamp::currentGeneration()
{
    return generation;
}

void SessionStamp::advance(Change change)
{
    ++generation;
    emit signInChanges().changed(change);
}

QMetaObject::Connection SessionStamp::follow(const QObject *context,
                                             std::function<void(Change)> followed)
{
    return QObject::connect(&signInChanges(), &SignInChanges::changed, context, std::move(followed),
                            Qt::DirectConnection);
}

#include "sessionStamp.moc"
