#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

/*!
    The lines the client sends, as a command and its parameters. Only OutLine::text() lays a line out: the
    parameters stand apart by one space, and the last one is put behind ":" when it needs it (it is empty,
    holds a space or starts with ":") or when the line says it is the trailing text. Every line that leaves
    is made here, by one of the functions of irc::out, and leaves through irc::encodeLine.

        out::privmsg("#c", "hi")                   PRIVMSG #c :hi
        out::kick("#c", "bob", "flood")            KICK #c bob :flood
        out::mode("#c", "+o bob")                  MODE #c +o bob
        out::raw("LUSERS")                         LUSERS
*/
namespace irc {

struct OutLine {
    enum class Last {
        Word,     // a parameter like the others; ":" in front only where it could not stand without it
        Trailing, // the text of the line: always behind ":"
        AsTyped   // words as the user typed them, or as the server reads the first of them: never a ":"
    };
    QString command; // empty for a line sent as typed, whose text is its one parameter
    QStringList params;
    Last last = Last::Word;

    /*! The line without its CR LF. */
    QString text() const;
    /*! The line as it leaves: irc::encodeLine(text()). */
    QByteArray encoded() const;
};

/*!
    What the session tells of a line it sent: the line, or, for one that carries a secret (PASS, or the
    payload of a SASL login), the line with the secret left out.
*/
QString shownSentLine(QStringView text);

/*! The nick that \a text, a line made by out::nick(), asks for; nothing for any other line. */
std::optional<QString> nickAskedFor(QStringView text);

namespace out {

OutLine pass(const QString& password);
/*! \a nick as given: a server takes its first word. */
OutLine nick(const QString& nick);
OutLine user(const QString& userName, const QString& localHost, const QString& remoteHost, const QString& realName);
OutLine capLs(const QString& version);
/*! \a names: the capabilities asked for, one blank between them. */
OutLine capReq(const QString& names);
OutLine capEnd();
OutLine authenticate(const QString& argument);
OutLine ping(const QString& token);
OutLine pong(const QString& token);
OutLine ison(const QString& nick);
OutLine quit(const QString& reason);

OutLine privmsg(const QString& target, const QString& text);
OutLine notice(const QString& target, const QString& text);
/*! A CTCP ACTION: "PRIVMSG target :\x01ACTION text\x01". */
OutLine action(const QString& target, const QString& text);

/*! \a channel with its "#"; \a key left out when empty. */
OutLine join(const QString& channel, const QString& key = QString());
/*! \a reason left out when empty. */
OutLine part(const QString& channel, const QString& reason = QString());
/*! \a topic empty: asks for the topic. */
OutLine topic(const QString& channel, const QString& topic = QString());
/*! \a reason empty: back. */
OutLine away(const QString& reason);
OutLine whois(const QString& nick);
OutLine names(const QString& channel);
OutLine invite(const QString& nick, const QString& channel);
OutLine kick(const QString& channel, const QString& nick, const QString& reason = QString());
/*! \a modes as typed (the modes and their arguments); \a target alone when they are empty. */
OutLine mode(const QString& target, const QString& modes = QString());
/*! \a line as typed. */
OutLine raw(const QString& line);

} // namespace out

} // namespace irc
