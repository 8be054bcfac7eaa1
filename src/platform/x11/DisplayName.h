#pragma once

#include <string>

// A display's name as DISPLAY gives it, `[protocol/][host]:number[.screen]`, read by the X
// library's own rules.
struct DisplayName {
    std::string protocol; // empty when none is given
    std::string host;     // as written, brackets included; empty for this machine
    unsigned number = 0;
    unsigned screen = 0;
};

// False when `text` is not a display name the X library would read.
bool parseDisplayName(const std::string& text, DisplayName& name);

// Whether the name reaches the server over its local socket: no host (or the host "unix"), and
// no protocol but "unix".
bool usesLocalSocket(const DisplayName& name);

// Whether the name reaches the server over TCP: a host of another name, or none when the local
// socket fails and no protocol was given (the X library then tries localhost).
bool usesTcp(const DisplayName& name);

// The host to look up for TCP: without the brackets of an IPv6 address, "localhost" for none.
std::string tcpHost(const DisplayName& name);

// Whether only IPv6 addresses will do: the protocol inet6, or a bracketed address.
bool wantsIpv6(const DisplayName& name);

// Whether the host must be a numeric address rather than a name: a bracketed IPv6 address.
bool isNumericHost(const DisplayName& name);

// The TCP port, 6000 plus the number, in 16 bits as the X library computes it.
unsigned short tcpPort(const DisplayName& name);
