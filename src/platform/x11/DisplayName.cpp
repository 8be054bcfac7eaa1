/*
 * Splits a display name into protocol, host, number and screen, and derives from those parts how
 * the server can be reached: by local socket or TCP, at which host, address family and port.
 * Parsing comes first; the other functions only read the filled struct and keep no state.
 */
#include "platform/x11/DisplayName.h"

#include <limits>

namespace {

constexpr unsigned xTcpPort = 6000;

// Whole decimal numbers only, at least one digit.
bool readNumber(const std::string& text, unsigned& value) {
    // Nine digits at most keep the value under 1000000000, so std::stoul cannot throw and the cast
    // to a 32-bit unsigned loses nothing.
    if (text.empty() || text.size() > 9 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    value = static_cast<unsigned>(std::stoul(text));
    return true;
}

bool isBracketed(const std::string& host) {
    return host.size() >= 2 && host.front() == '[' && host.back() == ']';
}

} // namespace

bool parseDisplayName(const std::string& text, DisplayName& name) {
    DisplayName parsed;
    std::string rest = text;
    const auto slash = rest.rfind('/');
    if (slash != std::string::npos) {
        parsed.protocol = rest.substr(0, slash);
        rest = rest.substr(slash + 1);
    }
    // The last colon counts, so an address keeps its own: "[::1]:2.1" gives host "[::1]", number 2
    // and screen 1.
    const auto colon = rest.rfind(':');
    if (colon == std::string::npos) {
        return false;
    }
    parsed.host = rest.substr(0, colon);
    const std::string numbers = rest.substr(colon + 1);
    const auto dot = numbers.find('.');
    if (!readNumber(numbers.substr(0, dot), parsed.number)) {
        return false;
    }
    if (dot != std::string::npos && !readNumber(numbers.substr(dot + 1), parsed.screen)) {
        return false;
    }
    // Written only once every part has been read, so a failed parse leaves the caller's struct as
    // it was.
    name = parsed;
    return true;
}

bool usesLocalSocket(const DisplayName& name) {
    return (name.protocol.empty() || name.protocol == "unix") &&
           (name.host.empty() || name.host == "unix");
}

bool usesTcp(const DisplayName& name) {
    if (name.host.empty()) {
        return name.protocol.empty();
    }
    if (name.host == "unix" || name.protocol == "unix") {
        return false;
    }
    return name.protocol.empty() || name.protocol == "tcp" || name.protocol == "inet" ||
           name.protocol == "inet6";
}

std::string tcpHost(const DisplayName& name) {
    if (name.host.empty()) {
        return "localhost";
    }
    if (isBracketed(name.host)) {
        return name.host.substr(1, name.host.size() - 2);
    }
    return name.host;
}

bool wantsIpv6(const DisplayName& name) {
    return name.protocol == "inet6" || isBracketed(name.host);
}

bool isNumericHost(const DisplayName& name) {
    return isBracketed(name.host);
}

unsigned short tcpPort(const DisplayName& name) {
    // The sum wraps at 65536: number 1 gives port 6001, number 59536 gives port 0.
    return static_cast<unsigned short>((xTcpPort + name.number) &
                                       std::numeric_limits<unsigned short>::max());
}
