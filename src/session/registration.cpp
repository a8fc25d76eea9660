/*
 * Builds the lines that register a user and, on each refusal, picks another nick derived from the
 * one nickLine() stored, so nickLine() has to run before refused().
 */
#include "session/registration.h"

#include "irc/irctext.h"
#include "irc/outline.h"

QString Registration::nickLine(const QString& typedNick)
{
    m_started = true;
    m_registeredNick = irc::withoutLineBreaks(typedNick);
    return irc::out::nick(m_registeredNick).text();
}

QString Registration::userLine(const QString& userName, const QString& localHost, const QString& remoteHost,
                               const QString& realName)
{
    return irc::out::user(userName, irc::userHostField(localHost), irc::userHostField(remoteHost),
                          irc::withoutLineBreaks(realName))
        .text();
}

Registration::Retry Registration::refused(QStringView numeric, const QStringList& params)
{
    event::NickRefused shown{.nick = params.size() >= 3 ? params[1] : m_registeredNick, .numeric = numeric.toString()};
    if (m_nickAttempts >= kNickAttempts) {
        // The count runs on past the limit: the sixth refusal finds 5 here and is shown with no
        // next nick, the seventh finds 6 and yields an empty Retry.
        if (m_nickAttempts++ == kNickAttempts)
            return {shown, QString()};
        return {};
    }
    // The server took the nick's first word only.
    const QString base = m_registeredNick.section(u' ', 0, 0, QString::SectionSkipEmpty);
    // The base stays the same between refusals, so the counter alone moves on: the first refusal
    // takes entry 0, the fifth entry 4.
    shown.next = irc::alternativeNicks(base, kNickAttempts).value(m_nickAttempts++);
    return {shown, irc::out::nick(shown.next).text()};
}

bool Registration::endsMotd(QStringView command)
{
    return command == u"376" || command == u"422";
}

bool Registration::isWelcome(QStringView command)
{
    return command == u"001";
}
