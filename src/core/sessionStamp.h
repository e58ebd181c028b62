#pragma once

#include <QMetaObject>
#include <QtGlobal>

#include <functional>

class QObject;

// The sign-in a request was sent under. Its answer, arriving after a sign-in change, belongs to
// another user (or to none) and is dropped by every client of the backend.
class SessionStamp
{
public:
    // What a sign-in change made of the session. A restore makes the stored sign-in current again:
    // the same account as before, which anything started from its stored data still belongs to.
    // A restore that could not reach the backend leaves this run signed out but keeps the stored
    // sign-in whole for the next start: its account and what was started from its stored data stay
    // too. Only a sign-out removes an account, or a sign-in of another account in place of one
    // kept for the next start, which removes the kept one as its sign-out would.
    enum class Change { SignedIn, Restored, SignedOut, KeptForNextStart, SignedInInPlaceOfAnother };

    // Whether the change removes the earlier account's data.
    [[nodiscard]] static constexpr bool removesAccount(Change change)
    {
        return change == Change::SignedOut || change == Change::SignedInInPlaceOfAnother;
    }

    SessionStamp() : m_generation(currentGeneration()) { }
    [[nodiscard]] bool isCurrent() const { return m_generation == currentGeneration(); }

    // Raised by the session at every sign-in change (sign-in, restore, sign-out, expiry); a
    // renewed token keeps it.
    [[nodiscard]] static quint64 currentGeneration();
    // Raises the stamp, then tells those who follow the sign-in, inside this call, so that
    // whatever belonged to the old sign-in has ended before anyone hears of the change.
    static void advance(Change change);
    // Calls followed at every later change while context lives.
    static QMetaObject::Connection follow(const QObject *context,
                                          std::function<void(Change)> followed);

private:
    quint64 m_generation;
};
