/*
    The bind helper's one message to the client, over the AF_UNIX socket pair: a text, with up to two
    descriptors attached (SCM_RIGHTS). Plain C, shared by the helper and the tests' stand-ins for it.
*/
#pragma once

#include <errno.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/uio.h>

/* Sends `text` over `channel` with the `count` descriptors of `fds`; 0 when it all went, -1 otherwise. */
static inline int sendHandover(int channel, const char* text, const int* fds, int count)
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
    if (count > 2) {
        errno = EINVAL;
        return -1;
    }
    if (count > 0) {
        message.msg_control = control.buffer;
        message.msg_controllen = CMSG_SPACE(count * sizeof(int));
        struct cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(count * sizeof(int));
        memcpy(CMSG_DATA(header), fds, count * sizeof(int));
    }
    ssize_t sent;
    do
        sent = sendmsg(channel, &message, MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    return sent == (ssize_t)payload.iov_len ? 0 : -1;
}
