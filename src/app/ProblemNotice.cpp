/*
 * Prepares what a desktop notification needs: whether to send one, its text and the bus address to
 * send it to. The body is built one UTF-8 sequence at a time, so a bad byte costs only itself and
 * the text around it survives. Everything about the environment comes in as arguments; nothing
 * here reads variables or touches the bus.
 */
#include "app/ProblemNotice.h"

#include <cstddef>
#include <cstdio>

namespace {

// The length of the valid UTF-8 sequence at `at`, or 0 when there is none.
std::size_t utf8Length(const std::string& text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    unsigned lowest = 0;
    if (lead < 0x80) {
        return 1;
    }
    // Leads 0xc0 and 0xc1 are left out because they could only encode values below 0x80, which
    // take one byte.
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
        lowest = 0x80;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        lowest = 0x800;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        lowest = 0x10000;
    } else {
        return 0;
    }
    // Checked before the loop, so a sequence cut off by the end of the text is never read past it.
    if (at + length > text.size()) {
        return 0;
    }
    // Keeps the lead's payload bits: the mask is 0x1f for length 2, 0x0f for 3 and 0x07 for 4. For
    // C3 A9 that leaves 3, and the loop makes it 0xe9.
    unsigned code = lead & (0x7fu >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xc0) != 0x80) {
            return 0;
        }
        code = (code << 6) | (next & 0x3fu);
    }
    // Overlong forms, UTF-16 surrogates and code points past U+10FFFF are not UTF-8.
    if (code < lowest || (code >= 0xd800 && code <= 0xdfff) || code > 0x10ffff) {
        return 0;
    }
    return length;
}

} // namespace

bool problemNoticeWanted(const std::vector<std::string>& lines, bool errorIsTerminal) {
    return !lines.empty() && !errorIsTerminal;
}

std::string problemNoticeBody(const std::vector<std::string>& lines, bool markup) {
    std::string body;
    for (const std::string& line : lines) {
        if (!body.empty()) {
            body += '\n';
        }
        for (std::size_t at = 0; at < line.size();) {
            const std::size_t length = utf8Length(line, at);
            const char c = line[at];
            // NUL is valid UTF-8 but would end a C string early, so it is replaced too.
            if (length == 0 || c == '\0') {
                body += '?';
                ++at;
                continue;
            }
            if (markup && c == '&') {
                body += "&amp;";
            } else if (markup && c == '<') {
                body += "&lt;";
            } else if (markup && c == '>') {
                body += "&gt;";
            } else {
                body.append(line, at, length);
            }
            at += length;
        }
    }
    return body;
}

std::string sessionBusAddress(const char* sessionAddress, const char* runtimeDir,
                              bool busSocketExists) {
    // A variable that is set but empty counts as unset.
    if (sessionAddress && *sessionAddress) {
        return sessionAddress;
    }
    if (!runtimeDir || *runtimeDir != '/' || !busSocketExists) {
        return {};
    }
    // Outside these, a byte of an address's value is written %XX.
    const std::string plain = "-_/.\\*";
    std::string address = "unix:path=";
    const std::string path = std::string(runtimeDir) + "/bus";
    for (const char c : path) {
        // Unsigned, so that a byte such as 0xc3 prints as two hex digits and not as a
        // sign-extended int.
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') ||
            (byte >= 'a' && byte <= 'z') || plain.find(c) != std::string::npos) {
            address += c;
        } else {
            // Room for the percent sign, two digits and the terminator: a space becomes %20.
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02x", byte);
            address += escaped;
        }
    }
    return address;
}
