#pragma once

#include "realclient.h"

#include "app/options.h"

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

/*!
    What the tests of logging in on real servers share: the window made from the command line the user would
    type (--account, --password-file, --tls-cert, --server-password-file), secret files as the options want
    them, an account registered with NickServ, and the times that a line said earlier may be shown with.
*/
namespace logins {

/*! The account that the fixture registers with NickServ, and its password. */
inline const QString kAccount = QStringLiteral("brevlouser");
inline const QString kPassword = QStringLiteral("open-sesame-77");

/*! Writes \a text and a line end to \a name in \a dir, readable by its owner alone; its path, empty on failure. */
inline QString writeSecret(const QTemporaryDir& dir, const QString& name, const QString& text)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    file.write(text.toUtf8() + "\n");
    return path;
}

/*!
    The window for \a arguments as the command line gives them (without the program's name), with no ident
    responder; why it cannot be made in \a error.
*/
inline std::unique_ptr<DocChat> windowFor(const QStringList& arguments, QString* error)
{
    const QStringList line = QStringList{QStringLiteral("brevlo")} + arguments;
    ParsedCommandLine parsed = loadTlsAuthorities(parseCommandLine(line), line);
    if (parsed.outcome != ParsedCommandLine::Outcome::Start) {
        *error = QStringLiteral("the command line %1 is refused: %2").arg(arguments.join(u' '), parsed.text);
        return nullptr;
    }
    SessionOptions options = parsed.options.session;
    options.identPort = 0;
    auto window = std::make_unique<DocChat>(std::move(options));
    window->show();
    return window;
}

/*!
    Registers \a kAccount with NickServ from \a probe (registered with that nick on the server); with
    \a fingerprint, also adds that certificate fingerprint to the account. Why not, empty when done.
*/
inline QString registerAccount(IrcProbe& probe, const QString& fingerprint = {})
{
    probe.send(QStringLiteral("PRIVMSG NickServ :REGISTER %1 brevlo@example.org").arg(kPassword));
    if (probe
            .waitForLine(
                QRegularExpression(QStringLiteral("^:NickServ!\\S+ NOTICE %1 :.*is now registered").arg(probe.nick())))
            .isEmpty())
        return QStringLiteral("NickServ did not register %1").arg(kAccount);
    if (fingerprint.isEmpty())
        return {};
    probe.send(QStringLiteral("PRIVMSG NickServ :CERT ADD ") + fingerprint);
    if (probe.waitForLine(QRegularExpression(QStringLiteral("^:NickServ!\\S+ NOTICE \\S+ :Added fingerprint")))
            .isEmpty())
        return QStringLiteral("NickServ did not add the fingerprint %1").arg(fingerprint);
    return {};
}

/*! The account that \a nick is logged in as by \a asker's WHOIS (330), empty when none. */
inline QString accountOf(IrcProbe& asker, const QString& nick)
{
    asker.send(QStringLiteral("WHOIS ") + nick);
    const QString end = asker.waitForLine(QRegularExpression(QStringLiteral(" 318 \\S+ ") + nick + u' '));
    if (end.isEmpty())
        return QStringLiteral("(no end of WHOIS)");
    const QString line =
        asker.findLine(QRegularExpression(QStringLiteral(" 330 \\S+ ") + nick + QStringLiteral(" \\S+ :")));
    return line.isEmpty() ? QString() : line.split(u' ').value(4);
}

/*!
    How a line said at \a said is stamped when shown at \a now: "[HH:MM] " the same day, "[YYYY-MM-DD HH:MM] "
    on an earlier one, in local time.
*/
inline QString stampOf(const QDateTime& said, const QDateTime& now)
{
    const QDateTime local = said.toLocalTime();
    return local.date() == now.toLocalTime().date() ? local.toString(QStringLiteral("[HH:mm] "))
                                                    : local.toString(QStringLiteral("[yyyy-MM-dd HH:mm] "));
}

/*! The stamps a line may carry that a server \a offsetSeconds behind took from its clock between \a from and
    \a to (this machine's times), shown at \a to. */
inline QStringList stampsBetween(const QDateTime& from, const QDateTime& to, int offsetSeconds)
{
    QStringList stamps;
    for (QDateTime at = from.addSecs(-offsetSeconds - 1); at <= to.addSecs(-offsetSeconds + 1); at = at.addSecs(20)) {
        const QString stamp = stampOf(at, to);
        if (!stamps.contains(stamp))
            stamps << stamp;
    }
    const QString last = stampOf(to.addSecs(-offsetSeconds + 1), to);
    if (!stamps.contains(last))
        stamps << last;
    return stamps;
}

/*! The transcript's line that ends with \a text, empty when there is none. */
inline QString lineEndingWith(const DocChat& window, const QString& text)
{
    const QStringList lines = realclient::transcript(window).split(u'\n');
    for (const QString& line : lines) {
        if (line.endsWith(text))
            return line;
    }
    return {};
}

} // namespace logins
