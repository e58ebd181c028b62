#pragma once

class VersionChecker;
class service;

// For an instance restarted with "--tun-enabled": as soon as the version gate first allows use,
// TUN mode is turned on and the connection the user asked for before the restart is resumed.
// It acts once; notifications while use is not allowed leave it waiting.
void installTunResumeHook(VersionChecker *gate, service *connection);
