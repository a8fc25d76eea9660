/*
 * Turns a parsed command into the one IRC line it sends, chosen by the command's kind.
 * commandWireLine() puts the channel in without checking that there is one, so needsChannel() has
 * to be asked first. Both rely on modesOfTheChannel(), which keeps them agreed on whose modes a
 * /mode line is about.
 */
#include "irc/commandline.h"

namespace irc {

namespace {

using Kind = TypedLine::Kind;

// " :text", the trailing parameter, or nothing when the text is empty.
QString trailing(const QString& text)
{
    // The colon goes with the text: "TOPIC #chat" asks for the topic, while "TOPIC #chat :" would
    // clear it.
    return text.isEmpty() ? QString() : QStringLiteral(" :") + text;
}

bool modesOfTheChannel(QStringView modes)
{
    // The first character decides: "+o bob" is about the channel, "bob +i" brings its own target.
    return modes.isEmpty() || modes.startsWith(u'+') || modes.startsWith(u'-');
}

} // namespace

bool needsChannel(const TypedLine& line)
{
    switch (line.kind) {
    case Kind::Part:
    case Kind::Topic:
    case Kind::Invite:
    case Kind::Kick:
        return true;
    case Kind::Names:
        return line.target.isEmpty();
    case Kind::Mode:
        return modesOfTheChannel(line.text);
    default:
        return false;
    }
}

QString commandWireLine(const TypedLine& line, QStringView channel)
{
    const QString here = u'#' + channel.toString();
    switch (line.kind) {
    case Kind::Join:
        // The key follows as a plain word, without a colon.
        return QStringLiteral("JOIN #") + line.target + (line.text.isEmpty() ? QString() : u' ' + line.text);
    case Kind::Part:
        return QStringLiteral("PART ") + here + trailing(line.text);
    case Kind::Topic:
        return QStringLiteral("TOPIC ") + here + trailing(line.text);
    case Kind::Away:
        return QStringLiteral("AWAY") + trailing(line.text);
    case Kind::Whois:
        return QStringLiteral("WHOIS ") + line.target;
    case Kind::Names:
        return QStringLiteral("NAMES ") + (line.target.isEmpty() ? here : line.target);
    case Kind::Invite:
        return QStringLiteral("INVITE ") + line.target + u' ' + here;
    case Kind::Kick:
        return QStringLiteral("KICK ") + here + u' ' + line.target + trailing(line.text);
    case Kind::Mode:
        if (line.text.isEmpty())
            return QStringLiteral("MODE ") + here;
        if (modesOfTheChannel(line.text))
            return QStringLiteral("MODE ") + here + u' ' + line.text;
        // The text already starts with its target, so it goes out as typed.
        return QStringLiteral("MODE ") + line.text;
    case Kind::Raw:
        return line.text;
    default:
        return QString();
    }
}

} // namespace irc
