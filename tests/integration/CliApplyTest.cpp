// corvane-cli apply against simulated switchers on pseudo-terminals: the commands that change
// the device go out only where a value differs, never with --check, never when refused. Then
// the README's "Many rooms" playbook, taken from the README itself, through ansible-playbook.
#include "tests/support/RunProgram.h"
#include "tests/support/SimDevice.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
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

// The README's fenced block that starts with "# rooms.yml"; empty when there is none.
std::string ReadmePlaybook() {
    std::ifstream in(CORVANE_SOURCE_DIR "/README.md");
    const std::string readme{std::istreambuf_iterator<char>(in), {}};
    const auto begin = readme.find("```yaml\n# rooms.yml\n");
    if (begin == std::string::npos) return {};
    const auto end = readme.find("\n```", begin + 8);
    return end == std::string::npos ? std::string() : readme.substr(begin + 8, end - begin - 7);
}

// ansible-playbook's output and the sum of its recap lines ("room-a : ok=1 changed=1
// unreachable=0 failed=0 ...").
struct PlaybookRun {
    test::ProgramRun run;
    int hosts = 0, changed = 0, failed = 0;
};

PlaybookRun RunPlaybook(const std::string& dir, const std::vector<std::string>& extra) {
    const std::string cliDir = std::filesystem::path(CORVANE_CLI_PROGRAM).parent_path();
    std::vector<std::string> args = {
        "/usr/bin/env", "PATH=" + cliDir + ":" + std::getenv("PATH"),
        "ANSIBLE_COLLECTIONS_PATH=" CORVANE_SOURCE_DIR "/contrib/ansible",
        // None of the user's settings or files.
        "ANSIBLE_CONFIG=" + dir + "/ansible.cfg", "ANSIBLE_HOME=" + dir,
        "ANSIBLE_LOCAL_TEMP=" + dir + "/tmp", "ANSIBLE_REMOTE_TEMP=" + dir + "/tmp",
        "ANSIBLE_STDOUT_CALLBACK=default", "ANSIBLE_NOCOLOR=1", "ansible-playbook", "-i",
        dir + "/inventory.yml", dir + "/rooms.yml"};
    args.insert(args.end(), extra.begin(), extra.end());
    PlaybookRun p{test::RunProgram(args, {}, 120)};
    const auto recap = p.run.out.find("PLAY RECAP");
    std::istringstream lines(recap == std::string::npos ? "" : p.run.out.substr(recap));
    auto count = [](const std::string& line, const std::string& name) {
        const auto at = line.find(" " + name + "=");
        return at == std::string::npos ? 0 : std::atoi(line.c_str() + at + name.size() + 2);
    };
    for (std::string line; std::getline(lines, line);) {
        if (!Has(line, " : ok=")) continue;
        ++p.hosts;
        p.changed += count(line, "changed");
        p.failed += count(line, "unreachable") + count(line, "failed");
    }
    EXPECT_EQ(p.hosts, 2) << p.run.out << p.run.err;
    return p;
}

TEST(Ansible, ReadmePlaybookChecksThenSetsEveryRoomThenChangesNothing) {
    std::string found;
    std::stringstream path(std::getenv("PATH"));
    for (std::string d; std::getline(path, d, ':') && found.empty();)
        if (::access((d + "/ansible-playbook").c_str(), X_OK) == 0) found = d;
    if (found.empty())
        GTEST_SKIP() << "ansible-playbook not found: install ansible-core (scripts/deps) to run "
                        "the README's Many rooms playbook";
    test::Watchdog watchdog{360};
    const std::string playbook = ReadmePlaybook();
    ASSERT_FALSE(playbook.empty()) << "README.md has no ```yaml block starting # rooms.yml";
    char dirTemplate[] = "/tmp/corvane-ansible-XXXXXX";
    ASSERT_NE(::mkdtemp(dirTemplate), nullptr);
    const std::string dir = dirTemplate;
    struct Removed {
        std::string dir;
        ~Removed() { std::filesystem::remove_all(dir); }
    } removed{dir};
    std::ofstream(dir + "/rooms.yml") << playbook;
    std::ofstream(dir + "/ansible.cfg") << "";

    PtyDevice a, b;
    // Two rooms on this machine, laid out as the README's inventory: one follows the site's
    // state, the other's switcher has its own.
    std::string inventory = R"(rooms:
  vars:
    ansible_connection: local
    ansible_python_interpreter: "{{ ansible_playbook_python }}"
    switcher_state: {input: hdmi3, resolution: 1080p, audio: ext, beeper: false}
  hosts:
    room-a:
      switchers:
        - port: PORT_A
    room-b:
      switchers:
        - port: PORT_B
          state: {input: vga1, resolution: 720p, vga: ypbpr}
)";
    inventory.replace(inventory.find("PORT_A"), 6, a.Path());
    inventory.replace(inventory.find("PORT_B"), 6, b.Path());
    std::ofstream(dir + "/inventory.yml") << inventory;

    const PlaybookRun check = RunPlaybook(dir, {"--check", "--diff"});
    EXPECT_EQ(check.run.status, 0) << check.run.err;
    EXPECT_EQ(check.changed, 2);
    EXPECT_TRUE(ChangingFrames(a).empty() && ChangingFrames(b).empty());
    // Diff mode's before and after, as Ansible prints them.
    EXPECT_TRUE(Has(check.run.out, "-    \"input\": \"hdmi1\"")) << check.run.out;
    EXPECT_TRUE(Has(check.run.out, "+    \"input\": \"vga1\"")) << check.run.out;

    const PlaybookRun set = RunPlaybook(dir, {"--diff"});
    EXPECT_EQ(set.run.status, 0) << set.run.err;
    EXPECT_EQ(set.changed, 2);
    a.transport.WithModel([](sim::DeviceModel& m) {
        EXPECT_TRUE(m.State().input == 3 && m.State().audio[3] == 2 && !m.State().beeper);
        return 0;
    });
    b.transport.WithModel([](sim::DeviceModel& m) {
        EXPECT_TRUE(m.State().input == 6 && m.State().resolution == 4 &&
                    m.State().vgaFormat[6] == 2);
        return 0;
    });

    const std::size_t sentA = a.Commands().size(), sentB = b.Commands().size();
    const PlaybookRun again = RunPlaybook(dir, {});
    EXPECT_EQ(again.run.status, 0) << again.run.err;
    EXPECT_EQ(again.changed, 0);
    EXPECT_EQ(check.failed + set.failed + again.failed, 0);
    EXPECT_GT(a.Commands().size(), sentA);  // read again, and only read
    EXPECT_TRUE(ChangingFrames(a, sentA).empty() && ChangingFrames(b, sentB).empty());
}

}  // namespace
}  // namespace corvane
