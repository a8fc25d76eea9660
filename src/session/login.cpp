#include "session/login.h"

#include "irc/outline.h"

#include <QFile>
#include <QFileInfo>

#include <utility>

std::optional<QByteArray> readSecretFile(const QString& path, QString* error)
{
    const auto fail = [error](const QString& why) -> std::optional<QByteArray> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(file.errorString());
    // A password that others can read is no secret: the file must be its owner's alone.
    if (file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther))
        return fail(QStringLiteral("others can read it; make it the owner's alone with chmod 600"));
    QByteArray line = file.readLine(4096);
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    if (line.isEmpty())
        return fail(QStringLiteral("its first line is empty"));
    return line;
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

LoginFlow::LoginFlow(LoginOptions options)
    : m_options(std::move(options))
    , m_caps(wantedCapabilities() + (m_options.wantsSasl() ? QStringList{QStringLiteral("sasl")} : QStringList{}),
             [this](const QString& name, const QString& value) {
                 // "sasl" only when one of its mechanisms can log in with what the user gave.
                 return name != u"sasl" || irc::chooseMechanism(value, !m_options.passwordFile.isEmpty(),
                                                                m_options.clientCertificate, m_options.mechanism);
             })
{
}

LoginFlow::~LoginFlow() = default;

LoginFlow::Step LoginFlow::opening()
{
    Step step;
    if (!m_options.serverPasswordFile.isEmpty()) {
        QString error;
        std::optional<QByteArray> password = readSecretFile(m_options.serverPasswordFile, &error);
        if (password) {
            step.send << irc::out::pass(QString::fromUtf8(*password)).text();
            irc::wipe(*password);
        } else {
            step.show << secretUnread(QStringLiteral("--server-password-file"), error);
        }
    }
    step.send << irc::CapNegotiation::lsLine();
    return step;
}

bool LoginFlow::takes(const irc::Message& message)
{
    if (message.is(u"CAP") || message.is(u"AUTHENTICATE"))
        return true;
    if (message.command == u"421" && message.param(1).compare(u"CAP", Qt::CaseInsensitive) == 0)
        return true;
    const QString& command = message.command;
    return command.size() == 3 && command.startsWith(u"90") && command[2] >= u'0' && command[2] <= u'8';
}

LoginFlow::Step LoginFlow::feed(const irc::Message& message)
{
    Step step;
    if (message.is(u"AUTHENTICATE")) {
        if (!m_sasl)
            return step;
        const irc::SaslLogin::Step answer = m_sasl->feed(message);
        step.send = answer.send;
        if (answer.refused) {
            m_sasl.reset();
            step.show << event::LoginUnproven{};
            step.close = true;
        }
        return step;
    }
    if (const std::optional<irc::SaslReply> reply = irc::saslReplyOf(message)) {
        switch (reply->kind) {
        case irc::SaslReply::Kind::LoggedIn:
            m_loggedIn = true;
            m_shownLoggedIn = true;
            step.show << event::LoggedIn{.account = reply->account};
            break;
        case irc::SaslReply::Kind::LoginDone:
            m_loggedIn = true;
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
        step.show << sasl.show;
    }
    return step;
}

LoginFlow::Step LoginFlow::startSasl()
{
    const std::optional<irc::SaslMechanism> mechanism = irc::chooseMechanism(
        m_caps.value(u"sasl"), !m_options.passwordFile.isEmpty(), m_options.clientCertificate, m_options.mechanism);
    QByteArray password;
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
    if (!mechanism)
        return {m_caps.saslFinished().send, {}};
    m_sasl = std::make_unique<irc::SaslLogin>(*mechanism, m_options.account, std::move(password));
    irc::wipe(password);
    return {{m_sasl->startLine()}, {}};
}

LoginFlow::Step LoginFlow::finishSasl()
{
    m_sasl.reset();
    return {m_caps.saslFinished().send, {}};
}
