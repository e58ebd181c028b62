/*
 * Plays the handler that offers QML just a list of subscription names, which a test sets; it has
 * no calls to answer.
 */
#pragma once

#include "fakeObject.h"

// Stands in for SubscriptionHandler ("subscription").
class FakeSubscriptionHandler : public FakeObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList subscriptionNames READ subscriptionNames NOTIFY subscriptionNamesChanged)

public:
    using FakeObject::FakeObject;

    FAKE_READ(QStringList, subscriptionNames)

signals:
    void subscriptionNamesChanged();
};
