#pragma once

#include "session/chatevent.h"

#include <QString>

/*!
    How the transcript shows the server's answers to the user's commands (event::Reply), one line
    each with its CR LF:

        *** bob is ~bob@host.example (Bob Smith)     311, of /whois
        *** bob is on irc.example.net (The server)   312
        *** bob has been idle 42 s, signed on 2026-12-26 07:00    317
        *** bob is on @#chat #other                  319
        *** bob is logged in as bobby                330
        *** bob is away: lunch                       301
        *** bob is an IRC operator                   313, 671 and the other lines that go on from the nick
        *** bob has been invited to #chat            341
        *** Modes of #chat: +nt                      324
        *** #chat was created on 2026-12-01 10:00    329
        *** Your modes: +i                           221
        *** Names in #chat: @opper tester            353, of /names
        *** bob: End of WHOIS list                   any other: what it is about, and the server's words
        *** You have been marked as being away       what a reply says when it is about nothing
*/
namespace transcript {

QString replyLine(const event::Reply& event);

} // namespace transcript
