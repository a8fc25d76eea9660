/*
    brevlo-identbind: the one part of Brevlo that may bind a privileged port, and only the ident port.

    Installed with the file capability cap_net_bind_service=ep and nothing else (no setuid), for the members
    of the group brevlo-ident only (root:brevlo-ident, mode 0750), when the administrator allows it through the
    package's question; otherwise it has no capability. Brevlo starts it when it cannot listen on port 113
    itself, with one end of an AF_UNIX socket pair as its standard input and an empty environment. It takes no
    arguments and reads nothing from its caller: it binds TCP port 113 on every local address (IPv6 and IPv4
    in one socket where the system has IPv6, IPv4 alone otherwise), drops every capability, hands the
    listening socket over the socket pair (SCM_RIGHTS) and exits.

    One message goes back over the socket pair: "L" with the listening socket attached, or "E" followed by
    why the port could not be had. Exit status: 0 handed over, 1 the port could not be had or the message not
    sent, 2 not started the way Brevlo starts it (arguments given, standard input not a socket pair).
*/
#define _GNU_SOURCE
#include "handover.h"

#include <errno.h>
#include <linux/capability.h>
#include <netinet/in.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

enum { kIdentPort = 113, kBacklog = 16, kChannel = STDIN_FILENO };

static const char kName[] = "brevlo-identbind";

/* Standard input must be what Brevlo hands over: a socket pair of the packet kind. */
static int isSocketPair(int fd)
{
    int domain = 0;
    int type = 0;
    socklen_t length = sizeof domain;
    if (getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &length) != 0 || domain != AF_UNIX)
        return 0;
    length = sizeof type;
    return getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_SEQPACKET;
}

/* A listening TCP socket on port 113 of address family `family`, or -1 with errno set. */
static int listenOn(int family)
{
    const int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const int on = 1;
    const int off = 0;
    /* As Qt's own listening sockets: a port whose last connection is in TIME_WAIT can be had again. */
    int ok = setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0;
    if (ok && family == AF_INET6) {
        struct sockaddr_in6 any;
        memset(&any, 0, sizeof any);
        any.sin6_family = AF_INET6;
        any.sin6_addr = in6addr_any;
        any.sin6_port = htons(kIdentPort);
        /* One socket for both: a server reached over IPv4 asks from a v4-mapped address. */
        ok = setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off) == 0 &&
             bind(fd, (const struct sockaddr*)&any, sizeof any) == 0;
    } else if (ok) {
        struct sockaddr_in any;
        memset(&any, 0, sizeof any);
        any.sin_family = AF_INET;
        any.sin_addr.s_addr = htonl(INADDR_ANY);
        any.sin_port = htons(kIdentPort);
        ok = bind(fd, (const struct sockaddr*)&any, sizeof any) == 0;
    }
    if (ok && listen(fd, kBacklog) == 0)
        return fd;
    const int saved = errno;
    close(fd);
    errno = saved;
    return -1;
}

/* Gives up the permitted and effective capabilities: nothing after the bind needs them. */
static void dropCapabilities(void)
{
    struct __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    struct __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3];
    memset(data, 0, sizeof data);
    syscall(SYS_capset, &header, data);
}

/* Sends "L" with `listener` attached, or "E" and `why` when there is no listener. */
static int sendResult(int listener, const char* why)
{
    char text[kHandoverTextMax];
    snprintf(text, sizeof text, "%s%s", listener >= 0 ? "L" : "E", listener >= 0 ? "" : why);
    return sendHandover(kChannel, text, &listener, listener >= 0 ? 1 : 0);
}

int main(int argc, char** argv)
{
    (void)argv;
    if (argc != 1) {
        fprintf(stderr, "%s: takes no arguments; Brevlo starts it to listen on the ident port, %d\n", kName,
                kIdentPort);
        return 2;
    }
    if (!isSocketPair(kChannel)) {
        fprintf(stderr, "%s: standard input is not the socket pair Brevlo starts it with\n", kName);
        return 2;
    }

    int listener = listenOn(AF_INET6);
    int error = errno;
    if (listener < 0 && (error == EAFNOSUPPORT || error == EADDRNOTAVAIL)) {
        listener = listenOn(AF_INET); /* a system without IPv6 */
        error = errno;
    }
    dropCapabilities();

    if (sendResult(listener, listener >= 0 ? "" : strerror(error)) != 0) {
        fprintf(stderr, "%s: cannot hand the socket over: %s\n", kName, strerror(errno));
        return 1;
    }
    return listener >= 0 ? 0 : 1;
}
