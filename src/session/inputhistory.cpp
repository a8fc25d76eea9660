/*
 * Decides which entered lines may be remembered, and walks through those that were. A line is
 * split into command words, and these are tested for login words, services, channel keys and nicks
 * with a password; the same test decides whether a message is masked for display. The walk is a
 * single index into the kept lines, with the unfinished text set aside until the walk comes back
 * to it.
 */
#include "session/inputhistory.h"

#include "irc/typedline.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace {

// The words after the "/" of a command, split at blanks.
QList<QStringView> commandWords(QStringView line)
{
    qsizetype i = 0;
    while (i < line.size() && irc::isTypedBlank(line[i]))
        ++i;
    const QStringView start = line.mid(i);
    // Messages to the channel ("//" stands for a "/" in front of one) are no commands.
    if (!start.startsWith(u'/') || start.startsWith(u"//"))
        return {};
    // The words are views into the line, so the caller's string must outlive them.
    QList<QStringView> words;
    qsizetype begin = 1;
    for (qsizetype j = 1; j <= start.size(); ++j) {
        // The pass at j == size closes the last word, which has no blank after it; repeated blanks
        // give no empty words. "/join  #a key" yields "join", "#a" and "key".
        if (j == start.size() || irc::isTypedBlank(start[j])) {
            if (j > begin)
                words << start.mid(begin, j - begin);
            begin = j + 1;
        }
    }
    return words;
}

bool isSecretWord(QStringView word)
{
    // The trims make ":IDENTIFY" compare as "identify" and "NickServ@host" as "nickserv".
    if (word.startsWith(u':'))
        word = word.mid(1);
    const qsizetype at = word.indexOf(u'@');
    if (at >= 0)
        word = word.left(at);
    const QString lower = word.toString().toLower();
    static constexpr QStringView kWords[] = {
        u"pass",         u"password", u"passwd",   u"oper",  u"identify", u"id",      u"login",  u"auth",
        u"authenticate", u"sasl",     u"register", u"ghost", u"recover",  u"release", u"regain", u"setpass",
        u"ns",           u"cs",       u"as",       u"os",    u"hs",       u"ms",      u"bs",     u"q",
    };
    return lower.endsWith(u"serv") || std::find(std::begin(kWords), std::end(kWords), lower) != std::end(kWords);
}

bool lineCarriesPassword(QStringView line)
{
    QList<QStringView> words = commandWords(line);
    if (words.isEmpty())
        return false;
    // /raw and /quote send the rest as it stands: that line's command is the one that counts.
    const QString first = words.constFirst().toString().toLower();
    if (first == u"raw" || first == u"quote")
        words.removeFirst();
    if (words.isEmpty())
        return false;
    if (std::any_of(words.cbegin(), words.cend(), isSecretWord))
        return true;
    const QString command = words.constFirst().toString().toLower();
    // A channel's key: the word after the channel of a join, or the argument of a mode "k".
    if (command == u"join")
        return words.size() > 2;
    if (command == u"mode")
        return std::any_of(words.cbegin() + 1, words.cend(), [](QStringView word) {
            // The sign is required so that a channel name with a "k" in it does not count: "#kite"
            // passes, "+ok" does not.
            return (word.startsWith(u'+') || word.startsWith(u'-')) && word.contains(u'k', Qt::CaseInsensitive);
        });
    // No nick holds a ":": what follows one is a password.
    if (command == u"nick")
        return std::any_of(words.cbegin() + 1, words.cend(), [](QStringView word) { return word.indexOf(u':') > 0; });
    return false;
}

} // namespace

QString InputHistory::withPasswordHidden(QStringView to, const QString& text)
{
    if (!lineCarriesPassword(QStringLiteral("/msg ") + to.toString() + u' ' + text))
        return text;
    QString shown;
    bool afterVerb = false;
    qsizetype i = 0;
    while (i < text.size()) {
        if (irc::isTypedBlank(text[i])) {
            shown += text[i++];
            continue;
        }
        qsizetype end = i;
        while (end < text.size() && !irc::isTypedBlank(text[end]))
            ++end;
        const QStringView word = QStringView(text).mid(i, end - i);
        // Blanks are copied as they are and the login word stays readable: "IDENTIFY bob pw"
        // becomes "IDENTIFY **** ****". Text without such a word comes back unchanged, even when
        // the recipient is a service.
        if (afterVerb) {
            shown += QStringLiteral("****");
        } else {
            shown += word;
            afterVerb = isSecretWord(word);
        }
        i = end;
    }
    return shown;
}

bool InputHistory::carriesPassword(QStringView entered)
{
    const QStringList lines = irc::typedLines(entered);
    return std::any_of(lines.cbegin(), lines.cend(), [](const QString& line) { return lineCarriesPassword(line); });
}

void InputHistory::add(const QString& entered)
{
    // The walk is reset before the early return, so a line that is not kept ends it too, and no
    // index outlives the trimming below.
    m_at = -1;
    m_typed.clear();
    if (irc::typedLines(entered).isEmpty() || carriesPassword(entered))
        return;
    m_lines << entered;
    if (m_lines.size() > kKept)
        m_lines.remove(0, m_lines.size() - kKept);
}

std::optional<QString> InputHistory::older(const QString& shown)
{
    if (m_lines.isEmpty() || m_at == 0)
        return std::nullopt;
    if (m_at < 0) {
        m_typed = shown;
        // One past the latest entry, so the decrement below lands on it: with three lines kept, Up
        // gives 2, 1, 0, then nothing.
        m_at = m_lines.size();
    }
    return m_lines[--m_at];
}

std::optional<QString> InputHistory::newer()
{
    if (m_at < 0)
        return std::nullopt;
    // Stepping past the latest entry ends the walk and hands back the text older() saved, leaving
    // m_typed empty.
    if (++m_at < m_lines.size())
        return m_lines[m_at];
    m_at = -1;
    return std::exchange(m_typed, QString());
}
