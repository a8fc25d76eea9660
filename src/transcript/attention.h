#pragma once

#include "irc/isupport.h"
#include "session/chatevent.h"

#include <QString>
#include <QStringView>

/*!
    Which lines of the transcript are for the user: those that name the user's nick (a mention), shown
    highlighted, and, with private messages, those that call the user when the window is in the background.
*/
namespace transcript {

struct Attention {
    /*! Someone else's message, action or notice that names \a nick as a word (irc::namesNick). */
    bool mention = false;
    /*! A mention, or a private message to the user: the window asks for the user's attention when it is not the
        active one, with a notification of title and text. */
    bool wanted = false;
    /*! The sender, and for a message to a channel " in " and the channel. */
    QString title;
    /*! What was said, without formatting codes; an action as "* nick text". */
    QString text;
};

/*! What \a event asks of the user, whose nick is \a nick on a server that compares nicks by \a mapping, and who
    is in \a channel (with its "#"): nothing for the user's own lines, and nothing before the user has a nick. */
Attention attentionOf(const ChatEvent& event, QStringView nick, irc::CaseMapping mapping, QStringView channel);

} // namespace transcript
