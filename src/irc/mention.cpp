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
    // Folding keeps the length: each character folds to one.
    const QString foldedText = foldCase(text, mapping);
    const QString foldedNick = foldCase(nick, mapping);
    for (qsizetype at = foldedText.indexOf(foldedNick); at >= 0; at = foldedText.indexOf(foldedNick, at + 1)) {
        const qsizetype end = at + foldedNick.size();
        if ((at == 0 || !isWordCharacter(text[at - 1])) && (end == text.size() || !isWordCharacter(text[end])))
            return true;
    }
    return false;
}

} // namespace irc
