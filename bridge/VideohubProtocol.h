#pragma once
// The Videohub router text protocol, both ways, without sockets: the parser that cuts a client's
// bytes into blocks, what each block asks for, and the blocks the server sends. The switcher
// shows as a router with 8 inputs and 2 outputs that always carry the same input.
//
// A block is a header line ending in ':' and body lines, closed by a blank line. Ports are
// numbered from 0.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::bridge {

inline constexpr int kVideohubInputs = 8;
inline constexpr int kVideohubOutputs = 2;

struct VideohubBlock {
    std::string header;              // the first line as sent, "VIDEO OUTPUT ROUTING:"
    std::vector<std::string> lines;  // the body, without line ends
    bool damaged = false;            // a line over kMaxLine, or more than kMaxLines lines
};

// Bytes in, blocks out. Memory stays bounded whatever arrives: a line longer than kMaxLine is
// cut off (the rest is skipped up to its newline) and a block keeps at most kMaxLines lines;
// either marks the block damaged, which the server refuses.
class VideohubParser {
public:
    static constexpr std::size_t kMaxLine = 4096;
    static constexpr std::size_t kMaxLines = 32;

    // Appends to blocks each block the bytes complete. A line may end in "\n" or "\r\n";
    // trailing spaces are dropped; blank lines outside a block are ignored.
    void Feed(std::string_view bytes, std::vector<VideohubBlock>& blocks);
    // Bytes held for the line not yet ended; never above kMaxLine.
    std::size_t Pending() const { return line_.size(); }

private:
    void EndLine(std::vector<VideohubBlock>& blocks);

    std::string line_;
    bool lineCut_ = false;
    bool inBlock_ = false;
    VideohubBlock block_;
};

// The status blocks the server keeps, in the order of the opening dump.
enum class VideohubSection {
    Preamble,
    Device,
    InputLabels,
    OutputLabels,
    OutputLocks,
    OutputRouting,
};

// What a block from a client asks for.
struct VideohubRequest {
    enum class Kind {
        Ping,     // ACK
        Dump,     // ACK, then the section
        Route,    // ACK when the switcher can take it, then the switch; input is 0-based
        Refused,  // NAK: not understood, out of range, or a change this router cannot make
    };
    Kind kind = Kind::Refused;
    VideohubSection section = VideohubSection::Preamble;
    int input = -1;
};

// Both outputs show the one selected input, so a routing block may name either or both
// outputs, all to the same input; routing them apart is refused.
VideohubRequest Interpret(const VideohubBlock& block);

// What the server sends. Each text ends with its blank line.
std::string AckText();
std::string NakText();
std::string PreambleText();
// present false gives the short block a router sends while no device answers.
std::string DeviceText(bool present, std::string_view name);
std::string InputLabelsText();
std::string OutputLabelsText();
// locked: another client holds the outputs ('O'), as while a pass-through client has the link.
std::string OutputLocksText(bool locked);
std::string OutputRoutingText(int input);

// Twelve hex digits, the same for the same name in every run and on every host.
std::string VideohubUniqueId(std::string_view name);

}  // namespace corvane::bridge
