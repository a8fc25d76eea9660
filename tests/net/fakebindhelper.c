/*
    Stand-ins for the ident port's bind helper that misbehave, one way each (FAKE_BEHAVIOUR at build time), so
    the client's side of the hand-over can be shown to keep only a socket that listens on the port it asked for.
*/
#define _GNU_SOURCE
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#define WRONG_PORT 1     /* a listening socket on a port of the system's choosing */
#define NOT_LISTENING 2  /* a TCP socket that is bound but does not listen */
#define REFUSES 3        /* says why it has no socket */
#define SILENT 4         /* exits without a word */
#define HANGS 5          /* never answers */
#define TWO_SOCKETS 6    /* a listening socket on the wrong port, and a second one */

static void send_socket(const char* text, int fd, int second)
{
    struct iovec payload = {(void*)text, strlen(text)};
    union {
        char buffer[CMSG_SPACE(2 * sizeof(int))];
        struct cmsghdr align;
    } control;
    memset(&control, 0, sizeof control);
    struct msghdr message;
    memset(&message, 0, sizeof message);
    message.msg_iov = &payload;
    message.msg_iovlen = 1;
    if (fd >= 0) {
        const int count = second >= 0 ? 2 : 1;
        const int fds[2] = {fd, second};
        message.msg_control = control.buffer;
        message.msg_controllen = CMSG_SPACE(count * sizeof(int));
        struct cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(count * sizeof(int));
        memcpy(CMSG_DATA(header), fds, count * sizeof(int));
    }
    sendmsg(STDIN_FILENO, &message, MSG_NOSIGNAL);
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
    case TWO_SOCKETS:
        send_socket("L", tcp_socket(1), tcp_socket(1));
        return 0;
    }
    return 3;
}
