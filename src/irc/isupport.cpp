#include "irc/isupport.h"

#include "irc/message.h"

namespace irc {

QString foldCase(QStringView name, CaseMapping mapping)
{
    const char16_t last = mapping == CaseMapping::Ascii ? u'Z' : mapping == CaseMapping::StrictRfc1459 ? u']' : u'^';
    QString folded(name.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t u = name[i].unicode();
        folded[i] = (u >= u'A' && u <= last) ? QChar(char16_t(u + 32)) : u < 0x80 ? QChar(u) : name[i].toLower();
    }
    return folded;
}

bool sameNick(QStringView a, QStringView b, CaseMapping mapping)
{
    return a.size() == b.size() && foldCase(a, mapping) == foldCase(b, mapping);
}

void ISupport::apply(const Message& line)
{
    for (const QString& token : line.params) {
        for (QStringView word : QStringView(token).split(u' ', Qt::SkipEmptyParts)) {
            const qsizetype eq = word.indexOf(u'=');
            if (eq <= 0)
                continue;
            const QStringView name = word.left(eq);
            const QString value = word.mid(eq + 1).toString();
            if (name == u"PREFIX") {
                const qsizetype close = value.indexOf(u')');
                if (!value.startsWith(u'(') || close <= 0) {
                    memberModes = memberPrefixes = QStringLiteral("");
                } else {
                    memberModes = value.mid(1, close - 1);
                    memberPrefixes = value.mid(close + 1);
                }
            } else if (name == u"CHANMODES") {
                channelModes = value.isNull() ? QStringLiteral("") : value;
            } else if (name == u"CHANTYPES") {
                channelTypes = value.isNull() ? QStringLiteral("") : value;
            } else if (name == u"CASEMAPPING") {
                if (value == u"rfc1459")
                    caseMapping = CaseMapping::Rfc1459;
                else if (value == u"strict-rfc1459")
                    caseMapping = CaseMapping::StrictRfc1459;
                else if (value == u"ascii")
                    caseMapping = CaseMapping::Ascii;
            }
        }
    }
}

} // namespace irc
