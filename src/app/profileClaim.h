#pragma once

#include <QList>
#include <QString>

#include <array>

// One program per profile: an advisory lock on a file in the profile's own folder, beside its
// settings file, held for the program's life. Any two programs of one profile meet there, whatever
// runtime or temporary folder their environment gives them, and one of another profile never
// does. Where that folder cannot take the file (read-only), the lock is held on a file in the
// user's runtime folder named after the profile's resolved path; every start that has a runtime
// folder takes that one too, so a start that could create the file beside the settings still
// meets one that could not. The holder records in the files where it listens, so that a later
// start can hand "show" over to it. The files are made readable by their owner only before they
// are locked, so no one else can hold the lock, and they are never removed: a program that opened
// one before a removal would lock a file no later start finds.
class ProfileClaim
{
public:
    enum class State {
        Held,
        HeldByAnother,
        CannotBeMade, // fault() and failure() say why
    };
    // What stands at the claim's name instead of a file the lock can keep others out with.
    enum class Fault {
        None,
        Pipe,
        Link,
        Folder,
        NotAFile,
        SecondName, // another hard link to the same file
        AnotherUsers,
        Unreadable,
        Nowhere, // the settings folder cannot take it and there is no runtime folder
        System, // failure() has the system's words
    };

    // The claim of the profile whose settings file is settingsFile, also held in runtimeFolder
    // where that is not empty; nothing is touched yet.
    explicit ProfileClaim(const QString &settingsFile, const QString &runtimeFolder);
    // The same, with the user's runtime folder.
    explicit ProfileClaim(const QString &settingsFile);
    // Lets the claim go.
    ~ProfileClaim();
    ProfileClaim(const ProfileClaim &) = delete;
    ProfileClaim &operator=(const ProfileClaim &) = delete;

    // Takes the claim unless another program holds it, without waiting; once held, it stays.
    State take();
    [[nodiscard]] bool isHeld() const { return m_held; }
    [[nodiscard]] Fault fault() const { return m_fault; }
    // Why the claim could not be made: the file and the system's words.
    [[nodiscard]] QString failure() const { return m_failure; }
    // The claim's file beside the settings.
    [[nodiscard]] QString filePath() const { return m_files[0].path; }
    // The claim's file in the runtime folder; empty without one.
    [[nodiscard]] QString runtimeFilePath() const { return m_files[1].path; }

    // While held: records where this program listens; false when no file takes it.
    bool recordAddress(const QString &address);
    // While another program holds the claim: where it listens, as it recorded; empty while it has
    // recorded none, or anything that is not an address of letters, digits, '-', '.' and '_'.
    [[nodiscard]] QString recordedAddress() const;

    // While held: the locked files, to hand to the program that replaces this one. The lock
    // belongs to the open files, so it stays while either program keeps them.
    [[nodiscard]] QList<int> descriptors() const;
    // Takes over the locked files the replaced program handed on (the descriptors become this
    // claim's): each must be the file at one of the claim's names. False, with nothing taken and
    // the descriptors closed, when none is.
    bool adopt(const QList<int> &handedOn);

    // While held: where a file at the claim's name is no longer the one locked (a sync or restore
    // tool removed it or renamed another over it), the file there is made this claim's again and
    // the lock moved to it. False when another program holds the file now at the name.
    bool keepFindable();

private:
    struct File
    {
        QString path;
        int descriptor = -1;
    };

    State lockAll();
    bool open(File &file);
    void setFault(Fault fault, const QString &failure);

    std::array<File, 2> m_files; // beside the settings, in the runtime folder
    const File *m_heldElsewhere = nullptr; // the file another holder recorded its address in
    bool m_held = false;
    Fault m_fault = Fault::None;
    QString m_failure;
    QString m_address;
};
