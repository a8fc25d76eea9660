#include "session/chatsession.h"

#include "ident/identresponder.h"
#include "irc/irctext.h"
#include "irc/typedline.h"
#include "net/socketcontrol.h"
#include "session/chatview.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Servers cut a relayed line at 512 bytes, CR LF included, and put the sender's ":nick!user@host " in front
// of it: at least 100 bytes are left for it, more for a long nick (a user name of up to 10 characters and
// its "~", a host name of up to 63).
int lineBudget(const QString& nick)
{
    const int prefix = 1 + int(nick.toUtf8().size()) + 1 + 11 + 1 + 63 + 1;
    return 512 - 2 - std::max(100, prefix);
}

const QString kQuitText = QStringLiteral("Brevlo available at https://brevlo.org");

const QChar kCtcpMark(0x01);

} // namespace

QString ChatSession::ownNick() const
{
    // Before the server has confirmed a nick, the one registered with is the best guess.
    return m_conn.nickInUse.isEmpty() ? irc::withoutLineBreaks(m_conn.typedNick) : m_conn.nickInUse;
}

void ChatSession::enterPressed(const QString& typedText)
{
    if (m_winsock->state() != SocketControl::Connected) {
        show({ChatEvent::Kind::NotConnected}); // the text stays in the box, to be sent once connected
        return;
    }
    // Each line of a paste is read on its own, as if typed and entered by itself.
    bool taken = false;
    for (const QString& line : irc::typedLines(typedText)) {
        if (m_winsock->state() != SocketControl::Connected)
            break; // a /quit among them has ended the connection
        taken = takeTypedLine(line) || taken;
    }
    if (taken)
        m_view.clearOutgoing();
}

bool ChatSession::takeTypedLine(const QString& line)
{
    using Kind = irc::TypedLine::Kind;
    const irc::TypedLine typed = irc::parseTypedLine(line);
    if (typed.kind == Kind::Message || typed.kind == Kind::Action) {
        // The line goes to the channel the picker shows, once the user is in it: not before its JOIN, nor
        // shown before its "Now talking in".
        if (joinPending()) {
            m_held.append({m_pickedChannel, line, typed});
            return true;
        }
        // A line for the channel while the user is in none would reach nobody: it stays in the box.
        if (!inChannel()) {
            show({m_conn.blnRegistered ? ChatEvent::Kind::NoChannel : ChatEvent::Kind::NoChannelYet});
            return false;
        }
        queueChannelLine(typed, m_pickedChannel);
        return true;
    }
    const QString nick = ownNick();
    const auto echo = [&nick](ChatEvent::Kind kind, const QString& target = {}) {
        return [kind, nick, target](const QString& piece) { return ChatEvent{kind, nick, {}, target, piece, 0, true}; };
    };
    switch (typed.kind) {
    case Kind::Message:
    case Kind::Action:
        break; // above
    case Kind::PrivateMessage:
        queueText(QStringLiteral("PRIVMSG ") + typed.target + QStringLiteral(" :"), typed.text, {},
                  echo(ChatEvent::Kind::PrivateMessage, typed.target));
        break;
    case Kind::Notice:
        queueText(QStringLiteral("NOTICE ") + typed.target + QStringLiteral(" :"), typed.text, {},
                  echo(ChatEvent::Kind::Notice, typed.target));
        break;
    case Kind::Nick:
        // The nick in use changes when the server confirms it.
        m_sendQueue.enqueue(QStringLiteral("NICK ") + typed.target);
        break;
    case Kind::Quit:
        closeConnection(typed.text.isEmpty() ? kQuitText : typed.text);
        break;
    case Kind::Join:
    case Kind::Part:
    case Kind::Topic:
    case Kind::Away:
    case Kind::Whois:
    case Kind::Names:
    case Kind::Invite:
    case Kind::Kick:
    case Kind::Mode:
    case Kind::Ignore:
    case Kind::Unignore:
    case Kind::Raw:
        return takeCommand(typed);
    case Kind::Unknown:
        // Nothing goes out, and the line stays in the box to be put right.
        show({ChatEvent::Kind::UnknownCommand, {}, {}, typed.command});
        return false;
    case Kind::MissingArgument:
        show({ChatEvent::Kind::MissingArgument, {}, {}, typed.command});
        return false;
    case Kind::Empty:
        return false; // nothing to send, and nothing to show
    }
    return true;
}

void ChatSession::queueChannelLine(const irc::TypedLine& typed, const QString& channel)
{
    const QString nick = ownNick();
    const QString head = QStringLiteral("PRIVMSG #") + channel + QStringLiteral(" :");
    const auto echo = [&nick](ChatEvent::Kind kind) {
        return [kind, nick](const QString& piece) { return ChatEvent{kind, nick, {}, {}, piece, 0, true}; };
    };
    if (typed.kind == irc::TypedLine::Kind::Action) {
        // A 0x01 inside would end the action early.
        QString text = typed.text;
        text.remove(kCtcpMark);
        queueText(head + kCtcpMark + QStringLiteral("ACTION "), text, QString(kCtcpMark),
                  echo(ChatEvent::Kind::Action));
        return;
    }
    queueText(head, typed.text, {}, echo(ChatEvent::Kind::Message));
}

void ChatSession::joinAnswered(bool joined)
{
    if (!m_conn.joinAwaited)
        return;
    m_conn.joinAwaited = false;
    QList<HeldLine> waiting;
    for (const HeldLine& held : std::exchange(m_held, {})) {
        if (held.channel != m_strChannel)
            waiting << held; // typed for a pick still to come
        else if (joined)
            queueChannelLine(held.line, held.channel);
        else
            show({ChatEvent::Kind::NotSent, {}, {}, {}, held.typed});
    }
    m_held = waiting;
}

void ChatSession::dropHeldLinesBut(const QString& channel)
{
    QList<HeldLine> kept;
    for (const HeldLine& held : std::exchange(m_held, {})) {
        if (held.channel == channel)
            kept << held;
        else
            show({ChatEvent::Kind::NotSent, {}, {}, {}, held.typed});
    }
    m_held = kept;
}

void ChatSession::queueText(const QString& head, const QString& text, const QString& tail,
                            const std::function<ChatEvent(const QString& piece)>& echo)
{
    const int budget = lineBudget(ownNick()) - int(tail.toUtf8().size());
    for (const QString& piece : irc::splitMessage(head, text, budget))
        m_sendQueue.enqueue(head + piece + tail, echo(piece));
}

void ChatSession::channelPicked()
{
    m_dispatch.clearMembers();
    if (m_winsock->state() != SocketControl::Connected)
        return;
    // After /part the user is in no channel: there is nothing to leave.
    if (!std::exchange(m_conn.leftByPart, false))
        m_sendQueue.enqueue(QStringLiteral("PART #") + m_strChannel);
    m_strChannel = m_pickedChannel;
    m_conn.channelLost = false;
    m_conn.joinAwaited = true;
    // Lines typed for a channel that the user has passed over without joining it go nowhere.
    dropHeldLinesBut(m_strChannel);
    m_sendQueue.enqueue(joinLine(m_strChannel));
}

void ChatSession::closeClicked()
{
    closeConnection(kQuitText);
}

void ChatSession::closeConnection(const QString& quitText)
{
    m_registrationPause->stop(); // a step of this connection waiting in a pause sends nothing more
    stopWaits();                 // and no try again follows
    // QUIT leaves at once; what the user had still queued or held goes with the connection.
    m_sendQueue.clear();
    m_held.clear();
    sendQuit(quitText);
    m_winsock->close();
    m_ident->close();
    m_view.showDisconnectedState();
}

void ChatSession::sendQuit(const QString& quitText)
{
    if (m_winsock->state() == SocketControl::Connected)
        sendLine(QStringLiteral("QUIT :") + quitText);
}
