#include "irc/mention.h"

namespace irc {

namespace {

bool isWordCharacter(QChar c)
{
    return c.isLetterOrNumber() || c.isMark() || QStringView(u"_-\\|^~`").contains(c);
}

} // namespace

bool namesNick(QStringView text, QStringView nick, CaseMapping mapping)
{
    if (nick.isEmpty() || text.size() < nick.size())
        return false;
    // Folding keeps the length: each character folds to one. Every line of a channel is asked, so nothing is
    // copied: a place whose first character folds as the nick's does is compared there.
    // The capitals that fold to an ASCII character are 32 below it; beyond ASCII a few fold into it too (the
    // Kelvin sign to 'k').
    const char16_t first = foldedChar(nick[0], mapping);
    const char16_t capital = foldedChar(QChar(char16_t(first - 32)), mapping) == first ? char16_t(first - 32) : first;
    const qsizetype lastStart = text.size() - nick.size();
    for (qsizetype at = 0; at <= lastStart; ++at) {
        const char16_t c = text[at].unicode();
        if (c != first && c != capital && (c < 0x80 || foldedChar(text[at], mapping) != first))
            continue;
        if (!sameNick(text.mid(at, nick.size()), nick, mapping))
            continue;
        const qsizetype end = at + nick.size();
        if ((at == 0 || !isWordCharacter(text[at - 1])) && (end == text.size() || !isWordCharacter(text[end])))
            return true;
    }
    return false;
}

} // namespace irc
