#include "session/chatsession.h"

#include "ident/identresponder.h"
#include "irc/irctext.h"
#include "irc/typedline.h"
#include "net/socketcontrol.h"
#include "session/chatview.h"

#include <algorithm>
#include <cmath>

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
    using Kind = irc::TypedLine::Kind;
    const irc::TypedLine typed = irc::parseTypedLine(irc::messageFromTyped(typedText));
    const QString nick = ownNick();
    // A line for the channel while the user is in none would reach nobody: it stays in the box.
    if ((typed.kind == Kind::Message || typed.kind == Kind::Action) && !inChannel()) {
        show({m_conn.blnRegistered ? ChatEvent::Kind::NoChannel : ChatEvent::Kind::NoChannelYet});
        return;
    }
    const QString channelHead = QStringLiteral("PRIVMSG #") + m_pickedChannel + QStringLiteral(" :");
    const auto echo = [&nick](ChatEvent::Kind kind, const QString& target = {}) {
        return [kind, nick, target](const QString& piece) { return ChatEvent{kind, nick, {}, target, piece, 0, true}; };
    };
    switch (typed.kind) {
    case Kind::Message:
        queueText(channelHead, typed.text, {}, echo(ChatEvent::Kind::Message));
        break;
    case Kind::Action: {
        // A 0x01 inside would end the action early.
        QString text = typed.text;
        text.remove(kCtcpMark);
        queueText(channelHead + kCtcpMark + QStringLiteral("ACTION "), text, QString(kCtcpMark),
                  echo(ChatEvent::Kind::Action));
        break;
    }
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
        m_view.clearOutgoing();
        closeConnection(typed.text.isEmpty() ? kQuitText : typed.text);
        return;
    case Kind::Unknown:
        // Nothing goes out, and the line stays in the box to be put right.
        show({ChatEvent::Kind::UnknownCommand, {}, {}, typed.command});
        return;
    case Kind::MissingArgument:
        show({ChatEvent::Kind::MissingArgument, {}, {}, typed.command});
        return;
    }
    m_view.clearOutgoing();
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
    m_sendQueue.enqueue(QStringLiteral("PART #") + m_strChannel);
    m_strChannel = m_pickedChannel;
    m_conn.channelLost = false;
    m_sendQueue.enqueue(QStringLiteral("JOIN #") + m_strChannel);
}

void ChatSession::closeClicked()
{
    closeConnection(kQuitText);
}

void ChatSession::closeConnection(const QString& quitText)
{
    m_registrationPause->cancel(); // a step of this connection waiting in a pause sends nothing more
    stopWaits();                   // and no try again follows
    // QUIT leaves at once; what the user had still queued goes with the connection.
    m_sendQueue.clear();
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
