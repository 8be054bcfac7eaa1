/*
 * Builds the client's opening message and decodes the server's answer as byte vectors, with no
 * socket involved. An answer is read in two steps: its first 8 bytes give setupReplyBodySize the
 * length of the rest, then readSetupReply takes both parts. A reason comes out raw, so it must
 * pass through printableReason before it is shown.
 */
#include "platform/x11/XSetup.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::uint16_t protocolMajor = 11;
constexpr std::uint16_t protocolMinor = 0;
constexpr std::size_t setupHeaderSize = 12;
// In the body of a successful answer: the count of screens (the roots).
constexpr std::size_t screenCountAt = 20;

// Copies in native byte order, which has to agree with the order setupRequest announces in its
// first byte.
void putCard16(std::vector<char>& out, std::size_t at, std::size_t value) {
    const auto card = static_cast<std::uint16_t>(value);
    std::memcpy(out.data() + at, &card, sizeof card);
}

std::size_t card16(const std::vector<char>& bytes, std::size_t at) {
    std::uint16_t card = 0;
    std::memcpy(&card, bytes.data() + at, sizeof card);
    return card;
}

void appendPadded(std::vector<char>& out, const std::string& bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
    // The outer % 4 turns a pad of 4 into 0: 18 bytes get 2 zeros, 16 get none.
    out.resize(out.size() + (4 - bytes.size() % 4) % 4, 0);
}

} // namespace

std::vector<char> setupRequest(const std::string& authName, const std::string& authData) {
    std::vector<char> out(setupHeaderSize, 0);
    const std::uint16_t one = 1;
    std::uint8_t firstByte = 0;
    std::memcpy(&firstByte, &one, 1);
    // The low byte of 1 comes first in memory only on a little-endian machine.
    out[0] = firstByte == 1 ? 'l' : 'B';
    putCard16(out, 2, protocolMajor);
    putCard16(out, 4, protocolMinor);
    putCard16(out, 6, authName.size());
    putCard16(out, 8, authData.size());
    appendPadded(out, authName);
    appendPadded(out, authData);
    return out;
}

std::size_t setupReplyBodySize(const std::vector<char>& header) {
    // The length field counts 4-byte units, so a field of 5 means 20 bytes.
    return header.size() < 8 ? 0 : 4 * card16(header, 6);
}

SetupReply readSetupReply(const std::vector<char>& header, const std::vector<char>& body) {
    SetupReply reply;
    if (header.size() < 8) {
        return reply;
    }
    const auto status = static_cast<std::uint8_t>(header[0]);
    if (status == 0) {
        // The claimed length is capped by what arrived, so a short body is not read past its end.
        const std::size_t length =
            std::min<std::size_t>(static_cast<std::uint8_t>(header[1]), body.size());
        reply.answer = SetupReply::Answer::Refused;
        reply.reason.assign(body.data(), length);
    } else if (status == 2) {
        reply.answer = SetupReply::Answer::MoreAuthentication;
        reply.reason.assign(body.data(), body.size());
        // No length byte is used here, so trailing zero padding is cut; in an all-zero text npos +
        // 1 wraps to 0 and everything goes.
        reply.reason.erase(reply.reason.find_last_not_of('\0') + 1);
    } else if (status == 1 && body.size() > screenCountAt) {
        reply.answer = SetupReply::Answer::Accepted;
        reply.screens = static_cast<std::uint8_t>(body[screenCountAt]);
    }
    return reply;
}

std::string printableReason(const std::string& text, std::size_t limit) {
    std::string line;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool space = byte == ' ' || byte == '\n' || byte == '\r' || byte == '\t' || byte == 0;
        if (space) {
            // Runs of blanks collapse, and none starts the line.
            if (!line.empty() && line.back() != ' ') {
                line += ' ';
            }
        } else {
            line += byte > ' ' && byte < 0x7f ? c : '?';
        }
    }
    while (!line.empty() && line.back() == ' ') {
        line.pop_back();
    }
    // The dots come on top of the limit: a limit of 80 can return 83 characters.
    if (line.size() > limit) {
        line.resize(limit);
        line += "...";
    }
    return line;
}
