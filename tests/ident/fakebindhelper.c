/*
    Stand-ins for the ident port's bind helper that misbehave, one way each (FAKE_BEHAVIOUR at build time), so
    the client's side of the hand-over can be shown to keep only a socket that listens on the port it asked for.
*/
#define _GNU_SOURCE
#include "handover.h"

#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#define WRONG_PORT 1    /* a listening socket on a port of the system's choosing */
#define NOT_LISTENING 2 /* a TCP socket that is bound but does not listen */
#define REFUSES 3       /* says why it has no socket */
#define SILENT 4        /* exits without a word */
#define HANGS 5         /* never answers */
#define TWO_SOCKETS 6   /* a listening socket on the wrong port, and a second one */
#define DENIED 7        /* runs without the capability: the port is refused to it */

static void send_socket(const char* text, int fd, int second)
{
    const int fds[2] = {fd, second};
    sendHandover(STDIN_FILENO, text, fds, fd < 0 ? 0 : second < 0 ? 1 : 2);
}

static int tcp_socket(int listening)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in any;
    memset(&any, 0, sizeof any);
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, (const struct sockaddr*)&any, sizeof any);
    if (listening)
        listen(fd, 1);
    return fd;
}

int main(void)
{
    switch (FAKE_BEHAVIOUR) {
    case WRONG_PORT:
        send_socket("L", tcp_socket(1), -1);
        return 0;
    case NOT_LISTENING:
        send_socket("L", tcp_socket(0), -1);
        return 0;
    case REFUSES:
        send_socket("EAddress already in use", -1, -1);
        return 1;
    case SILENT:
        return 1;
    case HANGS:
        sleep(60);
        return 0;
    case DENIED:
        send_socket("EPermission denied", -1, -1);
        return 1;
    case TWO_SOCKETS:
        send_socket("L", tcp_socket(1), tcp_socket(1));
        return 0;
    }
    return 3;
}
