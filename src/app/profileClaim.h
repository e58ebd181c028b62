#pragma once

#include <QString>

// One program per profile: an advisory lock on a file in the profile's own folder, beside its
// settings file, held for the program's life. Any two programs of one profile meet there, whatever
// runtime or temporary folder their environment gives them, and one of another profile never
// does. The holder records in the file where it listens, so that a later start can hand "show"
// over to it. The file is made readable by its owner only, so no one else can hold the lock, and
// it is never removed: a program that opened it before a removal would lock a file no later start
// finds.
class ProfileClaim
{
public:
    enum class State {
        Held,
        HeldByAnother,
        CannotBeMade, // failure() says why
    };

    // The claim of the profile whose settings file is settingsFile; nothing is touched yet.
    explicit ProfileClaim(const QString &settingsFile);
    // Lets the claim go.
    ~ProfileClaim();
    ProfileClaim(const ProfileClaim &) = delete;
    ProfileClaim &operator=(const ProfileClaim &) = delete;

    // Takes the claim unless another program holds it, without waiting; once held, it stays.
    State take();
    [[nodiscard]] bool isHeld() const { return m_held; }
    // Why the claim could not be made: the file and the system's words.
    [[nodiscard]] QString failure() const { return m_failure; }
    [[nodiscard]] QString filePath() const { return m_path; }

    // While held: records where this program listens; false when the file does not take it.
    bool recordAddress(const QString &address);
    // While another program holds the claim: where it listens, as it recorded; empty while it has
    // recorded none, or anything that is not an address of letters, digits, '-', '.' and '_'.
    [[nodiscard]] QString recordedAddress() const;

private:
    bool open();

    QString m_path;
    int m_descriptor = -1;
    bool m_held = false;
    QString m_failure;
};
