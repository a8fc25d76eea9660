/*
 * Decides whether a chat event names the user or is private to them, and makes the title and text
 * of the notification. Events that are not speech, the user's own lines and an empty nick leave
 * early with nothing set.
 */
#include "transcript/attention.h"

#include "irc/ircformat.h"
#include "irc/irctext.h"
#include "irc/mention.h"

namespace transcript {

Attention attentionOf(const ChatEvent& event, QStringView nick, irc::CaseMapping mapping, QStringView channel)
{
    using Kind = ChatEvent::Kind;
    Attention attention;
    const bool said = event.kind == Kind::Message || event.kind == Kind::PrivateMessage || event.kind == Kind::Notice ||
                      event.kind == Kind::Action;
    if (!said || event.own || nick.isEmpty())
        return attention;
    // As the transcript shows it, without the formatting codes: most lines show as they came.
    const bool plain = irc::isPlainAscii(event.text);
    const QString shown = plain ? QString() : irc::withoutFormatting(irc::shownText(event.text));
    // A view of one of two strings that both outlive it, so a plain line is searched without a
    // copy.
    const QStringView text = plain ? QStringView(event.text) : QStringView(shown);
    attention.mention = irc::namesNick(text, nick, mapping);
    attention.wanted = attention.mention || event.kind == Kind::PrivateMessage;
    if (!attention.wanted)
        return attention;
    attention.title = irc::shownName(event.who);
    if (event.kind == Kind::Message) {
        attention.title += QStringLiteral(" in ");
        attention.title += event.where.isEmpty() ? channel : QStringView(event.where);
    }
    // The title is the bare sender here, as only Message adds a channel: "* bob waves".
    attention.text =
        event.kind == Kind::Action ? QStringLiteral("* ") + attention.title + u' ' + text.toString() : text.toString();
    return attention;
}

} // namespace transcript
