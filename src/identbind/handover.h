/*
    The bind helper's one message to the client, over the AF_UNIX socket pair: a text, with up to two
    descriptors attached (SCM_RIGHTS). Plain C, shared by the helper, the tests' stand-ins for it and the
    client that receives it.
*/
#pragma once

#include <errno.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

/* The longest text a message carries, and the most descriptors attached to it. */
enum { kHandoverTextMax = 256, kHandoverFdsMax = 2 };

/* Sends `text` over `channel` with the `count` descriptors of `fds`; 0 when it all went, -1 otherwise. */
static inline int sendHandover(int channel, const char* text, const int* fds, int count)
{
    struct iovec payload = {(void*)text, strlen(text)};
    union {
        char buffer[CMSG_SPACE(kHandoverFdsMax * sizeof(int))];
        struct cmsghdr align;
    } control;
    memset(&control, 0, sizeof control);
    struct msghdr message;
    memset(&message, 0, sizeof message);
    message.msg_iov = &payload;
    message.msg_iovlen = 1;
    if (count > kHandoverFdsMax) {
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

/*
    Takes one message from `channel` without waiting for it: up to `capacity` bytes of its text into `text`
    (not terminated), and its descriptors, close-on-exec, into `fds`, `*count` of them; any beyond
    kHandoverFdsMax are closed. Returns the text's length: 0 with no descriptors when the other end has gone;
    -1 on an error, with errno (EAGAIN or EWOULDBLOCK: no message has come yet).
*/
static inline ssize_t receiveHandover(int channel, char* text, size_t capacity, int* fds, int* count)
{
    struct iovec payload = {text, capacity};
    union {
        char buffer[CMSG_SPACE(kHandoverFdsMax * sizeof(int))];
        struct cmsghdr align;
    } control;
    memset(&control, 0, sizeof control);
    struct msghdr message;
    memset(&message, 0, sizeof message);
    message.msg_iov = &payload;
    message.msg_iovlen = 1;
    message.msg_control = control.buffer;
    message.msg_controllen = sizeof control.buffer;
    *count = 0;
    ssize_t got;
    do
        got = recvmsg(channel, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    while (got < 0 && errno == EINTR);
    if (got < 0)
        return -1;
    for (struct cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS)
            continue;
        const size_t attached = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < attached; ++i) {
            int fd;
            memcpy(&fd, CMSG_DATA(header) + i * sizeof(int), sizeof fd);
            if (*count < kHandoverFdsMax)
                fds[(*count)++] = fd;
            else
                close(fd);
        }
    }
    return got;
}
