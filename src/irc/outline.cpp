/*
 * Builds the client's outgoing IRC lines and turns them into text and bytes. The irc::out
 * functions only fill an OutLine and choose its Last kind; blanks and colons appear when text()
 * runs, and encoded() hands that text to encodeLine(). shownSentLine() and nickAskedFor() go the
 * other way: they take finished text and recognise it by its leading command and blank, so they
 * depend on the layout text() gives.
 */
#include "irc/outline.h"

#include "irc/linecodec.h"
#include "irc/sasl.h"

namespace irc {

namespace {

// PASS, NICK and AUTHENTICATE serve both to build lines and to recognise them, so the two
// spellings cannot drift apart.
const QString kPass = QStringLiteral("PASS");
const QString kNick = QStringLiteral("NICK");
const QString kAuthenticate = QStringLiteral("AUTHENTICATE");
const QString kCap = QStringLiteral("CAP");

// A last parameter that would not stand as one word: the server would read it as nothing, as several, or
// without its first ":".
bool needsColon(const QString& param)
{
    return param.isEmpty() || param.contains(u' ') || param.startsWith(u':');
}

OutLine line(const QString& command, QStringList params, OutLine::Last last = OutLine::Last::Word)
{
    return {command, std::move(params), last};
}

// \a params, and \a text behind ":" unless it is empty.
OutLine withText(const QString& command, QStringList params, const QString& text)
{
    // An empty text must add no parameter at all: "TOPIC #c" asks for the topic, while "TOPIC #c
    // :" would clear it.
    if (text.isEmpty())
        return line(command, std::move(params));
    params << text;
    return line(command, std::move(params), OutLine::Last::Trailing);
}

// What a line of \a command starts with, before its first parameter.
QString startOf(const QString& command)
{
    // The blank keeps a longer command with the same beginning from matching.
    return command + u' ';
}

} // namespace

QString OutLine::text() const
{
    QStringList parts;
    // raw() leaves the command empty; joining it anyway would put a blank in front of the line.
    if (!command.isEmpty())
        parts << command;
    for (qsizetype i = 0; i < params.size(); ++i) {
        const QString& param = params[i];
        // Only the last parameter can get a colon; earlier ones go out unchanged, so each must
        // already be a single word. A last "a b" becomes ":a b" as Word but stays "a b" as
        // AsTyped.
        const bool colon =
            i == params.size() - 1 && (last == Last::Trailing || (last == Last::Word && needsColon(param)));
        parts << (colon ? u':' + param : param);
    }
    return parts.join(u' ');
}

QByteArray OutLine::encoded() const
{
    return encodeLine(text());
}

QString shownSentLine(QStringView text)
{
    if (text.startsWith(startOf(kPass)))
        return startOf(kPass) + u'*';
    const QString authenticate = startOf(kAuthenticate);
    if (text.startsWith(authenticate)) {
        // "AUTHENTICATE PLAIN" is shown whole, while a base64 piece becomes "AUTHENTICATE ...".
        const QStringView argument = text.mid(authenticate.size());
        // The mechanism, the end of the payload and the abort are no secret.
        if (!mechanismFromName(argument) && argument != u"+" && argument != u"*")
            return authenticate + QStringLiteral("...");
    }
    return text.toString();
}

std::optional<QString> nickAskedFor(QStringView text)
{
    const QString start = startOf(kNick);
    if (!text.startsWith(start))
        return std::nullopt;
    // Everything after the blank is returned, so "NICK a b" gives "a b", and "NICK " gives an
    // empty string rather than nullopt.
    return text.mid(start.size()).toString();
}

namespace out {

OutLine pass(const QString& password)
{
    return line(kPass, {password}, OutLine::Last::AsTyped);
}

OutLine nick(const QString& nick)
{
    return line(kNick, {nick}, OutLine::Last::AsTyped);
}

OutLine user(const QString& userName, const QString& localHost, const QString& remoteHost, const QString& realName)
{
    return line(QStringLiteral("USER"), {userName, localHost, remoteHost, realName}, OutLine::Last::Trailing);
}

OutLine capLs(const QString& version)
{
    return line(kCap, {QStringLiteral("LS"), version});
}

OutLine capReq(const QString& names)
{
    // The names form one parameter despite their blanks, hence the colon: "CAP REQ :sasl
    // server-time".
    return line(kCap, {QStringLiteral("REQ"), names}, OutLine::Last::Trailing);
}

OutLine capEnd()
{
    return line(kCap, {QStringLiteral("END")});
}

OutLine authenticate(const QString& argument)
{
    return line(kAuthenticate, {argument}, OutLine::Last::AsTyped);
}

OutLine ping(const QString& token)
{
    return line(QStringLiteral("PING"), {token}, OutLine::Last::Trailing);
}

OutLine pong(const QString& token)
{
    return line(QStringLiteral("PONG"), {token}, OutLine::Last::Trailing);
}

OutLine ison(const QString& nick)
{
    return line(QStringLiteral("ISON"), {nick}, OutLine::Last::AsTyped);
}

OutLine quit(const QString& reason)
{
    // Unlike part(), an empty reason still leaves its colon: "QUIT :".
    return line(QStringLiteral("QUIT"), {reason}, OutLine::Last::Trailing);
}

OutLine privmsg(const QString& target, const QString& text)
{
    // The colon is added even when the text starts with one: ":)" goes out as "::)", and the
    // server takes off only the first.
    return line(QStringLiteral("PRIVMSG"), {target, text}, OutLine::Last::Trailing);
}

OutLine notice(const QString& target, const QString& text)
{
    return line(QStringLiteral("NOTICE"), {target, text}, OutLine::Last::Trailing);
}

OutLine action(const QString& target, const QString& text)
{
    // A 0x01 inside would end the action early.
    const QChar mark(0x01);
    QString body = text;
    body.remove(mark);
    return privmsg(target, mark + QStringLiteral("ACTION ") + body + mark);
}

OutLine join(const QString& channel, const QString& key)
{
    QStringList params{channel};
    // An empty key would otherwise leave a blank at the end of the line.
    if (!key.isEmpty())
        params << key;
    return line(QStringLiteral("JOIN"), params, OutLine::Last::AsTyped);
}

OutLine part(const QString& channel, const QString& reason)
{
    return withText(QStringLiteral("PART"), {channel}, reason);
}

OutLine topic(const QString& channel, const QString& topic)
{
    return withText(QStringLiteral("TOPIC"), {channel}, topic);
}

OutLine away(const QString& reason)
{
    return withText(QStringLiteral("AWAY"), {}, reason);
}

OutLine whois(const QString& nick)
{
    return line(QStringLiteral("WHOIS"), {nick});
}

OutLine names(const QString& channel)
{
    return line(QStringLiteral("NAMES"), {channel});
}

OutLine invite(const QString& nick, const QString& channel)
{
    return line(QStringLiteral("INVITE"), {nick, channel});
}

OutLine kick(const QString& channel, const QString& nick, const QString& reason)
{
    return withText(QStringLiteral("KICK"), {channel, nick}, reason);
}

OutLine mode(const QString& target, const QString& modes)
{
    QStringList params{target};
    if (!modes.isEmpty())
        params << modes;
    // "+o bob" is held as one parameter; AsTyped keeps it free of a colon, so the server reads the
    // mode and its argument as two words.
    return line(QStringLiteral("MODE"), params, OutLine::Last::AsTyped);
}

OutLine raw(const QString& line)
{
    // The parameter hides the helper line(), so the OutLine is filled directly.
    return {QString(), {line}, OutLine::Last::AsTyped};
}

} // namespace out

} // namespace irc
