#include "session/chatsession.h"

#include "ident/identresponder.h"
#include "net/socketcontrol.h"
#include "session/chatview.h"
#include "irc/irctext.h"
#include "irc/shownlines.h"
#include "irc/typedline.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kEnterKey = 13;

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
    return m_nickInUse.isEmpty() ? irc::withoutLineBreaks(m_view.nickText()) : m_nickInUse;
}

void ChatSession::outgoingKeyDown(int keyCode)
{
    if (keyCode != kEnterKey)
        return;
    if (m_winsock->state() != SocketControl::Connected)
        return;
    using Kind = irc::TypedLine::Kind;
    const irc::TypedLine typed = irc::parseTypedLine(irc::messageFromTyped(m_view.outgoingText()));
    const QString nick = ownNick();
    // A line for the channel while the user is in none would reach nobody: it stays in the box.
    if ((typed.kind == Kind::Message || typed.kind == Kind::Action) && !inChannel()) {
        m_view.appendTranscript(irc::statusLine(
            m_blnRegistered ? QStringLiteral("You are in no channel: pick a channel to join one")
                            : QStringLiteral("You are in no channel yet: the server has not finished the registration")));
        return;
    }
    const QString channelHead = QStringLiteral("PRIVMSG #") + m_view.channelText() + QStringLiteral(" :");
    switch (typed.kind) {
    case Kind::Message:
        queueText(channelHead, typed.text, {}, [&](const QString& piece) { return irc::channelMessageLine(nick, piece); });
        break;
    case Kind::Action: {
        // A 0x01 inside would end the action early.
        QString text = typed.text;
        text.remove(kCtcpMark);
        queueText(channelHead + kCtcpMark + QStringLiteral("ACTION "), text, QString(kCtcpMark),
                  [&](const QString& piece) { return irc::actionLine(nick, piece); });
        break;
    }
    case Kind::PrivateMessage:
        // Shown so that it cannot be taken for channel chat.
        queueText(QStringLiteral("PRIVMSG ") + typed.target + QStringLiteral(" :"), typed.text, {},
                  [&](const QString& piece) { return QStringLiteral("-> ") + irc::privateMessageLine(typed.target, piece); });
        break;
    case Kind::Notice:
        queueText(QStringLiteral("NOTICE ") + typed.target + QStringLiteral(" :"), typed.text, {},
                  [&](const QString& piece) { return QStringLiteral("-> ") + irc::noticeLine(typed.target, piece); });
        break;
    case Kind::Nick:
        // The nick in use changes when the server confirms it.
        queueLine(QStringLiteral("NICK ") + typed.target);
        break;
    case Kind::Quit:
        m_view.setOutgoingText(QString());
        closeConnection(typed.text.isEmpty() ? kQuitText : typed.text);
        return;
    case Kind::Unknown:
    case Kind::MissingArgument:
        // Nothing goes out, and the line stays in the box to be put right.
        m_view.appendTranscript(irc::typedLineProblem(typed) + QStringLiteral("\r\n"));
        return;
    }
    m_view.setOutgoingText(QString());
}

void ChatSession::queueText(const QString& head, const QString& text, const QString& tail,
                            const std::function<QString(const QString& piece)>& echo)
{
    const int budget = lineBudget(ownNick()) - int(tail.toUtf8().size());
    for (const QString& piece : irc::splitMessage(head, text, budget))
        queueLine(head + piece + tail, echo(piece));
}

void ChatSession::queueLine(const QString& line, const QString& echo)
{
    m_sendQueue.append({line, echo});
    sendQueued();
}

void ChatSession::sendQueued()
{
    while (!m_sendQueue.isEmpty()) {
        if (m_winsock->state() != SocketControl::Connected) {
            dropSendQueue(); // the connection has gone: nothing of it can leave any more
            return;
        }
        const double now = m_options.clock();
        if (const double wait = m_pacing.wait(now); wait > 0) {
            m_sendTimer.start(std::max(1, int(std::ceil(wait * 1000.0))));
            return;
        }
        const QueuedLine next = m_sendQueue.takeFirst();
        m_pacing.sent(now);
        // A line is shown as sent when it leaves.
        if (sendLine(next.line) && !next.echo.isEmpty())
            m_view.appendTranscript(next.echo);
    }
}

void ChatSession::dropSendQueue()
{
    m_sendQueue.clear();
    m_sendTimer.stop();
    m_pacing.reset();
}

void ChatSession::channelPicked()
{
    clearMembers();
    if (m_winsock->state() != SocketControl::Connected)
        return;
    queueLine(QStringLiteral("PART #") + m_strChannel);
    m_strChannel = m_view.channelText();
    m_channelLost = false;
    queueLine(QStringLiteral("JOIN #") + m_strChannel);
}

void ChatSession::closeClicked()
{
    closeConnection(kQuitText);
}

void ChatSession::closeConnection(const QString& quitText)
{
    m_registrationPause->cancel(); // a step of this connection waiting in a pause sends nothing more
    // QUIT leaves at once; what the user had still queued goes with the connection.
    dropSendQueue();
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
