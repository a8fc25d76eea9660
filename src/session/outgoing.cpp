#include "session/chatsession.h"

#include "ident/identresponder.h"
#include "irc/commandtable.h"
#include "irc/irctext.h"
#include "irc/outline.h"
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

// The line that \a typed sends with \a piece of its text, where \a channel is the user's channel.
std::function<QString(const QString& piece)> linesOf(const irc::TypedLine& typed, const QString& channel)
{
    return [typed, channel](const QString& piece) {
        irc::TypedLine line = typed;
        line.text = piece;
        return irc::commandWireLine(line, channel);
    };
}

} // namespace

QString ChatSession::ownNick() const
{
    // Before the server has confirmed a nick, the one registered with is the best guess.
    return m_conn.nickInUse.isEmpty() ? irc::withoutLineBreaks(m_conn.typedNick) : m_conn.nickInUse;
}

void ChatSession::enterPressed(const QString& typedText)
{
    if (m_winsock->state() != SocketControl::Connected) {
        show(event::NotConnected{}); // the text stays in the box, to be sent once connected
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
            if (m_conn.blnRegistered)
                show(event::NoChannel{});
            else
                show(event::NoChannelYet{});
            return false;
        }
        queueChannelLine(typed, m_pickedChannel);
        return true;
    }
    const QString nick = ownNick();
    switch (typed.kind) {
    case Kind::Message:
    case Kind::Action:
        break; // above
    case Kind::PrivateMessage:
        queueText(linesOf(typed, m_strChannel), typed.text, [nick, to = typed.target](const QString& piece) {
            return event::PrivateMessage{.nick = nick, .to = to, .text = piece, .own = true};
        });
        break;
    case Kind::Notice:
        queueText(linesOf(typed, m_strChannel), typed.text, [nick, to = typed.target](const QString& piece) {
            return event::Notice{.sender = nick, .to = to, .text = piece, .own = true};
        });
        break;
    case Kind::Quit:
        closeConnection(typed.text.isEmpty() ? kQuitText : typed.text);
        break;
    case Kind::Unknown:
        // Nothing goes out, and the line stays in the box to be put right.
        show(event::UnknownCommand{.command = typed.command});
        return false;
    case Kind::MissingArgument:
        show(event::MissingArgument{.command = typed.command});
        return false;
    case Kind::Empty:
        return false; // nothing to send, and nothing to show
    default:
        // Every other command: the line of its row, and what its handler there changes.
        return takeCommand(typed);
    }
    return true;
}

void ChatSession::queueChannelLine(const irc::TypedLine& typed, const QString& channel)
{
    const QString nick = ownNick();
    if (typed.kind == irc::TypedLine::Kind::Action) {
        // A 0x01 inside would end the action early.
        QString text = typed.text;
        text.remove(kCtcpMark);
        queueText(linesOf(typed, channel), text,
                  [nick](const QString& piece) { return event::Action{.nick = nick, .text = piece, .own = true}; });
        return;
    }
    const auto message = [&channel](const QString& piece) { return irc::out::privmsg(u'#' + channel, piece).text(); };
    queueText(message, typed.text,
              [nick](const QString& piece) { return event::Message{.nick = nick, .text = piece, .own = true}; });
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
            show(event::NotSent{.typed = held.typed});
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
            show(event::NotSent{.typed = held.typed});
    }
    m_held = kept;
}

void ChatSession::queueText(const std::function<QString(const QString& piece)>& lineOf, const QString& text,
                            const std::function<ChatEvent(const QString& piece)>& echo)
{
    // What the line holds around the text (its head, and the end of an action) leaves less room for it.
    const QString frame = lineOf(QString());
    for (const QString& piece : irc::splitMessage(frame, text, lineBudget(ownNick())))
        m_sendQueue.enqueue(lineOf(piece), echo(piece));
}

void ChatSession::channelPicked()
{
    m_dispatch.clearMembers();
    if (m_winsock->state() != SocketControl::Connected)
        return;
    // After /part the user is in no channel: there is nothing to leave.
    if (!std::exchange(m_conn.leftByPart, false))
        m_sendQueue.enqueue(irc::out::part(u'#' + m_strChannel).text());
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
    m_dispatch.connectionEnded();
    m_view.showDisconnectedState();
}

void ChatSession::sendQuit(const QString& quitText)
{
    if (m_winsock->state() == SocketControl::Connected)
        sendLine(irc::out::quit(quitText).text());
}
