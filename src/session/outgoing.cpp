#include "session/chatsession.h"

#include "ident/identresponder.h"
#include "net/socketcontrol.h"
#include "session/chatview.h"
#include "session/irctext.h"
#include "session/shownlines.h"

namespace {

constexpr int kEnterKey = 13;

// Servers cut a relayed line at 512 bytes, CR LF included, and put the sender's ":nick!user@host "
// (up to about 100 bytes) in front of it; a line of ours must leave that room.
constexpr int kMaxLineBytes = 512 - 2 - 100;

const QString kQuitText = QStringLiteral("Brevlo available at https://brevlo.org");

} // namespace

void ChatSession::outgoingKeyDown(int keyCode)
{
    if (keyCode != kEnterKey)
        return;
    if (m_winsock->state() != SocketControl::Connected)
        return;
    // A line typed while the user is in no channel would reach nobody: it stays in the box.
    if (!inChannel()) {
        m_view.appendTranscript(irc::statusLine(
            m_blnRegistered ? QStringLiteral("You are in no channel: pick a channel to join one")
                            : QStringLiteral("You are in no channel yet: the server has not finished the registration")));
        return;
    }
    const QString head = QStringLiteral("PRIVMSG #") + m_view.channelText() + QStringLiteral(" :");
    const QString text = irc::messageFromTyped(m_view.outgoingText());
    const QStringList pieces = irc::splitMessage(head, text, kMaxLineBytes);
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (!sendLine(head + pieces[i])) {
            if (i == 0)
                return; // nothing went out: the text stays in the box
            break;
        }
    }
    // Before the server has confirmed a nick, the one registered with is the best guess.
    const QString nick = m_nickInUse.isEmpty() ? irc::withoutLineBreaks(m_view.nickText()) : m_nickInUse;
    m_view.appendTranscript(irc::channelMessageLine(nick, text));
    m_view.setOutgoingText(QString());
}

void ChatSession::channelPicked()
{
    clearMembers();
    const QString part = QStringLiteral("PART #") + m_strChannel;
    if (m_winsock->state() != SocketControl::Connected)
        return;
    if (!sendLine(part))
        return;
    joinChannel();
}

void ChatSession::closeClicked()
{
    sendQuit();
    m_winsock->close();
    m_ident->close();
    m_view.showDisconnectedState();
}

void ChatSession::sendQuit()
{
    if (m_winsock->state() == SocketControl::Connected)
        sendLine(QStringLiteral("QUIT :") + kQuitText);
}
