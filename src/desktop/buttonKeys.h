#pragma once

class QQmlEngine;

// Return and keypad Enter press a focused button of the interface as Space does, as the desktop's
// own buttons answer; Qt Quick's buttons answer Space only. One rule for every button the engine
// shows, pop-ups included, ahead of any handler of the key around the button.
namespace ButtonKeys {

// Holds for as long as the engine lives; once per engine.
void install(QQmlEngine *engine);

} // namespace ButtonKeys
