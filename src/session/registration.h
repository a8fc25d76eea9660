#pragma once

#include "session/chatevent.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

/*!
    Registration is what one connection's registration knows and decides: the NICK and USER that register
    the user, the nicks tried in turn when the server refuses one, and the lines that end the registration.
    It sends nothing itself: the session sends what it returns, and paces NICK and USER with its pause.
*/
class Registration {
public:
    /*! Nicks tried in turn when the server refuses the one registered with. */
    static constexpr int kNickAttempts = 5;

    /*! True once nickLine() has been asked: a connection registers once. */
    bool started() const { return m_started; }

    /*! The NICK that registers \a typedNick (line breaks taken out). */
    QString nickLine(const QString& typedNick);
    /*!
        The USER line. The host fields are words: an IPv6 address ("::1") would read as the trailing
        parameter, so each stands as irc::userHostField() makes it.
    */
    static QString userLine(const QString& userName, const QString& localHost, const QString& remoteHost,
                            const QString& realName);

    /*! The nick that registration asked for. */
    const QString& registeredNick() const { return m_registeredNick; }

    /*!
        The server refused a nick before its welcome (432, 433, 436, 437; \a params the refusal's
        parameters): what the transcript says, and the NICK to try next, empty when none is left. The
        transcript says that none is left once, and then nothing.
    */
    struct Retry {
        std::optional<event::NickRefused> shown;
        QString nickLine;
    };
    Retry refused(QStringView numeric, const QStringList& params);

    /*! A line that ends the message of the day, or says there is none (376, 422): registration is done. */
    static bool endsMotd(QStringView command);
    static bool isWelcome(QStringView command);

private:
    bool m_started = false;
    QString m_registeredNick;
    int m_nickAttempts = 0;
};
