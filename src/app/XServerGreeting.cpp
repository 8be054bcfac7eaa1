/*
 * Connects to the X server a display string names, offers it a cookie and reports how it answered.
 * The string is parsed into a host and a number, a local or TCP socket is opened from these, and
 * the setup request and one further request are exchanged on it. The sockets are non-blocking, so
 * sends, receives and TCP connects wait in poll against a single deadline fixed at the start. The
 * socket stays open after an accepted greeting and is closed after any other outcome.
 */
#include "app/XServerGreeting.h"

#include <X11/X.h>
#include <X11/Xauth.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Outcome = XServerGreeting::Outcome;

// Display n listens on TCP port 6000 + n, so display 10 is port 6010.
constexpr unsigned long xTcpPort = 6000;
constexpr std::uint8_t getInputFocusRequest = 43;
const char* const cookieName = "MIT-MAGIC-COOKIE-1";

// Filled by parseDisplay() only when the whole string passes. `number` then holds one to five
// digits, which lets later code call std::stoul without a throw and keeps the local socket path
// short enough for sun_path.
struct DisplayName {
    bool local = false;
    std::string host;
    std::string number;
};

// [protocol/][host]:number[.screen], read as the X library reads it on Linux.
bool parseDisplay(const std::string& text, DisplayName& name) {
    // The last colon is the separator, so a host that has colons itself stays whole: "::1:0" gives
    // host "::1" and number "0".
    const auto colon = text.rfind(':');
    if (colon == std::string::npos) {
        return false;
    }
    std::string host = text.substr(0, colon);
    std::string protocol;
    const auto slash = host.rfind('/');
    if (slash != std::string::npos) {
        protocol = host.substr(0, slash);
        host = host.substr(slash + 1);
    }
    // For ":10.0" the colon is at 0 and the dot at 3, so 3 - 0 - 1 = 2 characters are taken: "10".
    // Without a dot, find() gives npos and the huge count that results is cut at the end of the
    // text.
    const std::string number = text.substr(colon + 1, text.find('.', colon) - colon - 1);
    if (number.empty() || number.size() > 5 ||
        number.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    // ":0" and "unix:0" are local. "localhost:10" is not: it goes over TCP, and findCookie()
    // treats its loopback address as local later.
    name.local = protocol == "unix" || (protocol.empty() && (host.empty() || host == "unix"));
    name.host = host;
    name.number = number;
    return true;
}

int remainingMs(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // A passed deadline gives 0, which makes poll return at once; a negative timeout would make it
    // wait without end.
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
}

// Waits for `events` on the socket until the deadline; false when it passed first.
bool waitFor(int socket, short events, Clock::time_point deadline) {
    pollfd watched{socket, events, 0};
    int ready = 0;
    do {
        // The time left is worked out again after each signal, so interruptions cannot stretch the
        // wait. An error or a hang-up on the socket also counts as ready, and the caller's next
        // socket call reports it.
        ready = poll(&watched, 1, remainingMs(deadline));
    } while (ready < 0 && errno == EINTR);
    return ready > 0;
}

// The server's local socket: the abstract name first, then the file, as the X library tries.
int connectLocal(const std::string& number) {
    const std::string path = "/tmp/.X11-unix/X" + number;
    for (const bool abstract : {true, false}) {
        // Each try gets a fresh socket, and a failed one is closed before the next.
        const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (socket < 0) {
            return -1;
        }
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // An abstract name starts with a zero byte. The address is zeroed, so copying the path one
        // byte further in leaves that byte in place.
        const std::size_t offset = abstract ? 1 : 0;
        std::memcpy(address.sun_path + offset, path.c_str(), path.size());
        // The length ends at the last character of the path, because in an abstract name trailing
        // zeros would count as part of it. For display 0 the path has 17 characters, so the size
        // is 2 + 1 + 17 = 20 for the abstract name and 19 for the file.
        const auto size =
            static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size());
        if (connect(socket, reinterpret_cast<const sockaddr*>(&address), size) == 0) {
            return socket;
        }
        close(socket);
    }
    return -1;
}

int connectTcp(const DisplayName& name, Clock::time_point deadline) {
    const unsigned long port = xTcpPort + std::stoul(name.number);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(name.host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) {
        return -1;
    }
    int connected = -1;
    // Tries the resolved addresses in order until one connects. They share the deadline, so a slow
    // first address leaves less time for the rest.
    for (addrinfo* entry = found; entry && connected < 0; entry = entry->ai_next) {
        const int socket =
            ::socket(entry->ai_family, entry->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                     entry->ai_protocol);
        if (socket < 0) {
            continue;
        }
        int error = 0;
        socklen_t size = sizeof error;
        // A non-blocking connect normally reports EINPROGRESS. The socket turns writable when the
        // attempt ends, whether it worked or not, so SO_ERROR has to tell which.
        if (connect(socket, entry->ai_addr, entry->ai_addrlen) == 0 ||
            (errno == EINPROGRESS && waitFor(socket, POLLOUT, deadline) &&
             getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0)) {
            connected = socket;
        } else {
            close(socket);
        }
    }
    freeaddrinfo(found);
    return connected;
}

// The player's cookie for this server, looked up as the X library looks it up: by the
// server's network address, or by this machine's name for a local or loopback connection.
Xauth* findCookie(int socket, const std::string& number) {
    sockaddr_storage peer{};
    socklen_t size = sizeof peer;
    // Stays FamilyLocal for a Unix socket, a loopback address or a peer that cannot be read; the
    // lookup then goes by host name.
    unsigned short family = FamilyLocal;
    std::string address;
    if (getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &size) == 0) {
        if (peer.ss_family == AF_INET) {
            const in_addr ip = reinterpret_cast<const sockaddr_in*>(&peer)->sin_addr;
            if (ip.s_addr != htonl(INADDR_LOOPBACK)) {
                family = FamilyInternet;
                address.assign(reinterpret_cast<const char*>(&ip), sizeof ip);
            }
        } else if (peer.ss_family == AF_INET6) {
            const in6_addr& ip = reinterpret_cast<const sockaddr_in6*>(&peer)->sin6_addr;
            // An IPv4 server reached through an IPv6 socket shows up as ::ffff:a.b.c.d. Its last
            // four bytes are looked up as a plain IPv4 address, since cookies are filed under that
            // family.
            if (IN6_IS_ADDR_V4MAPPED(&ip)) {
                const std::uint8_t loopback[] = {127, 0, 0, 1};
                if (std::memcmp(ip.s6_addr + 12, loopback, sizeof loopback) != 0) {
                    family = FamilyInternet;
                    address.assign(reinterpret_cast<const char*>(ip.s6_addr + 12), 4);
                }
            } else if (!IN6_IS_ADDR_LOOPBACK(&ip)) {
                family = FamilyInternet6;
                address.assign(reinterpret_cast<const char*>(ip.s6_addr), sizeof ip.s6_addr);
            }
        }
    }
    if (family == FamilyLocal) {
        char host[256] = {};
        // One byte is held back so that a name cut to fit still ends in a zero.
        if (gethostname(host, sizeof host - 1) != 0) {
            return nullptr;
        }
        address = host;
    }
    char* names[] = {const_cast<char*>(cookieName)};
    int lengths[] = {static_cast<int>(std::strlen(cookieName))};
    // The result is allocated by the Xau library, or null when no entry fits; the caller releases
    // it with XauDisposeAuth.
    return XauGetBestAuthByAddr(family, static_cast<unsigned short>(address.size()), address.data(),
                                static_cast<unsigned short>(number.size()), number.data(), 1, names,
                                lengths);
}

// Writes two bytes in this machine's order into space that must already exist; the vector is not
// grown.
void putCard16(std::vector<char>& out, std::size_t at, std::size_t value) {
    const auto card = static_cast<std::uint16_t>(value);
    std::memcpy(out.data() + at, &card, sizeof card);
}

void appendPadded(std::vector<char>& out, const char* bytes, std::size_t size) {
    out.insert(out.end(), bytes, bytes + size);
    // Zeros fill up to a multiple of four: the 18-byte cookie name gets 2 and takes 20 bytes,
    // while 16 bytes of data get none. The outer % 4 turns a padding of 4 into 0.
    out.resize(out.size() + (4 - size % 4) % 4, 0);
}

// The connection setup request, in this machine's byte order, which the first byte names.
std::vector<char> setupRequest(const Xauth* cookie) {
    const std::size_t nameSize = cookie ? cookie->name_length : 0;
    const std::size_t dataSize = cookie ? cookie->data_length : 0;
    std::vector<char> out(12, 0);
    const std::uint16_t one = 1;
    std::uint8_t firstByte = 0;
    std::memcpy(&firstByte, &one, 1);
    out[0] = firstByte == 1 ? 'l' : 'B';
    putCard16(out, 2, 11);
    putCard16(out, 4, 0);
    // The lengths are the unpadded ones; the server works out the padding itself. Without a cookie
    // both are 0 and the request is just these 12 bytes.
    putCard16(out, 6, nameSize);
    putCard16(out, 8, dataSize);
    if (cookie) {
        appendPadded(out, cookie->name, nameSize);
        appendPadded(out, cookie->data, dataSize);
    }
    return out;
}

// MSG_NOSIGNAL: a server that has just dropped the connection makes this fail, not kill.
bool sendAll(int socket, const std::vector<char>& bytes, Clock::time_point deadline) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // A send may take part of the bytes, so the loop goes on from `sent`.
        const ssize_t n = send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!waitFor(socket, POLLOUT, deadline)) {
                return false;
            }
        } else {
            return false;
        }
    }
    return true;
}

// Reads exactly `size` bytes: Accepted when they came, Dropped when the server closed the
// connection, Silent when the deadline passed first.
Outcome receive(int socket, std::vector<char>& into, std::size_t size, Clock::time_point deadline) {
    into.assign(size, 0);
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = recv(socket, into.data() + got, size - got, 0);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
            continue;
        }
        // errno means something only when n is negative. A recv of 0 is an orderly close and must
        // not be judged by a leftover EAGAIN.
        const bool waiting = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        if (waiting && !waitFor(socket, POLLIN, deadline)) {
            return Outcome::Silent;
        }
        // Anything but a wait or an interruption: the server closed or broke the connection.
        if (!waiting && !(n < 0 && errno == EINTR)) {
            return Outcome::Dropped;
        }
    }
    return Outcome::Accepted;
}

std::size_t card16(const std::vector<char>& bytes, std::size_t at) {
    std::uint16_t card = 0;
    std::memcpy(&card, bytes.data() + at, sizeof card);
    return card;
}

// The server's answer to the setup request and, once accepted, to one round trip.
XServerGreeting converse(int socket, const std::string& number, Clock::time_point deadline) {
    Xauth* cookie = findCookie(socket, number);
    // The request holds copies of the name and data, so the cookie can be released before anything
    // is sent.
    const std::vector<char> request = setupRequest(cookie);
    if (cookie) {
        XauDisposeAuth(cookie);
    }
    if (!sendAll(socket, request, deadline)) {
        return {Outcome::Dropped, {}, -1};
    }
    std::vector<char> header;
    std::vector<char> more;
    Outcome got = receive(socket, header, 8, deadline);
    if (got == Outcome::Accepted) {
        // Bytes 6 and 7 of the header count what follows in units of four bytes: a value of 5
        // means 20 more. All of it is read here, or the rest would be taken for the reply to the
        // next request.
        got = receive(socket, more, 4 * card16(header, 6), deadline);
    }
    if (got != Outcome::Accepted) {
        return {got, {}, -1};
    }
    const auto status = static_cast<std::uint8_t>(header[0]);
    if (status == 0) {
        // Byte 1 gives the length of the reason without its padding; the smaller value keeps the
        // copy inside what was received.
        const std::size_t length =
            std::min<std::size_t>(static_cast<std::uint8_t>(header[1]), more.size());
        return {Outcome::Refused, std::string(more.data(), length), -1};
    }
    if (status == 2) {
        std::string reason(more.data(), more.size());
        // This answer carries no exact length, so the padding zeros are stripped from the end. If
        // all bytes are zero, npos + 1 wraps to 0 and the reason becomes empty.
        reason.erase(reason.find_last_not_of('\0') + 1);
        return {Outcome::Refused, reason, -1};
    }
    if (status != 1) {
        return {Outcome::Dropped, {}, -1};
    }
    // A request answered after the setup: the server did not decide to reset before counting
    // this client, so the connection stays.
    std::vector<char> roundTrip(4, 0);
    roundTrip[0] = static_cast<char>(getInputFocusRequest);
    // A request's length counts its own header in units of four bytes, so this four-byte request
    // has length 1.
    putCard16(roundTrip, 2, 1);
    if (!sendAll(socket, roundTrip, deadline)) {
        return {Outcome::Dropped, {}, -1};
    }
    std::vector<char> reply;
    // Replies and errors alike take 32 bytes here, and the content is not looked at: any full
    // answer proves the server still serves this connection.
    got = receive(socket, reply, 32, deadline);
    return {got, {}, got == Outcome::Accepted ? socket : -1};
}

} // namespace

XServerGreeting greetXServer(const std::string& display, int answerMs) {
    // Fixed before connecting, so the stages share one allowance instead of each getting
    // `answerMs`.
    const auto deadline = Clock::now() + std::chrono::milliseconds(answerMs);
    DisplayName name;
    if (!parseDisplay(display, name)) {
        return {};
    }
    // 65535 - 6000 = 59535 is the highest display number that still has a TCP port. Local displays
    // use the number in a path, so the limit does not apply to them.
    if (!name.local && std::stoul(name.number) > 65535 - xTcpPort) {
        return {};
    }
    const int socket = name.local ? connectLocal(name.number) : connectTcp(name, deadline);
    if (socket < 0) {
        return {};
    }
    XServerGreeting greeting = converse(socket, name.number, deadline);
    if (greeting.outcome != Outcome::Accepted) {
        close(socket);
    }
    return greeting;
}
