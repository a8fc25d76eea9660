#pragma once

#include <QString>
#include <QStringView>

#include <optional>

/*! CTCP: the requests and replies that travel inside PRIVMSG and NOTICE texts. */
namespace irc {

/*! A CTCP request or reply, 0x01 COMMAND [argument] 0x01 inside a PRIVMSG or NOTICE text. */
struct Ctcp {
    QString command; // upper-cased; empty for "\x01\x01"
    QString argument;
};

/*!
    The CTCP that \a text carries: a text that starts with 0x01, read up to the next 0x01 or to its end when
    it has none (what follows that 0x01 is not read). Nothing when the text does not start with 0x01.
*/
std::optional<Ctcp> ctcpOf(QStringView text);

/*!
    The text of the NOTICE that answers a CTCP request sent to the user, 0x01 included; null for a request
    that gets no answer. VERSION names \a version, TIME says \a time; PING's argument comes back without
    control characters and at most 64 characters long.
*/
QString ctcpReplyText(const Ctcp& request, QStringView version, QStringView time);

/*!
    True when \a nick can stand as the target of a line sent back to it: not empty, no blank, comma or
    control character, no wildcard, no "!" or "@", and no ":" or channel type in front.
*/
bool isReplyTarget(QStringView nick, QStringView channelTypes);

} // namespace irc
