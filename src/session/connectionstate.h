#pragma once

#include "irc/isupport.h"
#include "irc/linecodec.h"
#include "session/login.h"
#include "session/registration.h"

#include <QList>
#include <QString>

#include <memory>

/*!
    Everything one connection knows, from its Connect to the next: a Connect starts it afresh with one
    assignment. Close leaves it as it is, so the window still shows what the connection left.
*/
struct ConnectionState {
    // What the user gave at Connect, and the server row it picked.
    QString strServerHost;
    int intServerPort = 0;
    QString strUserName;
    QString typedNick;
    QString typedName;
    // The connection once it stands: what the ident answer and USER name.
    QString strLocalHostName;
    QString strLocalPort;
    QString strRemoteHost;
    QString strRemotePort;
    QString strIdentQuery;
    QString strRealName;

    bool blnRegistered = false;
    bool blnNamesDone = false;
    // Where the names reply in progress writes its next name.
    int intMemberIndex = 0;
    bool namesReplyOpen = false;

    LineFramer framer;
    Registration registration;
    /*! The server password, the capabilities and the SASL login of this connection. */
    std::shared_ptr<LoginFlow> login = std::make_shared<LoginFlow>();
    /*! The server could not prove that it knows the password: the connection was closed for it. */
    bool loginUnproven = false;
    irc::ISupport isupport;
    /*! The nick the server confirmed (001), then renamed by NICK; empty before the welcome. */
    QString nickInUse;
    bool channelLost = false;
    /*! The JOIN of a pick has not been answered yet: lines typed for the channel wait for the answer. */
    bool joinAwaited = false;
    /*! The user left the channel with /part: a pick joins the next one without parting it again. */
    bool leftByPart = false;
    /*! The user asked for names (/names): the reply is shown, up to its end. */
    bool namesAsked = false;
    /*! The user asked to change the user's own modes (/mode NICK ...): the server's MODE is shown. */
    bool userModeAsked = false;
    /*!
        With echo-message: the line just before the one in hand, when it was the user's own to the user's own
        nick (its msgid, command and text). Some servers send such a line twice; the second copy is not shown.
    */
    QString lastToSelf;
    /*! The server's last ERROR text: the reason shown when it then closes the connection. */
    QString serverError;
    bool lossReported = false;

    // Staying connected.
    /*! The connection is a try again after a loss, not the user's Connect. */
    bool triedAgain = false;
    /*! The server refused the user with 465: banned from the server. */
    bool bannedByServer = false;
    /*! Registered with another nick than the one given, which is asked for again once it is free. */
    bool regainingNick = false;
    /*! The nick the user's last /nick asked for, until the server takes it. */
    QString nickAsked;
    /*!
        The ISONs sent and not answered yet, in order: true for the session's own, which asks whether the nick
        given is free; its answer (303) is the session's alone. False for one the user typed (/raw ISON).
    */
    QList<bool> isonAsked;
};
