#include "fakeAnnouncementHandler.h"

FakeAnnouncementHandler::FakeAnnouncementHandler(QObject *parent) : FakeObject(parent)
{
    const Outcome fetch{{}, QStringLiteral("operationFailed"), {}, {}};
    setOutcomes({
        {QStringLiteral("fetchPopupAnnouncements"), fetch},
        {QStringLiteral("fetchPageAnnouncements"), fetch},
        {QStringLiteral("ensurePageAnnouncements"), fetch},
    });
}
