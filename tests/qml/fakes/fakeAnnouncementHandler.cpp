/*
 * Registers what each fetch ends in, keyed by method name: operationFailed as the failure signal
 * and no success signal, with the two Async names getting a copy flagged answersLater.
 */
#include "fakeAnnouncementHandler.h"

FakeAnnouncementHandler::FakeAnnouncementHandler(QObject *parent) : FakeObject(parent)
{
    const Outcome fetch{{}, QStringLiteral("operationFailed"), {}, {}};
    Outcome later = fetch;
    later.answersLater = true;
    setOutcomes({
        {QStringLiteral("fetchPopupAnnouncements"), fetch},
        {QStringLiteral("fetchPageAnnouncements"), fetch},
        {QStringLiteral("ensurePageAnnouncements"), fetch},
        {QStringLiteral("fetchPageAnnouncementsAsync"), later},
        {QStringLiteral("ensurePageAnnouncementsAsync"), later},
    });
}
