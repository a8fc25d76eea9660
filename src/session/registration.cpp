#include "session/registration.h"

#include "irc/irctext.h"

QString Registration::nickLine(const QString& typedNick)
{
    m_started = true;
    m_registeredNick = irc::withoutLineBreaks(typedNick);
    return QStringLiteral("NICK ") + m_registeredNick;
}

QString Registration::userLine(const QString& userName, const QString& localHost, const QString& remoteHost,
                               const QString& realName)
{
    return QStringLiteral("USER ") + userName + u' ' + irc::userHostField(localHost) + u' ' +
           irc::userHostField(remoteHost) + QStringLiteral(" :") + irc::withoutLineBreaks(realName);
}

Registration::Retry Registration::refused(QStringView numeric, const QStringList& params)
{
    event::NickRefused shown{.nick = params.size() >= 3 ? params[1] : m_registeredNick, .numeric = numeric.toString()};
    if (m_nickAttempts >= kNickAttempts) {
        if (m_nickAttempts++ == kNickAttempts)
            return {shown, QString()};
        return {};
    }
    // The server took the nick's first word only.
    const QString base = m_registeredNick.section(u' ', 0, 0, QString::SectionSkipEmpty);
    shown.next = irc::alternativeNicks(base, kNickAttempts).value(m_nickAttempts++);
    return {shown, QStringLiteral("NICK ") + shown.next};
}

bool Registration::endsMotd(QStringView command)
{
    return command == u"376" || command == u"422";
}

bool Registration::isWelcome(QStringView command)
{
    return command == u"001";
}
