# Each dependency says which Debian package provides it, so a missing one fails here with a sentence.

# A macro, not a function: find_package must leave Qt's variables (QT_DEFAULT_MAJOR_VERSION and the
# macro base directories) in the caller's scope, or qt_add_resources silently does nothing.
macro(brelvix_require_qt_components)
    foreach(component ${ARGN})
        find_package(Qt6 6.4 QUIET COMPONENTS ${component})
        if(NOT Qt6${component}_FOUND)
            message(FATAL_ERROR "Qt6 ${component} was not found: run tools/install-deps.sh "
                                "(Debian packages qt6-base-dev, qt6-declarative-dev, qt6-svg-dev).")
        endif()
    endforeach()
endmacro()

# Core, Network, Sql: the backend. DBus: the DNS resolver flush, whether the session has a keyring. Gui, Widgets: images, fonts, tray.
# Svg: the tinted icons.
brelvix_require_qt_components(Core Gui Network Sql DBus Widgets Svg Qml Quick Test)
qt_standard_project_setup()
