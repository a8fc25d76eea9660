#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

/*!
    InputHistory is what Up and Down walk in the outgoing box: the lines entered in this run that the session
    took (the latest kKept), commands included, but none that carries a password (carriesPassword()).

    Up from the text being typed shows the latest line, and each further Up the one before it, down to the
    oldest, where Up stays. Down walks back towards the latest, and past it to the text that was being typed
    when the walk began. Entering a line ends the walk.
*/
class InputHistory {
public:
    static constexpr qsizetype kKept = 100;

    /*!
        The session took \a entered, as the box held it (a paste of several lines is one entry). It is kept
        unless it is blank or carries a password; either way the walk ends.
    */
    void add(const QString& entered);

    /*! Up, while the box shows \a shown: the line to show, or nothing when there is no older one. */
    std::optional<QString> older(const QString& shown);
    /*! Down: the line to show, or nothing when the walk is not on. */
    std::optional<QString> newer();

    /*! The lines kept, the oldest first. */
    const QStringList& lines() const { return m_lines; }

    /*!
        True when \a entered (one line or a paste of several, irc::typedLines()) would keep a secret in the
        history. Messages to the channel are not looked at: they went out for all to read. Of the commands, a
        line is held to carry a password, and is not kept, when any of its words (the command's name
        included; a ":" in front and what follows an "@" left out) is, in any case:

        - a word of logging in: pass, password, passwd, oper, identify, id, login, auth, authenticate, sasl,
          register, ghost, recover, release, regain, setpass;
        - a service: any word ending in "serv" (NickServ, ChanServ, NickServ@services.example), the short
          names ns, cs, as, os, hs, ms, bs, and q (Q@CServe.quakenet.org);

        and when it joins a channel with a key (join with more words than the channel), sets a mode with
        "k" in it (the channel's key), or gives a nick with a ":" in it (the "nick:password" some servers
        take). /raw and /quote are read as the line they send.
    */
    static bool carriesPassword(QStringView entered);

    /*!
        \a text, said to \a to, as it may be shown: when the line "/msg TO TEXT" would carry a password
        (carriesPassword()), each word after the first word of logging in in \a text ("IDENTIFY", "AUTH",
        ...) is shown as "****".
    */
    static QString withPasswordHidden(QStringView to, const QString& text);

private:
    QStringList m_lines; // the oldest first
    qsizetype m_at = -1; // the entry shown; -1 while the box shows the text being typed
    QString m_typed;     // the text being typed when the walk began
};
