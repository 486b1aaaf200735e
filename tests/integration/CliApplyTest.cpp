// corvane-cli apply against simulated switchers on pseudo-terminals: the commands that change
// the device go out only where a value differs, never with --check, never when refused.
#include "tests/support/RunProgram.h"
#include "tests/support/SimDevice.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace corvane {
namespace {

using test::PtyDevice;

test::ProgramRun RunCli(std::vector<std::string> args) {
    args.insert(args.begin(), CORVANE_CLI_PROGRAM);
    return test::RunProgram(std::move(args));
}

// Bytes 2 to 6 of each frame received from index `from` on that is not a query: the device
// information and beeper queries (01), the current-input query (02 01) and the reads (90).
std::vector<std::string> ChangingFrames(PtyDevice& device, std::size_t from = 0) {
    std::vector<std::string> out;
    const std::vector<Frame> frames = device.Commands();
    for (std::size_t i = from; i < frames.size(); ++i) {
        const Frame& f = frames[i];
        if (f[2] == 0x01 || f[2] == 0x90 || (f[2] == 0x02 && f[3] == 0x01)) continue;
        char b[16];
        std::snprintf(b, sizeof b, "%02X %02X %02X %02X %02X", f[2], f[3], f[4], f[5], f[6]);
        out.emplace_back(b);
    }
    return out;
}

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(CliApply, TwiceOnTwoDevicesSendsOnlyTheDifferencesThenNothing) {
    test::Watchdog watchdog{60};
    PtyDevice fresh;  // hdmi1, 1080p, audio INT everywhere, beeper on
    PtyDevice halfway;
    halfway.transport.WithModel([](sim::DeviceModel& m) {
        m.State().input = 3;
        m.State().audio[3] = 2;
        return 0;
    });
    const std::vector<std::string> args = {
        "--port", fresh.Path(),  "--port",           halfway.Path(), "--json",    "apply",
        "--diff", "input=hdmi3", "resolution=1080p", "audio=ext",    "beeper=off"};
    const test::ProgramRun first = RunCli(args);
    EXPECT_EQ(first.status, 0) << first.err;
    // The input first, then its audio once the new input's own was read; the resolution
    // already held on both.
    EXPECT_EQ(ChangingFrames(fresh),
              (std::vector<std::string>{"02 03 03 00 01", "0A 0C 02 00 01", "06 01 F0 00 00"}));
    EXPECT_EQ(ChangingFrames(halfway), (std::vector<std::string>{"06 01 F0 00 00"}));
    EXPECT_TRUE(Has(first.out, R"("changed":true)")) << first.out;
    EXPECT_TRUE(Has(first.out, R"("input":["hdmi1","hdmi3"])")) << first.out;
    EXPECT_TRUE(Has(first.out, R"("beeper":["on","off"])")) << first.out;

    const std::size_t sentFresh = fresh.Commands().size();
    const std::size_t sentHalfway = halfway.Commands().size();
    const test::ProgramRun second = RunCli(args);
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_TRUE(ChangingFrames(fresh, sentFresh).empty());
    EXPECT_TRUE(ChangingFrames(halfway, sentHalfway).empty());
    EXPECT_FALSE(Has(second.out, R"("changed":true)")) << second.out;
    EXPECT_TRUE(Has(second.out, R"("diff":{})")) << second.out;

    // Text: each key before and after, and the verdict.
    const test::ProgramRun text =
        RunCli({"--port", fresh.Path(), "apply", "--diff", "input=hdmi3", "beeper=off"});
    EXPECT_EQ(text.out, "input: hdmi3 -> hdmi3\nbeeper: off -> off\nchanged: no\n");
}

TEST(CliApply, CheckAndRefusalsSendNothingThatChangesTheDevice) {
    test::Watchdog watchdog{60};
    PtyDevice device;
    const test::ProgramRun check = RunCli({"--port", device.Path(), "apply", "--check",
                                           "input=vga1", "resolution=720p", "vga=ypbpr"});
    EXPECT_EQ(check.status, 0) << check.err;
    EXPECT_FALSE(device.Commands().empty());  // it did read
    EXPECT_TRUE(ChangingFrames(device).empty());
    EXPECT_TRUE(Has(check.out, "input: hdmi1 -> vga1\n")) << check.out;
    EXPECT_TRUE(Has(check.out, "changed: yes\n")) << check.out;

    // Refused with the input asked for: the port is not even opened.
    const std::size_t read = device.Commands().size();
    const test::ProgramRun impossible =
        RunCli({"--port", device.Path(), "apply", "input=hdmi1", "resolution=720p"});
    EXPECT_EQ(impossible.status, 2);
    EXPECT_TRUE(Has(impossible.err, "resolution cannot apply to input=hdmi1")) << impossible.err;
    EXPECT_EQ(device.Commands().size(), read);

    // Refused against the input in use: read, then nothing more.
    const test::ProgramRun inUse = RunCli({"--port", device.Path(), "apply", "vga=ypbpr"});
    EXPECT_EQ(inUse.status, 2);
    EXPECT_TRUE(Has(inUse.err, "the input in use, hdmi1")) << inUse.err;
    EXPECT_TRUE(ChangingFrames(device).empty());
}

}  // namespace
}  // namespace corvane
