// limit_client: N bots logging on to the local realm and joining one channel,
// the way Quorvil's bots do it (the BNLS road, Starcraft, the same packets
// with the same fields in the same order), in one thread on one epoll set
// with no toolkit at all. It does nothing with an event but count it, so its
// time and CPU are what the work costs at the least: bench_realm runs it
// beside the program against the same realm build and prints the ratio.
//
//   limit_client ADDRESS N [--bnls ADDRESS] [--home CHANNEL] [--channel-size K]
//                [--password BNLSPASSWORD] [--interval-us US] [--timeout-s S]
//
// --channel-size K puts K bots to a channel ("Bench 0", "Bench 1", ...) instead
// of everyone in CHANNEL.
//
// Bots start one per interval (1000 us, as the program's connection queue
// takes one row per millisecond). It prints one line:
//   limit: IN of N in channel after MS ms, CPU S s (user U, system Y), EVENTS chat events, READS
//   reads
// and exits 0 when all are in channel, 1 otherwise.

#include "LimitWire.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using namespace limitwire;

struct Bot {
    int bnls = -1, bnet = -1;
    std::string name, home;
    uint32_t serverToken = 0, clientToken = 0, exeVersion = 0, exeHash = 0, versionByte = 0;
    std::string exeInfo, keyHash;
    bool inChannel = false;
};

struct Conn {
    int bot = -1;
    bool isBnet = false;
    bool connecting = true;
    std::string in, out;
};

struct Client {
    sockaddr_in bnlsAddress{}, bnetAddress{};
    std::string home = "Bench Hall";
    long channelSize = 0; // 0: everyone at home in `home`; else this many to a channel
    std::string password = "bench1";
    int epoll = -1;
    std::vector<Bot> bots;
    std::vector<Conn> conns; // by descriptor
    long inChannel = 0;
    unsigned long long events = 0, reads = 0;
    bool failed = false;

    Conn& conn(int fd) {
        if (size_t(fd) >= conns.size())
            conns.resize(size_t(fd) + 1024);
        return conns[size_t(fd)];
    }

    int open(const sockaddr_in& to, int bot, bool isBnet) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            std::perror("socket");
            failed = true;
            return -1;
        }
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 &&
            errno != EINPROGRESS) {
            std::perror("connect");
            ::close(fd);
            failed = true;
            return -1;
        }
        Conn& c = conn(fd);
        c = Conn{};
        c.bot = bot;
        c.isBnet = isBnet;
        epoll_event ev{};
        ev.events = EPOLLOUT;
        ev.data.fd = fd;
        ::epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &ev);
        return fd;
    }

    void close(int fd) {
        ::epoll_ctl(epoll, EPOLL_CTL_DEL, fd, nullptr);
        ::close(fd);
        conns[size_t(fd)] = Conn{};
    }

    void send(int fd, const std::string& bytes) {
        Conn& c = conns[size_t(fd)];
        if (c.connecting || !c.out.empty()) {
            c.out += bytes;
            return;
        }
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        const size_t sent = n > 0 ? size_t(n) : 0;
        if (sent == bytes.size())
            return;
        c.out.assign(bytes, sent, std::string::npos);
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLOUT;
        ev.data.fd = fd;
        ::epoll_ctl(epoll, EPOLL_CTL_MOD, fd, &ev);
    }

    void start(int bot) {
        Bot& b = bots[size_t(bot)];
        b.name = std::string("b").append(std::to_string(bot + 1));
        b.home = channelSize > 0 ? std::string("Bench ").append(std::to_string(bot / channelSize))
                                 : home;
        b.bnls = open(bnlsAddress, bot, false);
    }

    void connected(int fd) {
        Conn& c = conns[size_t(fd)];
        int error = 0;
        socklen_t len = sizeof error;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len);
        if (error != 0) {
            std::fprintf(stderr, "limit_client: connect failed: %s\n", std::strerror(error));
            failed = true;
            return;
        }
        c.connecting = false;
        epoll_event ev{};
        ev.events = EPOLLIN | (c.out.empty() ? 0u : uint32_t(EPOLLOUT));
        ev.data.fd = fd;
        ::epoll_ctl(epoll, EPOLL_CTL_MOD, fd, &ev);
        Bot& b = bots[size_t(c.bot)];
        if (!c.isBnet) {
            send(fd, bnls(BNLS_AUTHORIZE, Body().string("tovak")));
            return;
        }
        // The protocol byte, then the version challenge's request.
        std::string hello(1, '\x01');
        hello += bnet(SID_AUTH_INFO, Body()
                                         .dword(0)
                                         .bytes("68XI")
                                         .bytes("RATS")
                                         .dword(b.versionByte)
                                         .dword(0)
                                         .dword(0)
                                         .dword(1152)
                                         .dword(4147)
                                         .dword(4147)
                                         .string("USA")
                                         .string("United States"));
        send(fd, hello);
    }

    void flushOut(int fd) {
        Conn& c = conns[size_t(fd)];
        while (!c.out.empty()) {
            const ssize_t n = ::send(fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
            if (n <= 0)
                return;
            c.out.erase(0, size_t(n));
        }
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = fd;
        ::epoll_ctl(epoll, EPOLL_CTL_MOD, fd, &ev);
    }

    void onBnls(int fd, Bot& b, std::string_view m) {
        switch (uint8_t(m[2])) {
        case BNLS_AUTHORIZE: {
            char hex[9];
            std::snprintf(hex, sizeof hex, "%08X", dwordAt(m, 3));
            send(fd, bnls(BNLS_AUTHORIZEPROOF, Body().dword(crc32(password + hex))));
            break;
        }
        case BNLS_AUTHORIZEPROOF:
            send(fd, bnls(BNLS_REQUESTVERSIONBYTE, Body().dword(kStarcraftBnlsId)));
            break;
        case BNLS_REQUESTVERSIONBYTE:
            b.versionByte = dwordAt(m, 7);
            b.bnet = open(bnetAddress, int(&b - bots.data()), true);
            break;
        case BNLS_VERSIONCHECK:
            b.exeVersion = dwordAt(m, 7);
            b.exeHash = dwordAt(m, 11);
            b.exeInfo = m.size() > 16 ? std::string(m.substr(15, m.size() - 16)) : std::string();
            send(fd, bnls(BNLS_CDKEY, Body().dword(b.serverToken).string("1")));
            break;
        case BNLS_CDKEY:
            b.clientToken = dwordAt(m, 7);
            b.keyHash = m.size() > 11 ? std::string(m.substr(11)) : std::string();
            send(b.bnet, bnet(SID_AUTH_CHECK, Body()
                                                  .dword(b.clientToken)
                                                  .dword(b.exeVersion)
                                                  .dword(b.exeHash)
                                                  .dword(1)
                                                  .dword(0)
                                                  .bytes(b.keyHash)
                                                  .string(b.exeInfo)
                                                  .string(b.name)));
            break;
        case BNLS_HASHDATA:
            send(b.bnet, bnet(SID_LOGONRESPONSE2, Body()
                                                      .dword(b.clientToken)
                                                      .dword(b.serverToken)
                                                      .bytes(m.substr(3))
                                                      .string(b.name)));
            break;
        default:
            break;
        }
    }

    void onBnet(int fd, Bot& b, std::string_view p) {
        switch (uint8_t(p[1])) {
        case SID_NULL:
            send(fd, bnet(SID_NULL));
            break;
        case SID_PING:
            send(fd, bnet(SID_PING, Body().bytes(p.substr(4, 4))));
            break;
        case SID_AUTH_INFO: {
            b.serverToken = dwordAt(p, 8);
            const char digit = p.size() > 33 ? p[33] : '0';
            const uint32_t file = digit >= '0' && digit <= '9' ? uint32_t(digit - '0') : 0;
            send(b.bnls, bnls(BNLS_VERSIONCHECK, Body()
                                                     .dword(kStarcraftBnlsId)
                                                     .dword(file)
                                                     .bytes(p.size() > 39 ? p.substr(39) : "")
                                                     .bytes(std::string_view("\0", 1))));
            break;
        }
        case SID_AUTH_CHECK:
            if (dwordAt(p, 4) != 0) {
                std::fprintf(stderr, "limit_client: %s refused: 0x%x\n", b.name.c_str(),
                             dwordAt(p, 4));
                failed = true;
                break;
            }
            send(fd, bnet(SID_UDPPINGRESPONSE, Body().bytes("tenb")) + bnet(SID_GETICONDATA));
            send(b.bnls, bnls(BNLS_HASHDATA, Body()
                                                 .dword(1) // the password "x"
                                                 .dword(2)
                                                 .bytes("x")
                                                 .dword(b.clientToken)
                                                 .dword(b.serverToken)));
            break;
        case SID_LOGONRESPONSE2:
            if (p.size() > 4 && p[4] != 0) {
                std::fprintf(stderr, "limit_client: %s logon failed\n", b.name.c_str());
                failed = true;
                break;
            }
            send(fd, bnet(SID_ENTERCHAT, Body().string(b.name).string("")) +
                         bnet(SID_GETCHANNELLIST, Body().bytes("RATS")) +
                         bnet(SID_JOINCHANNEL, Body().dword(1).string("L")));
            break;
        case SID_ENTERCHAT:
            if (b.bnls >= 0) {
                close(b.bnls);
                b.bnls = -1;
            }
            send(fd, bnet(SID_CHATCOMMAND, Body().string("/join " + b.home)));
            break;
        case SID_CHATEVENT:
            ++events;
            // In channel at the channel event naming home, as the program's Status says it.
            if (!b.inChannel && dwordAt(p, 4) == kEventChannel) {
                const std::string_view user = stringAt(p, 28);
                if (stringAt(p, 28 + user.size() + 1) == b.home) {
                    b.inChannel = true;
                    ++inChannel;
                }
            }
            break;
        default:
            break;
        }
    }

    void readable(int fd) {
        static char buffer[256 * 1024];
        Conn& c = conns[size_t(fd)];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        ++reads;
        if (n <= 0) {
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                return;
            Bot& b = bots[size_t(c.bot)];
            if (c.isBnet) {
                std::fprintf(stderr, "limit_client: %s lost its connection\n", b.name.c_str());
                failed = true;
            }
            (c.isBnet ? b.bnet : b.bnls) = -1;
            close(fd);
            return;
        }
        // Packets are cut straight from what was read; only an unfinished one is kept.
        const int bot = c.bot;
        const bool isBnet = c.isBnet;
        std::string held;
        std::string_view data(buffer, size_t(n));
        if (!c.in.empty()) {
            held = std::move(c.in);
            c.in.clear();
            held.append(buffer, size_t(n));
            data = held;
        }
        const size_t header = isBnet ? 4 : 3;
        while (data.size() >= header) {
            const size_t length = isBnet ? (uint8_t(data[2]) | uint8_t(data[3]) << 8)
                                         : (uint8_t(data[0]) | uint8_t(data[1]) << 8);
            if (length < header) {
                std::fprintf(stderr, "limit_client: bad length %zu\n", length);
                failed = true;
                return;
            }
            if (data.size() < length)
                break;
            const std::string_view packet = data.substr(0, length);
            data.remove_prefix(length);
            Bot& b = bots[size_t(bot)];
            if (isBnet)
                onBnet(fd, b, packet);
            else
                onBnls(fd, b, packet);
            // A handler may close this very connection (BNLS after entering chat).
            if (conns[size_t(fd)].bot != bot)
                return;
        }
        conns[size_t(fd)].in.assign(data);
    }
};

// The most memory this program has held: the high-water mark of its own
// address space (getrusage's figure would count what a forking parent held
// before the exec).
long peakKiB() {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f)
        return 0;
    char line[256];
    long kib = 0;
    while (std::fgets(line, sizeof line, f)) {
        if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1)
            break;
    }
    std::fclose(f);
    return kib;
}

double seconds(const timeval& t) {
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(
            stderr,
            "usage: limit_client ADDRESS N [--bnls ADDRESS] [--home CHANNEL] [--channel-size K] "
            "[--password P] [--interval-us US] [--timeout-s S]\n");
        return 2;
    }
    Client client;
    const long n = std::strtol(argv[2], nullptr, 10);
    long intervalUs = 1000, timeoutS = 300;
    const char* bnlsHost = argv[1];
    for (int i = 3; i + 1 < argc; i += 2) {
        const std::string_view opt = argv[i];
        if (opt == "--home")
            client.home = argv[i + 1];
        else if (opt == "--password")
            client.password = argv[i + 1];
        else if (opt == "--interval-us")
            intervalUs = std::strtol(argv[i + 1], nullptr, 10);
        else if (opt == "--bnls")
            bnlsHost = argv[i + 1];
        else if (opt == "--channel-size")
            client.channelSize = std::strtol(argv[i + 1], nullptr, 10);
        else if (opt == "--timeout-s")
            timeoutS = std::strtol(argv[i + 1], nullptr, 10);
    }
    if (n <= 0 || n > 100000) {
        std::fprintf(stderr, "limit_client: N must be 1 to 100000\n");
        return 2;
    }
    for (auto [a, host] : {std::pair{&client.bnlsAddress, bnlsHost},
                           std::pair{&client.bnetAddress, static_cast<const char*>(argv[1])}}) {
        a->sin_family = AF_INET;
        if (::inet_pton(AF_INET, host, &a->sin_addr) != 1 ||
            (ntohl(a->sin_addr.s_addr) >> 24) != 127) {
            std::fprintf(stderr, "limit_client: a loopback IPv4 address, please\n");
            return 2;
        }
    }
    client.bnlsAddress.sin_port = htons(9367);
    client.bnetAddress.sin_port = htons(6112);

    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);

    client.epoll = ::epoll_create1(EPOLL_CLOEXEC);
    client.bots.resize(size_t(n));
    int timer = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    itimerspec every{};
    every.it_interval.tv_nsec = intervalUs * 1000;
    every.it_value.tv_nsec = intervalUs > 0 ? intervalUs * 1000 : 1;
    ::timerfd_settime(timer, 0, &every, nullptr);
    epoll_event tev{};
    tev.events = EPOLLIN;
    tev.data.fd = timer;
    ::epoll_ctl(client.epoll, EPOLL_CTL_ADD, timer, &tev);

    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    const auto t0 = std::chrono::steady_clock::now();
    const auto deadline = t0 + std::chrono::seconds(timeoutS);
    long started = 0;
    epoll_event events[512];
    while (client.inChannel < n && !client.failed && std::chrono::steady_clock::now() < deadline) {
        const int k = ::epoll_wait(client.epoll, events, 512, 100);
        for (int i = 0; i < k; ++i) {
            const int fd = events[i].data.fd;
            if (fd == timer) {
                uint64_t ticks = 0;
                if (::read(timer, &ticks, sizeof ticks) != sizeof ticks)
                    continue;
                // One bot per tick; ticks missed while busy are made up at once, as a
                // queue timer that fell behind does not (so at most one here too).
                if (started < n)
                    client.start(int(started++));
                if (started == n) {
                    ::epoll_ctl(client.epoll, EPOLL_CTL_DEL, timer, nullptr);
                    ::close(timer);
                    timer = -1; // its number is free for a socket now
                }
                continue;
            }
            if (size_t(fd) >= client.conns.size() || client.conns[size_t(fd)].bot < 0)
                continue;
            Conn& c = client.conns[size_t(fd)];
            if (c.connecting) {
                if (events[i].events & (EPOLLOUT | EPOLLERR | EPOLLHUP))
                    client.connected(fd);
                if (client.conns[size_t(fd)].connecting)
                    continue;
            }
            if ((events[i].events & EPOLLOUT) && !client.conns[size_t(fd)].out.empty())
                client.flushOut(fd);
            if (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR))
                client.readable(fd);
        }
    }
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    const double user = seconds(after.ru_utime) - seconds(before.ru_utime);
    const double system = seconds(after.ru_stime) - seconds(before.ru_stime);
    std::printf("limit: %ld of %ld in channel after %.0f ms, CPU %.3f s (user %.3f, system %.3f), "
                "%llu chat events, %llu reads, %ld KiB of memory at most\n",
                client.inChannel, n, ms, user + system, user, system, client.events, client.reads,
                peakKiB());
    return client.inChannel == n ? 0 : 1;
}
