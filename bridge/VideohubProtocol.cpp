/*
 * Speaks the text Videohub control protocol for the bridge. VideohubParser::Feed cuts incoming
 * bytes into lines and groups them into blocks ended by a blank line; Interpret turns each
 * finished block into a ping, a dump of one section or a route; and the *Text functions build the
 * replies. Requests name outputs and inputs by zero-based number. The switcher has a single
 * selected input, so a route request is accepted only if every one of its lines names the same
 * input.
 */
#include "bridge/VideohubProtocol.h"

#include "protocol/Vocabulary.h"

#include <array>
#include <cstdint>

namespace corvane::bridge {

// The advertised port counts must match the vocabulary, or the label and routing blocks would list
// ports the switcher lacks.
static_assert(kVideohubInputs == protocol::kInputCount);
static_assert(kVideohubOutputs == static_cast<int>(protocol::kOutputs.size()));

namespace {

constexpr std::string_view kPing = "PING:";

struct SectionHeader {
    VideohubSection section;
    std::string_view header;
};
constexpr std::array<SectionHeader, 6> kSections = {{
    {VideohubSection::Preamble, "PROTOCOL PREAMBLE:"},
    {VideohubSection::Device, "VIDEOHUB DEVICE:"},
    {VideohubSection::InputLabels, "INPUT LABELS:"},
    {VideohubSection::OutputLabels, "OUTPUT LABELS:"},
    {VideohubSection::OutputLocks, "VIDEO OUTPUT LOCKS:"},
    {VideohubSection::OutputRouting, "VIDEO OUTPUT ROUTING:"},
}};

std::string_view HeaderOf(VideohubSection section) {
    for (const SectionHeader& s : kSections)
        if (s.section == section) return s.header;
    return {};
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t';
}

// A port number: one to three decimal digits, so that no value can overflow.
std::optional<int> PortNumber(std::string_view text) {
    // Example: "12" gives 12, while "", "1234" and "1a" give nothing.
    if (text.empty() || text.size() > 3) return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// "OUTPUT INPUT" with spaces between: the input it routes to, when both are in range.
std::optional<int> RoutedInput(std::string_view line) {
    // Example: "1   3" splits at the first space, skips the run of blanks, and yields 3 when
    // output 1 and input 3 are both below their port counts.
    const std::size_t gap = line.find_first_of(" \t");
    if (gap == std::string_view::npos) return std::nullopt;
    std::size_t from = gap;
    while (from < line.size() && IsSpace(line[from]))
        ++from;
    const std::optional<int> output = PortNumber(line.substr(0, gap));
    const std::optional<int> input = PortNumber(line.substr(from));
    if (!output || !input || *output >= kVideohubOutputs || *input >= kVideohubInputs)
        return std::nullopt;
    return input;
}

VideohubRequest Route(const std::vector<std::string>& lines) {
    VideohubRequest request;
    for (const std::string& line : lines) {
        const std::optional<int> input = RoutedInput(line);
        // Both outputs carry the one selected input: they cannot be routed apart.
        if (!input || (request.input >= 0 && *input != request.input)) return {};
        request.input = *input;
    }
    request.kind = VideohubRequest::Kind::Route;
    return request;
}

void AppendBlock(std::string& text, std::string_view header) {
    text += header;
    text += '\n';
}

// A name from the configuration goes into one line: no control character may end it early.
std::string OneLine(std::string_view name) {
    std::string line(name);
    // Example: a tab or newline inside a name becomes a space, so the name cannot start a new line
    // or block.
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    return line;
}

}  // namespace

void VideohubParser::Feed(std::string_view bytes, std::vector<VideohubBlock>& blocks) {
    while (!bytes.empty()) {
        // Each piece up to a newline is added to the pending line, but only up to kMaxLine
        // characters in all; the excess is dropped and the line is marked cut. A piece with no
        // newline stays pending for the next Feed.
        const std::size_t end = bytes.find('\n');
        const std::string_view part = bytes.substr(0, end);
        const std::size_t room = kMaxLine - line_.size();
        line_.append(part.substr(0, room));
        if (part.size() > room) lineCut_ = true;
        if (end == std::string_view::npos) return;
        EndLine(blocks);
        bytes.remove_prefix(end + 1);
    }
}

void VideohubParser::EndLine(std::vector<VideohubBlock>& blocks) {
    // Trailing CR, spaces and tabs are stripped, so CRLF and padded lines read the same as plain
    // LF.
    while (!line_.empty() && (line_.back() == '\r' || IsSpace(line_.back())))
        line_.pop_back();
    const bool cut = lineCut_;
    lineCut_ = false;
    // A blank line ends the block in progress, and blank lines between blocks do nothing. A cut
    // line never counts as blank, even if nothing of it was kept.
    if (line_.empty() && !cut) {
        if (inBlock_) {
            blocks.push_back(std::move(block_));
            block_ = {};
            inBlock_ = false;
        }
        return;
    }
    // The first line is the block's header. A later line that was cut, or one beyond kMaxLines, is
    // not stored; it marks the whole block damaged instead.
    if (!inBlock_) {
        inBlock_ = true;
        block_.header = std::move(line_);
        block_.damaged = cut;
    } else if (cut || block_.lines.size() >= kMaxLines) {
        block_.damaged = true;
    } else {
        block_.lines.push_back(std::move(line_));
    }
    line_.clear();
}

VideohubRequest Interpret(const VideohubBlock& block) {
    VideohubRequest request;
    // A damaged block is answered with the default request, never a route.
    if (block.damaged) return request;
    if (block.header == kPing) {
        request.kind = VideohubRequest::Kind::Ping;
        return request;
    }
    for (const SectionHeader& s : kSections) {
        if (block.header != s.header) continue;
        // A header with no body asks for that section's dump; a body is a change.
        if (block.lines.empty()) {
            request.kind = VideohubRequest::Kind::Dump;
            request.section = s.section;
            return request;
        }
        // Labels, locks and the device's own blocks are not ours to change.
        if (s.section == VideohubSection::OutputRouting) return Route(block.lines);
        return request;
    }
    return request;
}

std::string AckText() {
    return "ACK\n\n";
}

std::string NakText() {
    return "NAK\n\n";
}

std::string PreambleText() {
    std::string text;
    AppendBlock(text, HeaderOf(VideohubSection::Preamble));
    text += "Version: 2.4\n\n";
    return text;
}

std::string DeviceText(bool present, std::string_view name) {
    std::string text;
    AppendBlock(text, HeaderOf(VideohubSection::Device));
    if (!present) {
        text += "Device present: false\n\n";
        return text;
    }
    text += "Device present: true\n";
    text += "Model name: Corvane bridge\n";
    text += "Friendly name: " + OneLine(name) + '\n';
    // Derived from the name, so the same name keeps the same ID.
    text += "Unique ID: " + VideohubUniqueId(name) + '\n';
    text += "Video inputs: " + std::to_string(kVideohubInputs) + '\n';
    text += "Video processing units: 0\n";
    text += "Video outputs: " + std::to_string(kVideohubOutputs) + '\n';
    text += "Video monitoring outputs: 0\n";
    text += "Serial ports: 0\n\n";
    return text;
}

std::string InputLabelsText() {
    std::string text;
    AppendBlock(text, HeaderOf(VideohubSection::InputLabels));
    for (const protocol::Term& input : protocol::kInputs)
        text += std::to_string(input.number - 1) + ' ' + std::string(input.name) + '\n';
    text += '\n';
    return text;
}

std::string OutputLabelsText() {
    std::string text;
    AppendBlock(text, HeaderOf(VideohubSection::OutputLabels));
    for (const protocol::Term& output : protocol::kOutputs)
        text += std::to_string(output.number - 1) + ' ' + std::string(output.name) + '\n';
    text += '\n';
    return text;
}

std::string OutputLocksText(bool locked) {
    std::string text;
    AppendBlock(text, HeaderOf(VideohubSection::OutputLocks));
    for (int output = 0; output < kVideohubOutputs; ++output)
        text += std::to_string(output) + (locked ? " O\n" : " U\n");
    text += '\n';
    return text;
}

std::string OutputRoutingText(int input) {
    std::string text;
    AppendBlock(text, HeaderOf(VideohubSection::OutputRouting));
    // Every output lists the same input, because both outputs carry the one selected input.
    for (int output = 0; output < kVideohubOutputs; ++output)
        text += std::to_string(output) + ' ' + std::to_string(input) + '\n';
    text += '\n';
    return text;
}

std::string VideohubUniqueId(std::string_view name) {
    // FNV-1a: qHash is seeded per process, and the ID must survive restarts.
    std::uint64_t hash = 0xcbf29ce484222325u;
    for (char c : name) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3u;
    }
    constexpr char kHex[] = "0123456789ABCDEF";
    // The low 48 bits of the hash become 12 upper-case hex digits, with the least significant
    // nibble last, so the ID is always 12 characters long.
    std::string id(12, '0');
    for (int i = 11; i >= 0; --i) {
        id[static_cast<std::size_t>(i)] = kHex[hash & 0xF];
        hash >>= 4;
    }
    return id;
}

}  // namespace corvane::bridge
