#include "session/chatsession.h"

#include "ident/identresponder.h"
#include "irc/irctext.h"
#include "irc/outline.h"
#include "net/socketcontrol.h"
#include "session/chatview.h"

#include <cmath>
#include <utility>

namespace {

// How often the server is asked whether the wanted nick is free again, while the user goes by another.
constexpr double kNickCheckSeconds = 60;

// A line that waited in the send queue, as the user would type it to send it again; empty for the lines of a
// channel pick, which the next join makes anew.
QString typedFormOf(const SendQueue::Queued& queued)
{
    if (!queued.echo) {
        const std::optional<QString> nick = irc::nickAskedFor(queued.line);
        return nick ? QStringLiteral("/nick ") + *nick : QString();
    }
    const ChatEvent& echo = *queued.echo;
    if (const auto* action = echo.as<event::Action>())
        return QStringLiteral("/me ") + action->text;
    if (const auto* message = echo.as<event::PrivateMessage>())
        return QStringLiteral("/msg ") + message->to + u' ' + message->text;
    if (const auto* notice = echo.as<event::Notice>())
        return QStringLiteral("/notice ") + notice->to + u' ' + notice->text;
    if (const auto* message = echo.as<event::Message>())
        // A message that starts with "/" is typed with "//".
        return message->text.startsWith(u'/') ? u'/' + message->text : message->text;
    return QString();
}

} // namespace

void ChatSession::onConnectionLost(const QString& reason)
{
    if (m_conn.lossReported)
        return;
    m_conn.lossReported = true;
    m_dispatch.connectionEnded();
    show(event::Disconnected{.reason = m_conn.serverError.isEmpty() ? reason : m_conn.serverError});

    Ending ending = Ending::Lost;
    if (m_winsock->certificateRefused())
        ending = Ending::CertificateRefused;
    else if (m_conn.loginUnproven)
        ending = Ending::LoginUnproven;
    else if (m_conn.bannedByServer)
        ending = Ending::Banned;
    else if (!m_conn.serverError.isEmpty())
        ending = endingOfError(m_conn.serverError);

    listNotSent();
    // The members are no longer known; the names reply of the next join fills the list again.
    m_dispatch.clearMembers();
    m_registrationPause->stop();
    stopWaits();
    m_winsock->close();
    m_ident->close();

    if (!comesBack(ending)) {
        show(event::NotReconnecting{.why = ending});
        return;
    }
    if (m_options.reconnect)
        waitToReconnect();
}

void ChatSession::listNotSent()
{
    for (const SendQueue::Queued& queued : m_sendQueue.takeAll()) {
        const QString typed = typedFormOf(queued);
        if (!typed.isEmpty())
            show(event::NotSent{.typed = typed});
    }
    // And what waited for a channel's join, typed after them.
    for (const HeldLine& held : std::exchange(m_held, {}))
        show(event::NotSent{.typed = held.typed});
}

void ChatSession::waitToReconnect()
{
    const int tryNumber = m_schedule.nextTry();
    const double wait = m_schedule.takeWait();
    m_waiting = true;
    show(event::ReconnectWait{.seconds = int(std::lround(wait)), .attempt = tryNumber});
    m_view.showWaitingState();
    m_reconnectAlarm->start(wait, [this] { tryAgainNow(); });
}

void ChatSession::tryAgainNow()
{
    if (!m_waiting)
        return;
    startConnection(true);
}

void ChatSession::networkOnline()
{
    tryAgainNow();
}

void ChatSession::stopWaits()
{
    m_waiting = false;
    m_reconnectAlarm->stop();
    m_deadLinkAlarm->stop();
    m_nickAlarm->stop();
    m_registrationLimit->stop();
}

void ChatSession::watchDeadLink()
{
    const double now = m_options.clock();
    m_deadLink = m_options.deadLinkCheck;
    m_deadLink.heard(now);
    m_deadLinkAlarm->start(m_deadLink.untilDue(now), [this] { checkDeadLink(); });
}

void ChatSession::wokeFromSleep()
{
    if (m_winsock->state() != SocketControl::Connected || !m_deadLinkAlarm->isActive())
        return;
    const double now = m_options.clock();
    m_deadLink.probe(now, kWakeAnswer);
    sendLine(irc::out::ping(DeadLinkCheck::pingToken()).text());
    m_deadLinkAlarm->start(m_deadLink.untilDue(now), [this] { checkDeadLink(); });
}

void ChatSession::checkDeadLink()
{
    const double now = m_options.clock();
    switch (m_deadLink.check(now)) {
    case DeadLinkCheck::Due::Ping:
        sendLine(irc::out::ping(DeadLinkCheck::pingToken()).text());
        break;
    case DeadLinkCheck::Due::Lost:
        onConnectionLost(
            QStringLiteral("no answer from the server for %1 s").arg(std::lround(m_deadLink.silentFor(now))));
        return;
    case DeadLinkCheck::Due::Nothing:
        break;
    }
    m_deadLinkAlarm->start(m_deadLink.untilDue(now), [this] { checkDeadLink(); });
}

QString ChatSession::wantedNick() const
{
    // The server took the nick's first word only.
    return m_conn.registration.registeredNick().section(u' ', 0, 0, QString::SectionSkipEmpty);
}

void ChatSession::heardFromServer(const irc::Message& message)
{
    const QString& command = message.command;
    if (Registration::isWelcome(command)) {
        m_schedule.registered();
        // After a try again the nick may still be held by the connection that was lost, until the server
        // notices that it is gone: it is asked for again once it is free.
        if (m_conn.triedAgain && !m_conn.isupport.same(message.param(0), wantedNick())) {
            m_conn.regainingNick = true;
            m_nickAlarm->start(kNickCheckSeconds, [this] { askForWantedNick(); });
        }
        return;
    }
    if (command == u"465") {
        m_conn.bannedByServer = true;
        return;
    }
    const irc::LineKind kind = irc::classify(command);
    // The server took the nick the user asked for: the tries again register with it from now on. A nick the
    // server or its services gave leaves the user's as it was.
    if (kind == irc::LineKind::Nick && !m_conn.nickAsked.isEmpty() &&
        m_conn.isupport.same(message.nick(), m_conn.nickInUse) &&
        m_conn.isupport.same(message.param(0), m_conn.nickAsked)) {
        m_form.nick = message.param(0);
        m_conn.nickAsked.clear();
    }
    if (!m_conn.regainingNick)
        return;
    const QString wanted = wantedNick();
    bool free = false;
    if (kind == irc::LineKind::Nick && m_conn.isupport.same(message.nick(), m_conn.nickInUse)) {
        // The user's own nick changed: to the wanted one, or to one the user asked for. Either way it is
        // left as it is now.
        m_conn.regainingNick = false;
        m_nickAlarm->stop();
        return;
    }
    if (kind == irc::LineKind::Nick || kind == irc::LineKind::Quit) {
        free = m_conn.isupport.same(message.nick(), wanted);
    } else if (command == u"303" && !m_conn.isonAsked.isEmpty() && m_conn.isonAsked.constFirst()) {
        // The session's ISON: the nicks of those asked for that are on the server (the user's asks of others).
        free = true;
        for (QStringView online : QStringView(message.last()).split(u' ', Qt::SkipEmptyParts))
            free = free && !m_conn.isupport.same(online, wanted);
    }
    if (free)
        sendLine(irc::out::nick(wanted).text());
}

void ChatSession::askForWantedNick()
{
    if (!m_conn.regainingNick)
        return;
    if (sendLine(irc::out::ison(wantedNick()).text()))
        m_conn.isonAsked << true;
    m_nickAlarm->start(kNickCheckSeconds, [this] { askForWantedNick(); });
}
