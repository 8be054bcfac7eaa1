#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The bytes of the X connection setup, built and read without the X library.

// The setup request, in this machine's byte order (its first byte says which), presenting the
// authorization `authName` with `authData`; both empty for none.
std::vector<char> setupRequest(const std::string& authName, const std::string& authData);

// What the server's answer to the setup says: its first 8 bytes in `header`, the 4 * length
// bytes that follow in `body`.
struct SetupReply {
    // MoreAuthentication: the server asks for more than the setup gave, which is a refusal
    // to a client that has nothing more to give.
    enum class Answer : std::uint8_t { Refused, Accepted, MoreAuthentication, NotUnderstood };
    Answer answer = Answer::NotUnderstood;
    std::string reason;   // Refused or MoreAuthentication: the server's words, as sent
    unsigned screens = 0; // Accepted: how many screens the server has
};
SetupReply readSetupReply(const std::vector<char>& header, const std::vector<char>& body);

// How many bytes follow the 8-byte header of a setup answer.
std::size_t setupReplyBodySize(const std::vector<char>& header);

// The server's words made safe for a terminal, on one line: every byte that is not printable
// ASCII becomes '?', line breaks and padding become spaces at most, and the text is cut to
// `limit` characters, ending in "..." when cut.
std::string printableReason(const std::string& text, std::size_t limit);
