#pragma once

#include "faketime.h"
#include "scriptedserver.h"

#include "document/docchat.h"

#include <QLineEdit>
#include <QPushButton>

/*! Options whose first server, the pick at start-up, is \a server; any free ident port; pauses that take
    no wall-clock time. */
inline SessionOptions scriptedServerOptions(const ScriptedServer& server)
{
    SessionOptions options;
    options.servers.prepend({QStringLiteral("local"), QStringLiteral("127.0.0.1"), int(server.port())});
    options.identPort = 0;
    options.pause = instantPause();
    return options;
}

/*! Fills the three boxes as a user would, presses Connect and waits until \a server has NICK and USER. */
inline bool connectAndRegister(DocChat& chat, ScriptedServer& server)
{
    chat.txtNick()->setText(QStringLiteral("tester"));
    chat.txtName()->setText(QStringLiteral("Real Name"));
    chat.txtLogin()->setText(QStringLiteral("me@example.org"));
    chat.cmdConnect()->click();
    return server.waitForLineStartingWith(QStringLiteral("USER "));
}
