#pragma once

#include "session/chatevent.h"

#include <QString>
#include <QStringView>

/*!
    The forms in which the transcript shows what people and servers say, one line each with its CR LF. Every
    text from the server passes irc::shownText on its way in, and each of them (a nick, a channel, a message,
    a reason) is isolated for bidirectional layout on its own (irc::isolated): right-to-left text in it
    reads as it should and moves nothing around it, and the line keeps its left-to-right frame.

        <bob>hello                 a message to the channel the user is in
        <bob:#other> hello         a message to another channel (a late line after a switch)
        *bob* are you there?       a private message to the user
        -> *bob* text              a private message of the user's
        -bob- text                 a notice, to the user or to the channel the user is in
        -irc.example.net- text     a notice from a server
        -bob:#other- text          a notice to another channel
        -> -bob- text              a notice of the user's
        * bob waves                an action (CTCP ACTION), in the channel or in private
        * bob:#other waves         an action in another channel
        *** text                   what the client itself reports
*/
namespace transcript {

/*! The line, or lines, that show \a event, its stamp (a time) in front. */
QString shownLine(const ChatEvent& event);
/*! The same without the stamp. */
QString eventLine(const ChatEvent& event);

/*! "<nick>text": a message to \a channel, which is the channel the user is in when it is empty. */
QString channelMessageLine(QStringView nick, QStringView text, QStringView channel = {});

/*! "*nick* text". */
QString privateMessageLine(QStringView nick, QStringView text);

/*! "-sender- text", or "-sender:channel- text" for a notice to another channel than the user's. */
QString noticeLine(QStringView sender, QStringView text, QStringView channel = {});

/*! "* nick text", or "* nick:channel text" for an action in another channel than the user's. */
QString actionLine(QStringView nick, QStringView text, QStringView channel = {});

/*! "*** text". */
QString statusLine(QStringView text);

/*! " (reason)", or nothing when \a reason is empty: the tail of a kick's line. */
QString reasonSuffix(QStringView reason);

} // namespace transcript
