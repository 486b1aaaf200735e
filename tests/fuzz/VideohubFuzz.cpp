// A Videohub client's bytes into the protocol parser and what each block asks for: the same
// blocks however the bytes are cut, memory held within the line limit, and only routes both
// outputs can show.
//
// Input: byte 0 seeds the chunk sizes (up to 5000 bytes, past the line limit), the rest is what
// the client sends.

#include "bridge/VideohubProtocol.h"
#include "tests/fuzz/Chunker.h"
#include "tests/fuzz/FuzzCheck.h"

#include <string_view>
#include <vector>

namespace {

using corvane::bridge::VideohubBlock;
using corvane::bridge::VideohubParser;
using corvane::bridge::VideohubRequest;

bool Same(const VideohubBlock& a, const VideohubBlock& b) {
    return a.header == b.header && a.lines == b.lines && a.damaged == b.damaged;
}

// A line as the parser hands it on: never blank, never with its line end or trailing spaces.
void CheckLine(const std::string& line) {
    FUZZ_CHECK(!line.empty() && line.size() <= VideohubParser::kMaxLine);
    FUZZ_CHECK(line.find('\n') == std::string::npos);
    FUZZ_CHECK(line.back() != '\r' && line.back() != ' ' && line.back() != '\t');
}

void CheckRequest(const VideohubBlock& block) {
    const VideohubRequest request = corvane::bridge::Interpret(block);
    switch (request.kind) {
        case VideohubRequest::Kind::Route: {
            FUZZ_CHECK(!block.damaged && !block.lines.empty());
            FUZZ_CHECK(block.header == "VIDEO OUTPUT ROUTING:");
            FUZZ_CHECK(request.input >= 0 && request.input < corvane::bridge::kVideohubInputs);
            // What the server then sends reads back as the same route.
            VideohubParser parser;
            std::vector<VideohubBlock> echo;
            parser.Feed(corvane::bridge::OutputRoutingText(request.input), echo);
            FUZZ_CHECK(echo.size() == 1);
            const VideohubRequest again = corvane::bridge::Interpret(echo[0]);
            FUZZ_CHECK(again.kind == VideohubRequest::Kind::Route);
            FUZZ_CHECK(again.input == request.input);
            break;
        }
        case VideohubRequest::Kind::Dump:
            FUZZ_CHECK(!block.damaged && block.lines.empty());
            break;
        case VideohubRequest::Kind::Ping:
            FUZZ_CHECK(!block.damaged && block.header == "PING:");
            break;
        case VideohubRequest::Kind::Refused:
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    VideohubParser whole;
    std::vector<VideohubBlock> expected;
    whole.Feed(bytes, expected);

    VideohubParser cut;
    std::vector<VideohubBlock> blocks;
    corvane::fuzz::Chunker chunks(data + 1, size - 1, data[0], 5000);
    const std::uint8_t* piece = nullptr;
    std::size_t n = 0;
    while (chunks.Next(piece, n)) {
        cut.Feed(std::string_view(reinterpret_cast<const char*>(piece), n), blocks);
        FUZZ_CHECK(cut.Pending() <= VideohubParser::kMaxLine);
    }
    FUZZ_CHECK(blocks.size() == expected.size());
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const VideohubBlock& block = blocks[i];
        FUZZ_CHECK(Same(block, expected[i]));
        CheckLine(block.header);
        FUZZ_CHECK(block.lines.size() <= VideohubParser::kMaxLines);
        for (const std::string& line : block.lines)
            CheckLine(line);
        CheckRequest(block);
    }
    return 0;
}
