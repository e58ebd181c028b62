/*
 * Finds what QML and JavaScript text asks of a context object by pattern search, without a full
 * parser, and holds it against that object's meta-object. Each text first has its comments,
 * strings and regular expressions blanked at equal length, so bracket counts are not misled by
 * them and offsets still give the right line. Member uses and signal handlers are then gathered as
 * QmlUse entries, unless the text defines the name itself. Checking is a separate step that looks
 * each entry up by name, kind and argument count and gives one message for each that fails.
 */
#include "qmlUses.h"

#include <QDirIterator>
#include <QFile>
#include <QMetaMethod>
#include <QMetaObject>
#include <QMetaProperty>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace {

// Whether a slash at offset begins a regular expression literal rather than a division: it
// follows an operator, an opening bracket or nothing.
bool beginsRegularExpression(const QString &code, qsizetype offset)
{
    for (qsizetype i = offset - 1; i >= 0; --i) {
        if (!code[i].isSpace())
            return u"=(,:[!&|?{};"_s.contains(code[i]);
    }
    return true;
}

// The index of the slash that ends the regular expression literal beginning at open.
qsizetype regularExpressionEnd(const QString &code, qsizetype open)
{
    // Inside a character class a slash is an ordinary character: the literal /[/]/ ends at its
    // third slash, not its second.
    bool inClass = false;
    // A line break ends the search too, so a slash wrongly taken for a literal blanks no more than
    // the rest of its line.
    for (qsizetype i = open + 1; i < code.size(); ++i) {
        const QChar c = code[i];
        if (c == u'\\')
            ++i;
        else if (c == u'[')
            inClass = true;
        else if (c == u']')
            inClass = false;
        else if ((c == u'/' && !inClass) || c == u'\n')
            return i;
    }
    return code.size();
}

// text with the insides of its comments, string literals and regular expressions blanked out,
// newlines kept, so that offsets and lines stay where they were.
QString withoutCommentsAndTexts(const QString &text)
{
    QString code = text;
    const qsizetype length = code.size();
    const auto blank = [&code](qsizetype from, qsizetype to) {
        for (qsizetype i = from; i < to; ++i) {
            if (code[i] != u'\n')
                code[i] = u' ';
        }
    };
    // One pass from left to right lets whichever opens first win: a quote inside a comment opens
    // no string, and "//" inside a string opens no comment.
    qsizetype i = 0;
    while (i < length) {
        const QChar c = code[i];
        if (c == u'/' && i + 1 < length && code[i + 1] == u'/') {
            qsizetype end = code.indexOf(u'\n', i);
            end = end < 0 ? length : end;
            blank(i, end);
            i = end;
        } else if (c == u'/' && i + 1 < length && code[i + 1] == u'*') {
            qsizetype end = code.indexOf("*/"_L1, i + 2);
            end = end < 0 ? length : end + 2;
            blank(i, end);
            i = end;
        } else if (c == u'/' && beginsRegularExpression(code, i)) {
            const qsizetype end = regularExpressionEnd(code, i);
            blank(i + 1, end);
            i = end + 1;
        } else if (c == u'"' || c == u'\'' || c == u'`') {
            // A backslash takes the next character with it, so an escaped quote does not end the
            // string. That step can carry end past the text, hence the qMin below. The quotes
            // themselves stay, which keeps a string argument countable.
            qsizetype end = i + 1;
            while (end < length && code[end] != c)
                end += code[end] == u'\\' ? 2 : 1;
            blank(i + 1, qMin(end, length));
            i = end + 1;
        } else {
            ++i;
        }
    }
    return code;
}

int lineAt(const QString &code, qsizetype offset)
{
    return int(QStringView(code).left(offset).count(u'\n')) + 1;
}

// The index of the bracket that closes the one at open, or the end of code.
qsizetype closing(const QString &code, qsizetype open)
{
    // The three kinds of bracket share one depth and are not matched against each other. Brackets
    // in texts would upset the count, so code must already be blanked.
    int depth = 0;
    for (qsizetype i = open; i < code.size(); ++i) {
        if (code[i] == u'(' || code[i] == u'[' || code[i] == u'{') {
            ++depth;
        } else if (code[i] == u')' || code[i] == u']' || code[i] == u'}') {
            if (--depth == 0)
                return i;
        }
    }
    return code.size();
}

// The arguments of the call whose opening parenthesis is at open.
int argumentCount(const QString &code, qsizetype open)
{
    const qsizetype close = closing(code, open);
    // Only commas at depth 0 separate arguments: "(a, [b, c])" has one such comma and gives 2.
    int depth = 0;
    int commas = 0;
    bool empty = true;
    for (qsizetype i = open + 1; i < close; ++i) {
        const QChar c = code[i];
        if (c == u'(' || c == u'[' || c == u'{')
            ++depth;
        else if (c == u')' || c == u']' || c == u'}')
            --depth;
        else if (c == u',' && depth == 0)
            ++commas;
        // Tells "()" from a call with one argument, as neither has a comma. The quotes left by the
        // blanking count here, so ("") is one argument.
        if (!c.isSpace())
            empty = false;
    }
    return empty ? 0 : commas + 1;
}

// Matches anywhere in the file rule out the whole file; scopes are not told apart. The patterns
// cover a property, an id, a variable, a parameter in a function's list and the single bare
// parameter of an arrow function.
bool givesTheNameAMeaningOfItsOwn(const QString &code, const QString &name)
{
    const QString n = QRegularExpression::escape(name);
    const QRegularExpression ownMeaning(
        uR"(\bproperty\s+[\w<>.]+\s+%1\b|\bid\s*:\s*%1\b|\b(var|let|const)\s+%1\b)"_s
        uR"(|\bfunction\b[^(]*\([^)]*\b%1\b[^)]*\)|(?<![\w.$])%1\s*=>)"_s.arg(n));
    return ownMeaning.match(code).hasMatch();
}

void addMemberUses(const QString &code, const QString &name, const QString &fileName,
                   QList<QmlUse> &uses)
{
    // The lookbehind refuses the name as the tail of a longer one or as a member of something
    // else, such as "other.name.x". The trailing white space is part of the match, so what follows
    // it decides the kind of use.
    const QRegularExpression member(
        uR"((?<![\w.$])%1\s*\.\s*([A-Za-z_]\w*)\s*)"_s.arg(QRegularExpression::escape(name)));
    for (const QRegularExpressionMatch &match : member.globalMatch(code)) {
        QmlUse use;
        use.member = match.captured(1);
        use.where = u"%1:%2"_s.arg(fileName).arg(lineAt(code, match.capturedStart()));
        const qsizetype after = match.capturedEnd();
        const QStringView rest = QStringView(code).mid(after);
        if (rest.startsWith(u'(')) {
            use.kind = QmlUse::Kind::Call;
            // Here after is the index of the opening parenthesis itself, as argumentCount expects.
            use.arguments = argumentCount(code, after);
        } else if (rest.startsWith(u'=') && !rest.startsWith(u"=="_s)
                   && !rest.startsWith(u"=>"_s)) {
            // The two exclusions keep comparisons ("==" and "===") and arrows from passing for
            // assignments; these stay a Read, the default kind.
            use.kind = QmlUse::Kind::Assign;
        }
        uses.append(use);
    }
}

void addHandlers(const QString &code, const QString &name, const QString &fileName,
                 QList<QmlUse> &uses)
{
    static const QRegularExpression connections(uR"(\bConnections\s*\{)"_s);
    static const QRegularExpression target(uR"(\btarget\s*:\s*([\w.]+))"_s);
    static const QRegularExpression handler(uR"(\bfunction\s+on([A-Z]\w*)\s*\(([^)]*)\))"_s);
    for (const QRegularExpressionMatch &block : connections.globalMatch(code)) {
        // The match ends just past the opening brace, so one step back gives the bracket that
        // closing() must start from.
        const qsizetype open = block.capturedEnd() - 1;
        const QString body = code.mid(open, closing(code, open) - open);
        // Without a target the capture is empty, which differs from the name, so the block is
        // skipped.
        if (target.match(body).captured(1) != name)
            continue;
        for (const QRegularExpressionMatch &match : handler.globalMatch(body)) {
            QmlUse use;
            use.kind = QmlUse::Kind::Handler;
            // The handler's name gives the signal's: "function onItemAdded(a, b)" becomes
            // itemAdded with 2 parameters.
            QString signal = match.captured(1);
            signal[0] = signal[0].toLower();
            use.member = signal;
            const QString parameters = match.captured(2).trimmed();
            use.arguments = parameters.isEmpty() ? 0 : int(parameters.count(u',')) + 1;
            // The match's offset counts from the start of body, so open is added to get the offset
            // in the whole file.
            use.where = u"%1:%2"_s.arg(fileName).arg(lineAt(code, open + match.capturedStart()));
            uses.append(use);
        }
    }
}

// Starts at index 0 and so includes inherited methods. Overloads all come back, as do the extra
// entries moc makes for default arguments, which lets a call that leaves those out find its count.
QList<QMetaMethod> methodsNamed(const QMetaObject &meta, const QString &name)
{
    QList<QMetaMethod> methods;
    for (int i = 0; i < meta.methodCount(); ++i) {
        const QMetaMethod method = meta.method(i);
        if (method.access() == QMetaMethod::Public && QString::fromUtf8(method.name()) == name)
            methods.append(method);
    }
    return methods;
}

// Why meta does not meet use; empty when it does.
QString unmet(const QmlUse &use, const QMetaObject &meta)
{
    // An unknown name gives index -1 and an invalid property, which the cases below rely on.
    const QMetaProperty property = meta.property(meta.indexOfProperty(use.member.toUtf8()));
    const QList<QMetaMethod> methods = methodsNamed(meta, use.member);
    switch (use.kind) {
    case QmlUse::Kind::Read:
        if (property.isValid()) {
            return property.hasNotifySignal() || property.isConstant()
                ? QString()
                : u"reads %1, which tells no change"_s.arg(use.member);
        }
        // A method named without a call is a valid read, for instance when it is passed on as a
        // value or when a signal's connect is reached through it.
        return methods.isEmpty() ? u"reads %1, which it does not have"_s.arg(use.member)
                                 : QString();
    case QmlUse::Kind::Assign:
        return property.isWritable() ? QString()
                                     : u"assigns %1, which cannot be written"_s.arg(use.member);
    case QmlUse::Kind::Call:
        // The count must match exactly, and a signal of the same name does not satisfy a call.
        for (const QMetaMethod &method : methods) {
            if (method.methodType() != QMetaMethod::Signal
                && method.parameterCount() == use.arguments)
                return {};
        }
        return u"calls %1 with %2 arguments, which it does not offer"_s.arg(use.member)
            .arg(use.arguments);
    case QmlUse::Kind::Handler:
        // A handler may leave out trailing parameters: for a signal with 2, handlers taking 0 to 2
        // pass and one taking 3 does not.
        for (const QMetaMethod &method : methods) {
            if (method.methodType() == QMetaMethod::Signal
                && method.parameterCount() >= use.arguments)
                return {};
        }
        return u"handles %1 with %2 parameters, which it does not send"_s.arg(use.member)
            .arg(use.arguments);
    }
    return {};
}

} // namespace

QList<QmlUse> qmlUsesIn(const QString &text, const QString &contextName, const QString &fileName)
{
    // Must come before both searches and the check for a meaning of its own, or a commented-out
    // line could add a use or rule the file out.
    const QString code = withoutCommentsAndTexts(text);
    QList<QmlUse> uses;
    if (givesTheNameAMeaningOfItsOwn(code, contextName))
        return uses;
    addMemberUses(code, contextName, fileName, uses);
    addHandlers(code, contextName, fileName, uses);
    return uses;
}

QList<QmlUse> qmlUsesOf(const QString &folder, const QString &contextName)
{
    QList<QmlUse> uses;
    QDirIterator files(folder, {u"*.qml"_s, u"*.js"_s}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // Cuts the folder and one slash, so "qml/a/B.qml" under "qml" becomes "a/B.qml". The
        // folder must be given without a trailing slash, or the name loses its first character.
        const QString name = file.fileName().mid(folder.size() + 1);
        uses.append(qmlUsesIn(QString::fromUtf8(file.readAll()), contextName, name));
    }
    return uses;
}

QStringList unmetQmlUses(const QList<QmlUse> &uses, const QMetaObject &meta)
{
    QStringList problems;
    for (const QmlUse &use : uses) {
        const QString problem = unmet(use, meta);
        if (!problem.isEmpty())
            problems.append(use.where + u": "_s + problem);
    }
    return problems;
}

QStringList unmetScreenUses(const QString &folder, const QString &contextName,
                            const QMetaObject &meta)
{
    const QList<QmlUse> uses = qmlUsesOf(folder, contextName);
    if (uses.isEmpty())
        return {u"no file under "_s + folder + u" uses "_s + contextName};
    return unmetQmlUses(uses, meta);
}
