#pragma once

#include "net/socketcontrol.h"
#include "session/chatsession.h"

/*!
    The session's connection to the chat server (Winsock1), which the window never sees (it asks
    ChatSession::isConnected()); the tests look at its state, its address and its signals.
*/
struct SessionSocket {
    static SocketControl& of(ChatSession& session) { return *session.m_winsock; }
};

inline SocketControl& winsockOf(ChatSession& session)
{
    return SessionSocket::of(session);
}
