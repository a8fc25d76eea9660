#pragma once

#include "irc/typedline.h"

#include <QString>
#include <QStringView>

/*!
    The lines that the everyday commands send (/join, /part, /topic, /away, /whois, /names, /invite, /kick,
    /mode, /raw), made from what was typed. Each leaves as one line, through the one way every line leaves
    (irc::encodeLine), so nothing typed can end it or start another.
*/
namespace irc {

/*!
    True when \a line is a command about the user's channel, which cannot run while the user is in none:
    /part, /topic, /names without a channel, /invite, /kick, and /mode without a target of its own (nothing,
    or modes that start with "+" or "-").
*/
bool needsChannel(const TypedLine& line);

/*!
    The line that \a line sends, without its CR LF, where \a channel is the user's channel without its "#";
    empty for a kind that is none of the commands above.

        /join #chat key     JOIN #chat key
        /part bye           PART #channel :bye
        /topic              TOPIC #channel
        /topic new one      TOPIC #channel :new one
        /away lunch         AWAY :lunch
        /away               AWAY
        /whois bob          WHOIS bob
        /names              NAMES #channel
        /invite bob         INVITE bob #channel
        /kick bob flood     KICK #channel bob :flood
        /mode               MODE #channel
        /mode +o bob        MODE #channel +o bob
        /mode bob +i        MODE bob +i
        /raw LINE           LINE
*/
QString commandWireLine(const TypedLine& line, QStringView channel);

} // namespace irc
