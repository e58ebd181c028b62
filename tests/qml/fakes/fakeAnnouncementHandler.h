/*
 * Offers QML an announcement interface that does no fetching itself. Fetch slots hand their own
 * name and arguments to invoke, while the two getters go through ask. Outcomes are registered
 * under the same names in the constructor, so a slot and its key there must be spelled alike.
 */
#pragma once

#include "fakeObject.h"

// Stands in for AnnouncementHandler ("announcement").
class FakeAnnouncementHandler : public FakeObject
{
    Q_OBJECT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(
        int popupAnnouncementCount READ popupAnnouncementCount NOTIFY popupAnnouncementsChanged)
    Q_PROPERTY(int pageAnnouncementCount READ pageAnnouncementCount NOTIFY pageAnnouncementsChanged)
    Q_PROPERTY(bool hasFetchedPageAnnouncements READ hasFetchedPageAnnouncements NOTIFY
                   pageAnnouncementsChanged)
    Q_PROPERTY(QString pageAnnouncementsFailure READ pageAnnouncementsFailure NOTIFY
                   pageAnnouncementsFailureChanged)

public:
    explicit FakeAnnouncementHandler(QObject *parent = nullptr);

    FAKE_READ(bool, isLoading)
    FAKE_READ(int, popupAnnouncementCount)
    FAKE_READ(int, pageAnnouncementCount)
    FAKE_READ(bool, hasFetchedPageAnnouncements)
    FAKE_READ(QString, pageAnnouncementsFailure)

public slots:
    // The defaults are filled in before the call is passed on: fetchPopupAnnouncements() reaches
    // invoke as {1, 10}, and the page fetches as {1, 50}.
    bool fetchPopupAnnouncements(int page = 1, int size = 10)
    {
        return invoke<bool>(__func__, {page, size});
    }
    bool fetchPageAnnouncements(int page = 1, int size = 50)
    {
        return invoke<bool>(__func__, {page, size});
    }
    bool ensurePageAnnouncements(int page = 1, int size = 50)
    {
        return invoke<bool>(__func__, {page, size});
    }
    void fetchPageAnnouncementsAsync(int page = 1, int size = 50)
    {
        invoke(__func__, {page, size});
    }
    void ensurePageAnnouncementsAsync(int page = 1, int size = 50)
    {
        invoke(__func__, {page, size});
    }
    // A const getter, so it can't go through the same path as the fetches; its name has no entry
    // in the constructor's table.
    [[nodiscard]] QVariantMap getPopupAnnouncement(int index) const
    {
        return ask<QVariantMap>(__func__, {index});
    }
    [[nodiscard]] QVariantMap getPageAnnouncement(int index) const
    {
        return ask<QVariantMap>(__func__, {index});
    }

signals:
    void isLoadingChanged();
    void popupAnnouncementsChanged();
    // Notifies for both the page count and hasFetchedPageAnnouncements, so bindings to either are
    // evaluated again together.
    void pageAnnouncementsChanged();
    void pageAnnouncementsFailureChanged();
    void operationFailed(const QString &error);
};
