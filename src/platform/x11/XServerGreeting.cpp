#include "platform/x11/XServerGreeting.h"

#include "platform/x11/DisplayName.h"
#include "platform/x11/XSetup.h"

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
#include <ctime>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Outcome = XServerGreeting::Outcome;

constexpr std::uint8_t getInputFocusRequest = 43;
const char* const cookieName = "MIT-MAGIC-COOKIE-1";
// Another kind of authorization the X library presents; this code does not.
const char* const xdmName = "XDM-AUTHORIZATION-1";

int remainingMs(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
}

// Waits for `events` on the socket until the deadline; false when it passed first.
bool waitFor(int socket, short events, Clock::time_point deadline) {
    pollfd watched{socket, events, 0};
    int ready = 0;
    do {
        ready = poll(&watched, 1, remainingMs(deadline));
    } while (ready < 0 && errno == EINTR);
    return ready > 0;
}

// The server's local socket: the abstract name first, then the file, as the X library tries.
int connectLocal(unsigned number, XServerGreeting& greeting) {
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
    int fileError = 0;
    for (const bool abstract : {true, false}) {
        const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (socket < 0) {
            greeting.found = std::string("no socket could be made (") + std::strerror(errno) + ")";
            return -1;
        }
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::size_t offset = abstract ? 1 : 0;
        std::memcpy(address.sun_path + offset, path.c_str(), path.size());
        const auto size =
            static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size());
        if (connect(socket, reinterpret_cast<const sockaddr*>(&address), size) == 0) {
            return socket;
        }
        fileError = errno;
        close(socket);
    }
    if (fileError == ENOENT) {
        greeting.found = "no socket " + path;
    } else {
        // The socket is there: a server that is resetting, or busy, may take the next try.
        greeting.mayReset = fileError == ECONNREFUSED || fileError == EAGAIN;
        greeting.found =
            "the socket " + path + " does not take connections (" + std::strerror(fileError) + ")";
    }
    return -1;
}

// The host's addresses, looked up on the C library's own thread so that a slow name service
// cannot hold the game past the deadline. A look-up still running then is left to finish on
// its own, its request never freed, since that thread still writes into it.
addrinfo* lookUp(const DisplayName& name, Clock::time_point deadline, XServerGreeting& greeting) {
    struct Lookup {
        std::string host;
        std::string port;
        addrinfo hints{};
        gaicb request{};
    };
    auto* lookup = new Lookup;
    lookup->host = tcpHost(name);
    lookup->port = std::to_string(tcpPort(name));
    lookup->hints.ai_family = wantsIpv6(name) ? AF_INET6 : AF_UNSPEC;
    lookup->hints.ai_socktype = SOCK_STREAM;
    lookup->hints.ai_flags = AI_NUMERICSERV | (isNumericHost(name) ? AI_NUMERICHOST : 0);
    lookup->request.ar_name = lookup->host.c_str();
    lookup->request.ar_service = lookup->port.c_str();
    lookup->request.ar_request = &lookup->hints;
    gaicb* requests[] = {&lookup->request};
    if (getaddrinfo_a(GAI_NOWAIT, requests, 1, nullptr) != 0) {
        greeting.found = "the host " + lookup->host + " could not be looked up";
        delete lookup;
        return nullptr;
    }
    while (gai_error(&lookup->request) == EAI_INPROGRESS) {
        const int leftMs = remainingMs(deadline);
        if (leftMs == 0) {
            break;
        }
        const timespec wait{leftMs / 1000, static_cast<long>(leftMs % 1000) * 1000000L};
        gai_suspend(requests, 1, &wait);
    }
    const int status = gai_error(&lookup->request);
    if (status == EAI_INPROGRESS && gai_cancel(&lookup->request) != EAI_CANCELED) {
        greeting.outcome = Outcome::Silent;
        greeting.found = "looking up the host " + lookup->host;
        return nullptr;
    }
    addrinfo* found = status == 0 ? lookup->request.ar_result : nullptr;
    if (status == EAI_INPROGRESS || status == EAI_CANCELED) {
        greeting.outcome = Outcome::Silent;
        greeting.found = "looking up the host " + lookup->host;
    } else if (status != 0) {
        greeting.found =
            "the host " + lookup->host + " was not found (" + gai_strerror(status) + ")";
    }
    delete lookup;
    return found;
}

int connectTcp(const DisplayName& name, Clock::time_point deadline, XServerGreeting& greeting) {
    addrinfo* found = lookUp(name, deadline, greeting);
    if (!found) {
        return -1;
    }
    const std::string where = tcpHost(name) + " port " + std::to_string(tcpPort(name));
    int connected = -1;
    bool timedOut = false;
    int lastError = 0;
    for (addrinfo* entry = found; entry && connected < 0 && !timedOut; entry = entry->ai_next) {
        const int socket =
            ::socket(entry->ai_family, entry->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                     entry->ai_protocol);
        if (socket < 0) {
            lastError = errno;
            continue;
        }
        // The connection's own error: 0 once made, whether at once or after the wait.
        int error = connect(socket, entry->ai_addr, entry->ai_addrlen) == 0 ? 0 : errno;
        if (error == EINPROGRESS) {
            socklen_t size = sizeof error;
            if (!waitFor(socket, POLLOUT, deadline)) {
                timedOut = true;
            } else if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
                error = errno;
            }
        }
        if (error == 0 && !timedOut) {
            connected = socket;
        } else {
            lastError = error;
        }
        if (connected != socket) {
            close(socket);
        }
    }
    freeaddrinfo(found);
    if (timedOut) {
        greeting.outcome = Outcome::Silent;
        greeting.found = "connecting to " + where;
    } else if (connected < 0 && lastError == ECONNREFUSED) {
        greeting.found = "nothing listens on " + where;
    } else if (connected < 0) {
        greeting.found = where + " cannot be reached (" + std::strerror(lastError) + ")";
    }
    return connected;
}

// The player's authorization for this server, looked up as the X library looks it up: by the
// server's network address, or by this machine's name for a local or loopback connection.
Xauth* findAuthorization(int socket, unsigned number) {
    sockaddr_storage peer{};
    socklen_t size = sizeof peer;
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
        if (gethostname(host, sizeof host - 1) != 0) {
            return nullptr;
        }
        address = host;
    }
    const std::string display = std::to_string(number);
    // In the X library's order of preference: where the player has both, it presents the XDM
    // key, and a cookie beside it may be stale, so the library's open must decide.
    char* names[] = {const_cast<char*>(xdmName), const_cast<char*>(cookieName)};
    int lengths[] = {static_cast<int>(std::strlen(xdmName)),
                     static_cast<int>(std::strlen(cookieName))};
    return XauGetBestAuthByAddr(family, static_cast<unsigned short>(address.size()), address.data(),
                                static_cast<unsigned short>(display.size()), display.data(), 2,
                                names, lengths);
}

// MSG_NOSIGNAL: a server that has just dropped the connection makes this fail, not kill.
bool sendAll(int socket, const std::vector<char>& bytes, Clock::time_point deadline) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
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

// The server's answer to the setup request and, once accepted, to one round trip.
XServerGreeting converse(int socket, unsigned number, Clock::time_point deadline) {
    XServerGreeting greeting;
    Xauth* authorization = findAuthorization(socket, number);
    std::string name;
    std::string data;
    if (authorization) {
        name.assign(authorization->name, authorization->name_length);
        data.assign(authorization->data, authorization->data_length);
        XauDisposeAuth(authorization);
    }
    if (!name.empty() && name != cookieName) {
        greeting.unsure = true;
        greeting.found =
            "the X library could not connect with the player's " + name + " authorization";
        return greeting;
    }
    if (!sendAll(socket, setupRequest(name, data), deadline)) {
        greeting.outcome = Outcome::Dropped;
        return greeting;
    }
    std::vector<char> header;
    std::vector<char> body;
    Outcome got = receive(socket, header, 8, deadline);
    if (got == Outcome::Accepted) {
        got = receive(socket, body, setupReplyBodySize(header), deadline);
    }
    if (got != Outcome::Accepted) {
        greeting.outcome = got;
        // Silent: accepted and then said nothing, which the line for it tells.
        if (got == Outcome::Dropped) {
            greeting.found = "a server that closed the connection";
        }
        return greeting;
    }
    const SetupReply reply = readSetupReply(header, body);
    if (reply.answer == SetupReply::Answer::Refused ||
        reply.answer == SetupReply::Answer::MoreAuthentication) {
        greeting.outcome = Outcome::Refused;
        greeting.reason = reply.reason;
        return greeting;
    }
    if (reply.answer != SetupReply::Answer::Accepted) {
        greeting.outcome = Outcome::Dropped;
        greeting.found = "a server whose answer was not understood";
        return greeting;
    }
    // A request answered after the setup: the server did not decide to reset before counting
    // this client, so the connection stays.
    std::vector<char> roundTrip(4, 0);
    roundTrip[0] = static_cast<char>(getInputFocusRequest);
    const std::uint16_t length = 1; // in 4-byte units, in this machine's order as the setup
    std::memcpy(roundTrip.data() + 2, &length, sizeof length);
    if (!sendAll(socket, roundTrip, deadline)) {
        greeting.outcome = Outcome::Dropped;
        return greeting;
    }
    std::vector<char> reply32;
    greeting.outcome = receive(socket, reply32, 32, deadline);
    if (greeting.outcome == Outcome::Accepted) {
        greeting.screens = reply.screens;
        greeting.socket = socket;
    }
    return greeting;
}

} // namespace

XServerGreeting greetXServer(const std::string& display, int answerMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(answerMs);
    XServerGreeting greeting;
    DisplayName name;
    if (!parseDisplayName(display, name)) {
        greeting.unsure = true;
        greeting.found = "not a display name: it takes host:number[.screen], such as :0";
        return greeting;
    }
    int socket = -1;
    if (usesLocalSocket(name)) {
        socket = connectLocal(name.number, greeting);
    }
    if (socket < 0 && usesTcp(name)) {
        const std::string local = greeting.found;
        const bool mayReset = greeting.mayReset;
        greeting.mayReset = false;
        socket = connectTcp(name, deadline, greeting);
        // Both ways tried: say what each found.
        if (socket < 0 && !local.empty()) {
            greeting.found = local + ", and " + greeting.found;
            greeting.mayReset = mayReset;
        }
    } else if (socket < 0 && greeting.found.empty()) {
        greeting.unsure = true;
        greeting.found = "a protocol and host that name no way to connect";
    }
    if (socket < 0) {
        return greeting;
    }
    greeting = converse(socket, name.number, deadline);
    if (greeting.outcome != Outcome::Accepted) {
        close(socket);
    }
    return greeting;
}
