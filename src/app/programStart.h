#pragma once

class QIcon;
class QLocalServer;
class QQmlApplicationEngine;
class TrayHandler;
class service;

// The program's start between its process set-up and its event loop. main() and the end-to-end
// tests' driver both run it, so the tests start the interface the way the program does.
namespace ProgramStart {

// Before anything reads or writes the settings: removes the copies of them that a cut write
// left, while no write of this start can stand for that write's record (and, where the program
// holds its profile's claim, whatever lies at the name of their lock); then sets aside a
// settings file that cannot be read as one, so the start goes on with a fresh one (told to the
// user through settingsWrites), and signs its account out.
void prepareSettings(bool holdsInstanceClaim);

// prepareSettings, then registers the bundled fonts and sets the window icon, which the tray
// shows too.
QIcon prepareApplication(bool holdsInstanceClaim);

// Before anything stored is used: the removals an earlier run could not write (a sign-out on a
// full disk) are written now, or stay owed so nothing under them is used; a sign-out among them
// takes the rest of its account with it (its secrets in the keyring, its node documents and the
// settings that carry its subscription URLs), as it would have then. Opens the database. A reset
// of the settings whose notice an earlier run never closed is told again.
void writeOwedSignOut();

// The quit rule (with a tray, closing the window can leave the program running there), the
// hand-over (each later start that finds instanceServer listening shows the window again; none
// without a server), the engine's warnings and module path, the context objects, the
// registration methods' load, writeOwedSignOut, the stored subscriptions: everything Main.qml
// needs before it loads.
void wire(QQmlApplicationEngine &engine, service *connection, TrayHandler *trayHandler,
          QLocalServer *instanceServer);

} // namespace ProgramStart
