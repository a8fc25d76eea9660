#include "irc/isupport.h"

namespace irc {

namespace {

char16_t folded(QChar c, CaseMapping mapping)
{
    const char16_t u = c.unicode();
    if (u >= 0x80)
        return c.toLower().unicode();
    // The capitals end at 'Z' (ascii), at ']' (strict-rfc1459: "[\\]") or at '^' (rfc1459: "[\\]^").
    const char16_t lastCapital = mapping == CaseMapping::Ascii           ? u'Z'
                                 : mapping == CaseMapping::StrictRfc1459 ? u']'
                                                                         : u'^';
    return u >= u'A' && u <= lastCapital ? char16_t(u + 32) : u;
}

// The value of the first NAME=value token of a 005 line; null when it has none, empty (not null) for "NAME=".
// The tokens are its middle parameters, and the words of its trailing one but the first, which stands glued
// to the ':' in the line.
QString tokenValue(const Message& line, QStringView name)
{
    const auto valueOf = [name](QStringView token) -> QString {
        if (token.size() > name.size() && token.startsWith(name) && token[name.size()] == u'=') {
            const QString value = token.mid(name.size() + 1).toString();
            return value.isNull() ? QStringLiteral("") : value;
        }
        return QString();
    };
    const qsizetype middles = line.params.size() - (line.hasTrailing ? 1 : 0);
    for (qsizetype i = 0; i < middles; ++i) {
        if (QString value = valueOf(line.params[i]); !value.isNull())
            return value;
    }
    if (!line.hasTrailing)
        return QString();
    QStringView trailing = line.params.last();
    const qsizetype blank = trailing.indexOf(u' ');
    trailing = blank < 0 ? QStringView() : trailing.mid(blank);
    for (QStringView token : trailing.split(u' ', Qt::SkipEmptyParts)) {
        if (QString value = valueOf(token); !value.isNull())
            return value;
    }
    return QString();
}

} // namespace

char16_t foldedChar(QChar c, CaseMapping mapping)
{
    return folded(c, mapping);
}

QString foldCase(QStringView name, CaseMapping mapping)
{
    QString text;
    foldCaseInto(name, mapping, text);
    return text;
}

void foldCaseInto(QStringView name, CaseMapping mapping, QString& out)
{
    out.resize(name.size());
    QChar* chars = out.data();
    for (qsizetype i = 0; i < name.size(); ++i)
        chars[i] = QChar(folded(name[i], mapping));
}

bool sameNick(QStringView a, QStringView b, CaseMapping mapping)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i] != b[i] && folded(a[i], mapping) != folded(b[i], mapping))
            return false;
    }
    return true;
}

void ISupport::apply(const Message& isupportLine)
{
    if (const QString prefix = tokenValue(isupportLine, u"PREFIX"); !prefix.isNull()) {
        // "(modes)prefixes"; "PREFIX=" is a server without member modes, and a malformed one is read as that.
        const qsizetype close = prefix.indexOf(u')');
        if (prefix.startsWith(u'(') && close > 0) {
            memberModes = prefix.mid(1, close - 1);
            memberPrefixes = prefix.mid(close + 1);
        } else {
            memberModes = QStringLiteral("");
            memberPrefixes = QStringLiteral("");
        }
    }
    if (const QString modes = tokenValue(isupportLine, u"CHANMODES"); !modes.isNull())
        channelModes = modes;
    if (const QString types = tokenValue(isupportLine, u"CHANTYPES"); !types.isNull())
        channelTypes = types;
    if (const QString mapping = tokenValue(isupportLine, u"CASEMAPPING"); !mapping.isNull()) {
        if (mapping == u"rfc1459")
            caseMapping = CaseMapping::Rfc1459;
        else if (mapping == u"strict-rfc1459" || mapping == u"rfc1459-strict")
            caseMapping = CaseMapping::StrictRfc1459;
        else if (mapping == u"ascii")
            caseMapping = CaseMapping::Ascii;
    }
}

} // namespace irc
