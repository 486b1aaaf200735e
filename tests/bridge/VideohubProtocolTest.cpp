// The Videohub text protocol without sockets: blocks cut the same however the bytes arrive,
// what is refused, and a unique ID that outlives the process.

#include "bridge/VideohubProtocol.h"

#include <gtest/gtest.h>

namespace corvane::bridge {
namespace {

std::vector<VideohubBlock> Parse(std::string_view bytes, std::size_t piece) {
    VideohubParser parser;
    std::vector<VideohubBlock> blocks;
    for (std::size_t at = 0; at < bytes.size(); at += piece)
        parser.Feed(bytes.substr(at, piece), blocks);
    return blocks;
}

TEST(VideohubProtocolTest, ParserCutsBlocksAtBlankLinesHoweverTheBytesArrive) {
    const std::string longLine(VideohubParser::kMaxLine + 1, 'x');
    std::string manyLines = "VIDEO OUTPUT ROUTING:\n";
    for (std::size_t i = 0; i <= VideohubParser::kMaxLines; ++i)
        manyLines += "0 1\n";
    const std::string stream = "\n\nVIDEO OUTPUT ROUTING:\r\n1 4  \r\n\r\n" + longLine +
                               "\nPING:\n\n" + manyLines + "\nPING:\n\n";
    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, stream.size()}) {
        SCOPED_TRACE(piece);
        const std::vector<VideohubBlock> blocks = Parse(stream, piece);
        ASSERT_EQ(blocks.size(), 4u);
        EXPECT_EQ(blocks[0].header, "VIDEO OUTPUT ROUTING:");
        EXPECT_EQ(blocks[0].lines, std::vector<std::string>{"1 4"});
        EXPECT_FALSE(blocks[0].damaged);
        // The overlong line swallows the PING under it as a body line, as any client would read
        // it; the block is refused and the stream is in step again after its blank line.
        EXPECT_TRUE(blocks[1].damaged);
        EXPECT_EQ(blocks[1].header.size(), VideohubParser::kMaxLine);
        EXPECT_TRUE(blocks[2].damaged);
        EXPECT_EQ(blocks[2].lines.size(), VideohubParser::kMaxLines);
        EXPECT_EQ(blocks[3].header, "PING:");
        EXPECT_FALSE(blocks[3].damaged);
    }
    VideohubParser parser;
    std::vector<VideohubBlock> none;
    parser.Feed(std::string(100000, '\0'), none);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(parser.Pending(), VideohubParser::kMaxLine);
}

TEST(VideohubProtocolTest, RoutesOnlyWhatBothOutputsCanShow) {
    using Kind = VideohubRequest::Kind;
    struct Case {
        const char* bytes;
        Kind kind;
        int input;
    };
    const Case cases[] = {
        {"VIDEO OUTPUT ROUTING:\n0 7\n\n", Kind::Route, 7},
        {"VIDEO OUTPUT ROUTING:\n1 0\n0 0\n\n", Kind::Route, 0},
        {"VIDEO OUTPUT ROUTING:\n0 8\n\n", Kind::Refused, -1},
        {"VIDEO OUTPUT ROUTING:\n2 1\n\n", Kind::Refused, -1},
        {"VIDEO OUTPUT ROUTING:\n0 1\n1 2\n\n", Kind::Refused, -1},
        {"VIDEO OUTPUT ROUTING:\n0 -1\n\n", Kind::Refused, -1},
        {"VIDEO OUTPUT ROUTING:\n0 99999999999\n\n", Kind::Refused, -1},
        {"VIDEO OUTPUT ROUTING:\n0 1 x\n\n", Kind::Refused, -1},
        {"INPUT LABELS:\n0 Camera\n\n", Kind::Refused, -1},
        {"VIDEO OUTPUT LOCKS:\n0 L\n\n", Kind::Refused, -1},
        {"VIDEOHUB DEVICE:\nDevice present: false\n\n", Kind::Refused, -1},
        {"SERIAL PORT ROUTING:\n\n", Kind::Refused, -1},
        {"video output routing:\n\n", Kind::Refused, -1},
        {"PING:\n\n", Kind::Ping, -1},
        {"VIDEO OUTPUT LOCKS:\n\n", Kind::Dump, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        const std::vector<VideohubBlock> blocks = Parse(c.bytes, 64);
        ASSERT_EQ(blocks.size(), 1u);
        const VideohubRequest request = Interpret(blocks[0]);
        EXPECT_EQ(request.kind, c.kind);
        if (c.kind == Kind::Route) {
            EXPECT_EQ(request.input, c.input);
        }
    }
}

TEST(VideohubProtocolTest, DeviceBlockKeepsTheNameOnOneLineAndTheIdAcrossRuns) {
    // FNV-1a of the name: a per-process hash seed would give panels a new router each restart.
    EXPECT_EQ(VideohubUniqueId("room-101"), "8D575B97E6FF");
    EXPECT_EQ(VideohubUniqueId("room-102"), "8E575B97E8B2");
    const std::string device = DeviceText(true, "a\nb\rc");
    EXPECT_NE(device.find("Friendly name: a b c\n"), std::string::npos) << device;
}

}  // namespace
}  // namespace corvane::bridge
