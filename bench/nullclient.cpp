// brevlo_nullclient: the flood benchmark's reference client. It registers, joins the channel the server's
// message of the day is followed by, and then only cuts what it reads into lines and answers PING: no window,
// no parsing beyond that, no memory of the lines. Its rate in a flood is what reading and line splitting
// alone allow on the machine, measured by the same server in the same run as the real client's.
//
//   brevlo_nullclient --server 127.0.0.1:PORT [--nick NICK] [other options of the client, ignored]
//
// It takes the real client's command line, so the benchmark starts it as it starts Brevlo, and ends when the
// server closes the connection.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

bool sendAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix(size_t(n));
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    std::string server;
    std::string nick = "bench";
    std::string channel = "#Pakistan";
    for (int i = 1; i + 1 < argc; ++i) {
        const std::string_view option = argv[i];
        if (option == "--server")
            server = argv[++i];
        else if (option == "--nick")
            nick = argv[++i];
    }
    const size_t colon = server.rfind(':');
    if (colon == std::string::npos) {
        std::fprintf(stderr, "brevlo_nullclient: --server HOST:PORT wanted\n");
        return 2;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(std::atoi(server.c_str() + colon + 1)));
    if (::inet_pton(AF_INET, server.substr(0, colon).c_str(), &address.sin_addr) != 1) {
        std::fprintf(stderr, "brevlo_nullclient: %s is no IPv4 address\n", server.c_str());
        return 2;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        std::fprintf(stderr, "brevlo_nullclient: cannot connect to %s: %s\n", server.c_str(), std::strerror(errno));
        return 1;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (!sendAll(fd, "NICK " + nick + "\r\nUSER " + nick + " 0 * :Bench\r\n"))
        return 1;

    // One buffer; the lines are cut where they stand, and a line cut by the end of a read moves to the front.
    std::vector<char> buffer(1 << 20);
    size_t held = 0;
    bool joined = false;
    for (;;) {
        if (held == buffer.size())
            held = 0; // a line longer than the buffer: dropped
        const ssize_t n = ::recv(fd, buffer.data() + held, buffer.size() - held, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        held += size_t(n);
        const char* start = buffer.data();
        const char* const end = buffer.data() + held;
        std::string answers;
        while (const char* lf = static_cast<const char*>(std::memchr(start, '\n', size_t(end - start)))) {
            std::string_view line(start, size_t(lf - start));
            start = lf + 1;
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            if (line.substr(0, 5) == "PING ") {
                answers += "PONG ";
                answers += line.substr(5);
                answers += "\r\n";
            } else if (!joined && line.find(" 376 ") != std::string_view::npos) {
                joined = true;
                answers += "JOIN " + channel + "\r\n";
            }
        }
        held = size_t(end - start);
        std::memmove(buffer.data(), start, held);
        if (!answers.empty() && !sendAll(fd, answers))
            break;
    }
    ::close(fd);
    return 0;
}
