/*
 * Reduces each kind of event that carries someone's words to one common shape, searches its text
 * for the user's nick, and fills in a title and a text only when the line is wanted.
 */
#include "transcript/attention.h"

#include "irc/ircformat.h"
#include "irc/irctext.h"
#include "irc/mention.h"

#include <optional>

namespace transcript {

namespace {

// What someone said, whatever its kind: a message, a private message, a notice, an action.
struct Said {
    // The views borrow from the event's own strings, so a Said must not outlive the ChatEvent it
    // was made from.
    QStringView sender;
    QStringView text;
    bool own = false;
    bool toChannel = false;
    bool privately = false;
    bool action = false;
    QStringView otherChannel;
};

std::optional<Said> saidOf(const ChatEvent& event)
{
    if (const auto* message = event.as<event::Message>())
        return Said{.sender = message->nick,
                    .text = message->text,
                    .own = message->own,
                    .toChannel = true,
                    .otherChannel = message->otherChannel};
    if (const auto* message = event.as<event::PrivateMessage>())
        return Said{.sender = message->nick, .text = message->text, .own = message->own, .privately = true};
    // A notice or an action leaves privately false, even one sent to the user alone, so it is
    // wanted only when its text names the nick.
    if (const auto* notice = event.as<event::Notice>())
        return Said{.sender = notice->sender, .text = notice->text, .own = notice->own};
    if (const auto* action = event.as<event::Action>())
        return Said{.sender = action->nick, .text = action->text, .own = action->own, .action = true};
    return std::nullopt;
}

} // namespace

Attention attentionOf(const ChatEvent& event, QStringView nick, irc::CaseMapping mapping, QStringView channel)
{
    Attention attention;
    const std::optional<Said> said = saidOf(event);
    if (!said || said->own || nick.isEmpty())
        return attention;
    // As the transcript shows it, without the formatting codes: most lines show as they came.
    const bool plain = irc::isPlainAscii(said->text);
    // Has to live as long as text, which may be a view into it.
    const QString shown = plain ? QString() : irc::withoutFormatting(irc::shownText(said->text));
    const QStringView text = plain ? said->text : QStringView(shown);
    attention.mention = irc::namesNick(text, nick, mapping);
    attention.wanted = attention.mention || said->privately;
    if (!attention.wanted)
        return attention;
    attention.title = irc::shownName(said->sender);
    if (said->toChannel) {
        attention.title += QStringLiteral(" in ");
        attention.title += said->otherChannel.isEmpty() ? channel : said->otherChannel;
    }
    // An action never sets toChannel, so its title is the bare sender here and the text reads "*
    // bob waves", without " in #chat".
    attention.text = said->action ? QStringLiteral("* ") + attention.title + u' ' + text.toString() : text.toString();
    return attention;
}

} // namespace transcript
