#pragma once

#include "ircdserver.h"
#include "ircprobe.h"
#include "testneeds.h"

#include "document/docchat.h"
#include "session/chatsession.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTest>

#include <memory>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

/*!
    What the integration tests share: the chat window pointed at a real server on 127.0.0.1, and a few waits
    on what it shows.
*/
namespace realclient {

inline constexpr int kIdentPort = 113;

/*!
    Port 113 for one test function. Every Brevlo test run on this machine takes the same lock
    (kIdentPortLock, flock) before it binds the port, so two runs (two worktrees, the normal and the sanitizer
    build) never fight over it; the lock goes with the object, or with the process. Declare it before the
    window, so that the window's responder has closed the port when the lock is let go:

        IdentPortClaim identPort;
        REQUIRE_OR_SKIP(identPort.unavailableReason());
*/
class IdentPortClaim {
public:
    static constexpr const char* kIdentPortLock = "/tmp/brevlo-ident-port.lock";

    explicit IdentPortClaim(int waitMs = 150000)
    {
        m_fd = ::open(kIdentPortLock, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (m_fd < 0)
            m_fd = ::open(kIdentPortLock, O_RDONLY | O_CLOEXEC);
        if (m_fd < 0) {
            m_reason = QStringLiteral("cannot open %1: %2").arg(QLatin1String(kIdentPortLock), qt_error_string());
            return;
        }
        if (!QTest::qWaitFor([this] { return ::flock(m_fd, LOCK_EX | LOCK_NB) == 0; }, waitMs)) {
            m_reason = QStringLiteral("another test run held %1 (port 113) for %2 s")
                           .arg(QLatin1String(kIdentPortLock))
                           .arg(waitMs / 1000);
            return;
        }
        QTcpServer probe;
        if (!probe.listen(QHostAddress::Any, kIdentPort))
            m_reason = QStringLiteral("port 113 cannot be had (%1): the ident cases need root and a free port 113")
                           .arg(probe.errorString());
    }
    ~IdentPortClaim()
    {
        if (m_fd >= 0)
            ::close(m_fd); // lets the lock go
    }
    Q_DISABLE_COPY_MOVE(IdentPortClaim)

    /*! Why the port cannot be had; empty when the test may bind it. */
    const QString& unavailableReason() const { return m_reason; }

private:
    int m_fd = -1;
    QString m_reason;
};

/*! A window whose server picker shows ircs://127.0.0.1 at \a port first, selected, its certificate checked by
    \a policy. */
inline std::unique_ptr<DocChat> makeTlsWindow(quint16 port, const TlsPolicy& policy, int identPort)
{
    SessionOptions options;
    options.servers.prepend(
        {QStringLiteral("ircs://127.0.0.1:%1").arg(port), QStringLiteral("127.0.0.1"), port, true});
    options.identPort = identPort;
    options.tls = policy;
    auto window = std::make_unique<DocChat>(std::move(options));
    window->show();
    return window;
}

/*! A window whose server picker shows 127.0.0.1 at \a port first, selected. */
inline std::unique_ptr<DocChat> makeWindow(quint16 port, int identPort)
{
    SessionOptions options;
    options.servers.prepend({QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("127.0.0.1"), port});
    options.identPort = identPort;
    auto window = std::make_unique<DocChat>(std::move(options));
    window->show();
    return window;
}

inline QString transcript(const DocChat& window)
{
    return window.rtxtInput()->toPlainText();
}

/*! Waits until the transcript shows \a text (a line without its line end) as often as \a times. */
inline bool waitForTranscript(const DocChat& window, const QString& text, int times = 1, int timeoutMs = 20000)
{
    return QTest::qWaitFor([&] { return transcript(window).count(text) >= times; }, timeoutMs);
}

inline QStringList members(const DocChat& window)
{
    QStringList names;
    const QAbstractItemModel* shown = window.lstNames()->model();
    for (int i = 0; i < shown->rowCount(); ++i)
        names << shown->index(i, 0).data().toString();
    return names;
}

inline bool waitForMembers(const DocChat& window, QStringList expected, int timeoutMs = 20000)
{
    expected.sort();
    return QTest::qWaitFor(
        [&] {
            QStringList names = members(window);
            names.sort();
            return names == expected;
        },
        timeoutMs);
}

/*! A nick as the server lists it in a names reply, with the channel operator's "@" where it has one. */
inline QString listed(const QString& nick, bool op)
{
    return op ? QStringLiteral("@") + nick : nick;
}

/*! The client's own JOIN of #Pakistan, as another member of the channel sees it. */
inline const QRegularExpression kClientJoined(QStringLiteral("^:tester!(\\S+)@\\S+ JOIN :?#Pakistan$"));

/*! Fills the three boxes as a user would have them and presses Connect. */
inline void fillAndConnect(DocChat& window)
{
    window.txtNick()->setText(QStringLiteral("tester"));
    window.txtName()->setText(QStringLiteral("Real Name"));
    window.txtLogin()->setText(QStringLiteral("john@example.org"));
    window.cmdConnect()->click();
}

/*! Connects \a probe to the server at \a port, registers it as \a nick and joins \a channels. */
inline bool ready(IrcProbe& probe, quint16 port, const QString& nick, const QStringList& channels)
{
    if (!probe.connectTo(port) || !probe.registerAs(nick))
        return false;
    for (const QString& channel : channels) {
        if (!probe.join(channel))
            return false;
    }
    return true;
}

/*! The client's user name and real name as the server keeps them, from its WHOIS reply (311): the user name
    is "~john" when no ident answer was taken. */
struct Whois {
    QString user;
    QString realName;
};

inline Whois whois(IrcProbe& asker, const QString& nick)
{
    asker.send(QStringLiteral("WHOIS ") + nick);
    const QString line =
        asker.waitForLine(QRegularExpression(QStringLiteral(" 311 \\S+ ") + nick + QStringLiteral(" ")));
    // :server 311 asker tester ~john localhost * :Real Name
    const QStringList words = line.split(u' ');
    const qsizetype colon = line.indexOf(QStringLiteral(" :"));
    return {words.value(4), colon < 0 ? QString() : line.mid(colon + 2)};
}

} // namespace realclient

/*!
    Starts \a server or fails. Where servers of \a kind cannot run here the test skips, or fails in CI (see
    REQUIRE_OR_SKIP).
*/
#define START_SERVER(server)                                                                                           \
    REQUIRE_OR_SKIP(IrcdServer::unavailableReason(kind));                                                              \
    QVERIFY2(server.start(), qPrintable(server.errorString()))
