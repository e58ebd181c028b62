/*
 * Turns the font files in the program's resources into one ordered list of families and makes that
 * the application font. registerBundledFonts() collects the family names file by file, and
 * familyStack() only orders them, touching no font itself. The application object has to exist
 * first.
 */
#include "bundledFonts.h"

#include "log.h"

#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>

namespace BundledFonts {

QStringList familyStack(const QStringList &families)
{
    QStringList stack;
    // Each call is one pass over the families, and the first pass to take a name fixes its place:
    // Inter, Foo, Noto Sans SC becomes Noto Sans SC, Inter, Foo.
    const auto take = [&](auto matches) {
        for (const QString &family : families) {
            if (matches(family) && !stack.contains(family))
                stack.append(family);
        }
    };
    take([](const QString &f) {
        return f.contains(QLatin1StringView("Noto Sans SC"), Qt::CaseInsensitive);
    });
    take([](const QString &f) {
        return f.contains(QLatin1StringView("Inter"), Qt::CaseInsensitive);
    });
    take([](const QString &) { return true; });
    return stack;
}

QStringList registerBundledFonts()
{
    const QDir fonts(QStringLiteral(":/fonts"));
    if (!fonts.exists())
        return {};
    QStringList families;
    const QStringList files = fonts.entryList({QStringLiteral("*.ttf"), QStringLiteral("*.otf")},
                                              QDir::Files, QDir::Name);
    for (const QString &file : files) {
        const int id = QFontDatabase::addApplicationFont(fonts.absoluteFilePath(file));
        // A file that fails costs only its own families; the loop goes on with the rest.
        if (id < 0) {
            Warner() << "Failed to register bundled font " << file;
            continue;
        }
        // One file can hold several families, and several files, such as weights, can share one.
        for (const QString &family : QFontDatabase::applicationFontFamilies(id)) {
            if (!families.contains(family))
                families.append(family);
        }
    }
    if (families.isEmpty())
        return {};
    const QStringList stack = familyStack(families);
    QFont font;
    font.setFamilies(stack);
    QGuiApplication::setFont(font);
    Debugger() << "Bundled font stack: " << stack.join(QStringLiteral(", "));
    return stack;
}

} // namespace BundledFonts
