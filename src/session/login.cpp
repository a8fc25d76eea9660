/*
 * Reads secrets from files, judges whether a password may go over a connection, and carries one
 * connection through capability negotiation and SASL login. opening() gives the first lines;
 * feed() then turns each later line into a Step that the caller carries out. A SASL exchange
 * exists only while m_sasl is set: startSasl() creates it when the negotiation says so, and
 * finishSasl() or refuse() ends it. Most failures let registration go on without a login, but a
 * server that fails to prove itself gets the connection closed.
 */
#include "session/login.h"

#include "irc/outline.h"

#include <QFile>
#include <QFileInfo>
#include <QHostAddress>

#include <algorithm>
#include <utility>

// Failures come back as nullopt with the reason in error, which may be null. Read permission for
// group or others is enough to refuse: modes 640 and 604 fail, 600 passes.
std::optional<QByteArray> readSecretFile(const QString& path, QString* error)
{
    const auto fail = [error](const QString& why) -> std::optional<QByteArray> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    QFile file(path);
    // Unbuffered: the file's bytes are read into the line alone, not into a buffer of the file's too.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return fail(file.errorString());
    // A password that others can read is no secret: the file must be its owner's alone.
    if (file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther))
        return fail(QStringLiteral("others can read it; make it the owner's alone with chmod 600"));
    QByteArray line(4096, '\0');
    // readLine() ends what it stores with a zero byte, so at most 4095 bytes of the line fit in
    // this buffer.
    const qint64 read = file.readLine(line.data(), line.size());
    // A failed read returns -1, which becomes length 0 here and is reported below as an empty
    // first line.
    line.resize(std::max<qint64>(read, 0));
    // Handles both line ends: "abc\r\n" loses the LF, then the CR, and leaves "abc". Blanks stay,
    // since they may belong to the password.
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    if (line.isEmpty())
        return fail(QStringLiteral("its first line is empty"));
    return line;
}

bool isLoopbackHost(QStringView host)
{
    if (host.compare(u"localhost", Qt::CaseInsensitive) == 0)
        return true;
    // Only a literal address parses; any other host name gives a null address and counts as
    // remote, without a DNS lookup.
    const QHostAddress address(host.toString());
    return !address.isNull() && address.isLoopback();
}

// isLoopback is called only when the connection is neither encrypted nor allowed in clear text.
bool passwordMayTravel(QStringView host, bool encrypted, bool allowPlain, bool (*isLoopback)(QStringView))
{
    return encrypted || allowPlain || isLoopback(host);
}

namespace {

// Shows the option's name, never the secret.
event::SecretUnread secretUnread(const QString& option, const QString& why)
{
    return {.option = option, .why = why};
}

} // namespace

QStringList LoginFlow::wantedCapabilities()
{
    return {QStringLiteral("multi-prefix"),  QStringLiteral("away-notify"),  QStringLiteral("account-notify"),
            QStringLiteral("extended-join"), QStringLiteral("chghost"),      QStringLiteral("setname"),
            QStringLiteral("invite-notify"), QStringLiteral("server-time"),  QStringLiteral("batch"),
            QStringLiteral("message-tags"),  QStringLiteral("echo-message"), QStringLiteral("standard-replies"),
            QStringLiteral("cap-notify")};
}

// The initialisers build on each other: m_wantsSasl reads m_hasPassword, and m_caps reads
// m_wantsSasl. Members are initialised in the order the class declares them, so that order must be
// kept.
LoginFlow::LoginFlow(LoginOptions options, bool passwordMayTravel)
    : m_options(std::move(options))
    , m_passwordRefused(!m_options.passwordFile.isEmpty() && !passwordMayTravel)
    , m_hasPassword(!m_options.passwordFile.isEmpty() && passwordMayTravel)
    // Something to log in with, were every mechanism offered.
    , m_wantsSasl(irc::chooseMechanism(u"", m_hasPassword, m_options.clientCertificate, m_options.mechanism))
    // "sasl" is asked for whatever mechanisms it names: when none fits, the login says so.
    , m_caps(wantedCapabilities() + (m_wantsSasl ? QStringList{QStringLiteral("sasl")} : QStringList{}))
{
}

LoginFlow::~LoginFlow() = default;

LoginFlow::Step LoginFlow::opening()
{
    Step step;
    if (!m_options.serverPasswordFile.isEmpty()) {
        QString error;
        // An unreadable server password file is shown but does not stop the connection: CAP LS
        // still goes out, without PASS.
        std::optional<QByteArray> password = readSecretFile(m_options.serverPasswordFile, &error);
        if (password) {
            QString text = QString::fromUtf8(*password);
            step.send << irc::out::pass(text).text();
            irc::wipe(text);
            irc::wipe(*password);
        } else {
            step.show << secretUnread(QStringLiteral("--server-password-file"), error);
        }
    }
    if (m_passwordRefused)
        step.show << event::NotLoggingIn{.why = event::NotLoggingIn::Why::NotEncrypted};
    step.send << irc::CapNegotiation::lsLine();
    return step;
}

bool LoginFlow::takes(const irc::Message& message)
{
    if (message.is(u"CAP") || message.is(u"AUTHENTICATE"))
        return true;
    // A server that does not know CAP answers "421 nick CAP :...", so the rejected command is the
    // second parameter. The negotiation has to see it to know that no CAP reply will come.
    if (message.command == u"421" && message.param(1).compare(u"CAP", Qt::CaseInsensitive) == 0)
        return true;
    const QString& command = message.command;
    return command.size() == 3 && command.startsWith(u"90") && command[2] >= u'0' && command[2] <= u'8';
}

// The order of the branches matters: AUTHENTICATE and the login's numerics are handled first, and
// what is left goes to the negotiation.
LoginFlow::Step LoginFlow::feed(const irc::Message& message)
{
    Step step;
    if (message.is(u"AUTHENTICATE")) {
        if (!m_sasl)
            return step;
        const irc::SaslLogin::Step answer = m_sasl->feed(message);
        if (answer.refused) {
            // refuse() destroys m_sasl, but answer is a value of its own, so its lines can still
            // be sent before the close.
            step = refuse();
            step.send = answer.send;
            return step;
        }
        if (!answer.failed.isEmpty()) {
            step = giveUp(answer.send);
            step.show.prepend(event::LoginFailed{.why = answer.failed});
            return step;
        }
        step.send = answer.send;
        return step;
    }
    if (const std::optional<irc::SaslReply> reply = irc::saslReplyOf(message)) {
        // Outside a login of this connection's, the server's word on one is not taken.
        if (!m_sasl)
            return step;
        // A server that says the login is done before it has proven that it knows the password may be
        // anyone's.
        const bool success =
            reply->kind == irc::SaslReply::Kind::LoggedIn || reply->kind == irc::SaslReply::Kind::LoginDone;
        if (success && !m_sasl->proven()) {
            step = refuse();
            // A lone "*" is SASL's abort.
            step.send.prepend(irc::out::authenticate(QStringLiteral("*")).text());
            return step;
        }
        switch (reply->kind) {
        case irc::SaslReply::Kind::LoggedIn:
            m_loggedIn = true;
            m_shownLoggedIn = true;
            step.show << event::LoggedIn{.account = reply->account};
            break;
        case irc::SaslReply::Kind::LoginDone:
            m_loggedIn = true;
            // When LoggedIn came first, the account has been shown already. A LoginDone on its own
            // names no account here, so the configured one is shown.
            if (!m_shownLoggedIn)
                step.show << event::LoggedIn{.account = m_options.account};
            break;
        case irc::SaslReply::Kind::LoggedOut:
            m_loggedIn = false;
            step.show << event::LoggedOut{};
            break;
        case irc::SaslReply::Kind::Failed:
            step.show << event::LoginFailed{.why = reply->reason, .serverText = reply->serverText};
            break;
        }
        // Not every reply ends the login; one that does also lets the negotiation finish.
        if (reply->endsLogin && m_sasl) {
            const Step finished = finishSasl();
            step.send << finished.send;
        }
        return step;
    }
    const irc::CapNegotiation::Step cap = m_caps.feed(message);
    step.send = cap.send;
    if (cap.startSasl) {
        const Step sasl = startSasl();
        step.send << sasl.send;
        // m_saslTried keeps this notice to one showing, and keeps it away once startSasl() has
        // run.
        step.show << sasl.show;
    } else if (m_wantsSasl && !m_saslTried && m_caps.ended()) {
        // Registration goes on without "sasl": not offered, refused, or no CAP at all.
        m_saslTried = true;
        step.show << event::NotLoggingIn{.why = event::NotLoggingIn::Why::NoSasl};
    }
    return step;
}

// Runs when the negotiation reports that SASL can begin. Each way out without a login calls
// saslFinished(), so that the negotiation is not left waiting.
LoginFlow::Step LoginFlow::startSasl()
{
    m_saslTried = true;
    const std::optional<irc::SaslMechanism> mechanism =
        irc::chooseMechanism(m_caps.value(u"sasl"), m_hasPassword, m_options.clientCertificate, m_options.mechanism);
    QByteArray password;
    // External logs in with the client certificate, so the password file is left unread.
    if (mechanism && *mechanism != irc::SaslMechanism::External) {
        QString error;
        std::optional<QByteArray> read = readSecretFile(m_options.passwordFile, &error);
        if (!read) {
            Step step;
            step.show << secretUnread(QStringLiteral("--password-file"), error);
            step.send = m_caps.saslFinished().send;
            return step;
        }
        password = std::move(*read);
    }
    if (!mechanism) {
        // The mechanisms that could log in with what the user gave.
        QString wanted;
        // A forced mechanism is the only one worth naming; otherwise the name follows from whether
        // a password may be used.
        if (m_options.mechanism)
            wanted = irc::mechanismName(*m_options.mechanism);
        else if (m_hasPassword)
            wanted = QStringLiteral("SCRAM-SHA-256 or PLAIN");
        else
            wanted = irc::mechanismName(irc::SaslMechanism::External);
        return {m_caps.saslFinished().send,
                {event::NotLoggingIn{.why = event::NotLoggingIn::Why::MechanismNotOffered, .mechanism = wanted}}};
    }
    m_sasl = std::make_unique<irc::SaslLogin>(*mechanism, m_options.account, std::move(password));
    // std::move only permits the bytes to be taken, so whatever is still held here is wiped.
    irc::wipe(password);
    return {{m_sasl->startLine()}, {}};
}

LoginFlow::Step LoginFlow::finishSasl()
{
    // With m_sasl gone, feed() ignores late AUTHENTICATE lines and login numerics.
    m_sasl.reset();
    return {m_caps.saslFinished().send, {}};
}

LoginFlow::Step LoginFlow::giveUp(const QStringList& send)
{
    Step step = finishSasl();
    // The login's last lines must go out before those that end the negotiation.
    step.send = send + step.send;
    return step;
}

// Unlike giveUp(), this leaves the negotiation unfinished, as the connection is closing. The send
// list is empty; callers fill it.
LoginFlow::Step LoginFlow::refuse()
{
    m_sasl.reset();
    Step step;
    step.show << event::LoginUnproven{};
    step.close = true;
    return step;
}
