#pragma once

class QGuiApplication;

// Until a window has drawn its first frame the X server shows what its native background says,
// and Qt leaves that empty: black, for a third of a second with a software OpenGL driver. Each Qt
// Quick window gets its own colour as its native background before it is first shown (and again
// when the colour changes), so the first picture on the screen is already the window's colour.
// Nothing happens on other platforms.
namespace FirstFrameBackground {

void install(QGuiApplication &app);

} // namespace FirstFrameBackground
