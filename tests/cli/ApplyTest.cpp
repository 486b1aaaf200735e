// apply's planning without a device: what is refused, which command goes next, what changed.
#include "cli/Apply.h"

#include <gtest/gtest.h>

#include <QTemporaryFile>

namespace corvane::cli {
namespace {

using K = ApplyKey;
using A = ApplyAction::Kind;

ApplyRequest Parsed(const QStringList& args, QString* error = nullptr) {
    ApplyRequest request;
    QString e;
    EXPECT_TRUE(ParseApply(args, request, e))
        << args.join(' ').toStdString() << ": " << e.toStdString();
    if (error) *error = e;
    return request;
}

QString Refused(const QStringList& args) {
    ApplyRequest request;
    QString error;
    EXPECT_FALSE(ParseApply(args, request, error)) << args.join(' ').toStdString();
    return error;
}

TEST(ApplyParse, KeysFileAndWhatIsRefusedBeforeAnyPortOpens) {
    const ApplyRequest r = Parsed({"--check", "input=VGA1", "vga=ypbpr", "beeper=off", "--diff"});
    EXPECT_TRUE(r.check && r.diff);
    EXPECT_EQ(r.desired[K::Input], 6);
    EXPECT_EQ(r.desired[K::Vga], 2);
    EXPECT_EQ(r.desired[K::Beeper], 0);
    EXPECT_FALSE(r.desired[K::Audio]);

    // The settings that do not belong to the input asked for, named in the refusal.
    EXPECT_TRUE(
        Refused({"input=vga2", "audio=ext"}).startsWith("audio cannot apply to input=vga2"));
    EXPECT_TRUE(Refused({"input=hdmi2", "resolution=720p"}).startsWith("resolution"));
    EXPECT_TRUE(Refused({"input=cv", "vga=rgbhv"}).startsWith("vga"));
    // A format no command sets, a value of another key, typos, twice, both ways at once.
    for (const QStringList& bad : {QStringList{"vga=scaler"},
                                   {"audio=1080p"},
                                   {"inputs=hdmi1"},
                                   {"input"},
                                   {"input=hdmi1", "input=hdmi2"},
                                   {"--force"},
                                   {}})
        EXPECT_FALSE(Refused(bad).isEmpty()) << bad.join(' ').toStdString();

    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    file.write(R"({"input": "hdmi4", "audio": "int", "beeper": true})");
    file.flush();
    const ApplyRequest f = Parsed({"--file", file.fileName()});
    EXPECT_EQ(f.desired[K::Input], 4);
    EXPECT_EQ(f.desired[K::Beeper], 1);
    EXPECT_FALSE(Refused({"--file", file.fileName(), "input=cv"}).isEmpty());
    EXPECT_FALSE(Refused({"--file", "/dev/zero"}).isEmpty());  // not a regular file: no hang

    DesiredState d;
    QString error;
    EXPECT_FALSE(ParseDesiredJson(R"({"input": 3})", d, error));
    EXPECT_FALSE(ParseDesiredJson(R"(["input"])", d, error));
    EXPECT_FALSE(ParseDesiredJson(R"({"input": "hdmi1", "volume": "11"})", d, error));
}

TEST(ApplyPlan, InputFirstThenItsSettingsReadBeforeComparedBeeperLast) {
    DesiredState want;
    want[K::Input] = 3;       // hdmi3
    want[K::Audio] = 2;       // ext
    want[K::Resolution] = 4;  // 720p
    want[K::Beeper] = 0;
    // As read on hdmi1: a bypass input, so no resolution was reported.
    SwitcherState s;
    s.input = 1;
    s.audio = 1;
    s.beeper = true;
    EXPECT_TRUE(Refusal(want, *want[K::Input], true).isEmpty());

    ApplyAction a = NextAction(want, s, false, 0);
    ASSERT_EQ(a.kind, A::Send);
    EXPECT_EQ(a.key, K::Input);
    // Confirmed; the audio of the new input was read by the switch's own chain, the
    // resolution not: it is read before it is compared, not sent blind.
    s.input = 3;
    s.audio = 2;
    s.resolution.reset();
    a = NextAction(want, s, false, 1u << unsigned(K::Input));
    EXPECT_EQ(a.kind, A::Read);
    s.resolution = 4;
    a = NextAction(want, s, true, 1u << unsigned(K::Input));
    ASSERT_EQ(a.kind, A::Send);
    EXPECT_EQ(a.key, K::Beeper);  // audio and resolution already hold
    s.beeper = false;
    EXPECT_EQ(NextAction(want, s, true, 0b11111).kind, A::Done);

    // A key still unknown after the second read is sent; one sent and confirmed that still
    // differs ends the run instead of sending it again.
    s.resolution.reset();
    a = NextAction(want, s, true, 1u << unsigned(K::Input));
    EXPECT_EQ(a.kind, A::Send);
    EXPECT_EQ(a.key, K::Resolution);
    s.resolution = 1;
    EXPECT_EQ(NextAction(want, s, true, 1u << unsigned(K::Resolution)).kind, A::NotKept);

    // Without input among the keys they go with the input read.
    DesiredState vgaOnly;
    vgaOnly[K::Vga] = 2;
    EXPECT_TRUE(Refusal(vgaOnly, 3, false).contains("the input in use, hdmi3"));
    EXPECT_TRUE(Refusal(vgaOnly, 7, false).isEmpty());
}

}  // namespace
}  // namespace corvane::cli
