/*
 * Writes corvane-cli's output: text in the local 8-bit encoding, flushed at once, and JSON as one
 * compact object per line. ProgressView shows transfer progress on stderr, redrawing a block of
 * bar rows in place when stderr is a terminal and otherwise printing a line for each tenth
 * reached. Report prints the runs' errors first, then each run as JSON or text, with a summary
 * table for several devices, and returns the worst exit code.
 */
#include "cli/Output.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace corvane::cli {

// Flushed after each write so stdout and stderr lines come out in the order written, even through
// a pipe.
void PrintOut(const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stdout);
    std::fflush(stdout);
}

void PrintErr(const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

void PrintJson(const QJsonObject& object) {
    PrintOut(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)) + '\n');
}

ProgressView::ProgressView(const std::vector<QString>& devices)
    : terminal_(::isatty(STDERR_FILENO) == 1), order_(devices) {
    started_.start();
}

void ProgressView::Update(const QString& device, int position, int length) {
    Line& line = lines_[device];
    line.position = position;
    line.length = length;
    if (terminal_) {
        // On a terminal the block is redrawn, forced once position reaches length so the last
        // state shows despite the throttle.
        Draw(position >= length);
        return;
    }
    // E.g. 512 of 2048 bytes gives decile 2; a length of 0 counts as done, 10.
    const int decile = length > 0 ? position * 10 / length : 10;
    // Prints only when the decile rises, so each tenth appears at most once per device.
    if (decile <= line.decile) return;
    line.decile = decile;
    PrintErr(QStringLiteral("%1: %2% (%3/%4 bytes)\n")
                 .arg(device)
                 .arg(decile * 10)
                 .arg(position)
                 .arg(length));
}

void ProgressView::Draw(bool force) {
    const qint64 now = started_.elapsed();
    // At most one redraw per 100 ms unless forced.
    if (!force && now - lastDrawMs_ < 100) return;
    lastDrawMs_ = now;
    QString text;
    // Back to the first line of the block drawn before.
    if (drawn_ && order_.size() > 1) text += QStringLiteral("\x1b[%1A").arg(order_.size() - 1);
    text += QLatin1Char('\r');
    constexpr int kWidth = 30;
    for (std::size_t i = 0; i < order_.size(); ++i) {
        // A device with no Update yet is drawn as zeros; count is checked first so operator[] adds
        // no entry.
        const Line line = lines_.count(order_[i]) ? lines_[order_[i]] : Line{};
        // E.g. 1024 of 4096 bytes fills 1024*30/4096 = 7 of the 30 cells.
        const int filled = line.length > 0 ? line.position * kWidth / line.length : 0;
        // At least 1 ms, so the rate never divides by zero.
        const double seconds = std::max<qint64>(now, 1) / 1000.0;
        const double rate = line.position / seconds;
        // Seconds left, rounded: 3000 bytes at 2000 B/s gives 1.5 + 0.5, so 2.
        const int left = rate > 0 ? int((line.length - line.position) / rate + 0.5) : 0;
        // Blocks are 256 bytes, rounded up (300 bytes is 2 blocks); ESC[K clears what a longer
        // earlier row left.
        text += QStringLiteral("%1 [%2%3] %4% %5/%6 blocks %7/%8 B %9 kB/s %10:%11 left\x1b[K")
                    .arg(order_[i])
                    .arg(QString(filled, QLatin1Char('#')))
                    .arg(QString(kWidth - filled, QLatin1Char('-')))
                    .arg(line.length > 0 ? line.position * 100 / line.length : 0, 3)
                    .arg((line.position + 255) / 256)
                    .arg((line.length + 255) / 256)
                    .arg(line.position)
                    .arg(line.length)
                    .arg(rate / 1000.0, 0, 'f', 1)
                    .arg(left / 60)
                    .arg(left % 60, 2, 10, QLatin1Char('0'));
        // No newline after the last row, so the cursor stays on it for the next move up.
        if (i + 1 < order_.size()) text += QStringLiteral("\n\r");
    }
    drawn_ = true;
    PrintErr(text);
}

// Only after a terminal draw: a final full draw, then a newline so later output starts below the
// block; drawn_ is reset so a later Draw does not move up.
void ProgressView::Close() {
    if (!terminal_ || !drawn_) return;
    Draw(true);
    PrintErr(QStringLiteral("\n"));
    drawn_ = false;
}

namespace {

// A missing value becomes JSON null.
QJsonValue ValueJson(ApplyKey key, const std::optional<int>& value) {
    return value ? QJsonValue(ValueName(key, *value)) : QJsonValue();
}

QString ValueText(ApplyKey key, const std::optional<int>& value) {
    return value ? ValueName(key, *value) : QStringLiteral("unknown");
}

// apply's part of a device's JSON object: the keys that differ, before and after.
void AddApplyJson(const DeviceRun& run, QJsonObject& o) {
    QJsonObject diff;
    for (const KeyChange& c : run.Changes()) {
        // Only keys whose value differs appear, as [before, after].
        if (c.before != c.after)
            diff[KeyName(c.key)] =
                QJsonArray{ValueJson(c.key, c.before), ValueJson(c.key, c.after)};
    }
    o[QStringLiteral("changed")] = run.Changed();
    o[QStringLiteral("check")] = run.GetJob().apply.check;
    o[QStringLiteral("diff")] = diff;
}

// apply's lines: with --diff every key asked, with --check those that would change, then
// whether anything changed.
void PrintApply(const DeviceRun& run, const QString& prefix) {
    const ApplyRequest& request = run.GetJob().apply;
    QString text;
    for (const KeyChange& c : run.Changes()) {
        // With neither --diff nor --check only the "changed" line is printed.
        if (request.diff || (request.check && c.before != c.after))
            text += prefix + KeyName(c.key) + QStringLiteral(": ") + ValueText(c.key, c.before) +
                    QStringLiteral(" -> ") + ValueText(c.key, c.after) + QLatin1Char('\n');
    }
    text += prefix + QStringLiteral("changed: ") +
            (run.Changed() ? QStringLiteral("yes") : QStringLiteral("no")) + QLatin1Char('\n');
    PrintOut(text);
}

}  // namespace

// E.g. runs with exit codes 0, 1 and 3 return 3.
int Report(const std::vector<std::unique_ptr<DeviceRun>>& runs, const QString& command, bool json,
           bool quiet) {
    int worst = 0;
    const bool several = runs.size() > 1;
    for (const auto& run : runs) {
        worst = std::max(worst, ExitCodeOf(run->GetResult()));
        // An error goes to stderr only when the run was not confirmed; its detail follows on its
        // own line.
        if (!run->Error().isEmpty() && run->GetResult() != Result::Confirmed) {
            const QString prefix = several ? run->Device() + QStringLiteral(": ") : QString();
            QString text = prefix + run->Error() + QLatin1Char('\n');
            if (!run->ErrorDetail().isEmpty())
                text += prefix + run->ErrorDetail() + QLatin1Char('\n');
            PrintErr(text);
        }
    }
    for (const auto& run : runs) {
        if (json) {
            QJsonObject o;
            o[QStringLiteral("device")] = run->Device();
            o[QStringLiteral("command")] = command;
            o[QStringLiteral("result")] = ResultName(run->GetResult());
            o[QStringLiteral("values")] = run->Values();
            if (!run->Error().isEmpty()) {
                // Error and detail are joined by a space in one field.
                o[QStringLiteral("error")] =
                    run->ErrorDetail().isEmpty()
                        ? run->Error()
                        : run->Error() + QLatin1Char(' ') + run->ErrorDetail();
            }
            if (run->GetJob().kind == Job::Kind::Apply) AddApplyJson(*run, o);
            PrintJson(o);
            continue;
        }
        // With --quiet nothing more is printed; the errors went out above.
        if (quiet) continue;
        const QString prefix = several ? run->Device() + QStringLiteral(": ") : QString();
        if (run->GetJob().kind == Job::Kind::Apply) {
            PrintApply(*run, prefix);
            continue;
        }
        const QJsonObject& values = run->Values();
        for (auto it = values.begin(); it != values.end(); ++it)
            PrintOut(prefix + it.key() + QStringLiteral(": ") + it.value().toString() +
                     QLatin1Char('\n'));
        // A single device gets a "confirmed" line; several get the table below instead.
        if (!several && run->GetResult() == Result::Confirmed)
            PrintOut(command + QStringLiteral(": confirmed\n"));
    }
    if (several && !json && !quiet) {
        // At least 6, the width of "DEVICE"; negative field widths left-align the columns, 11
        // characters for the result.
        int width = 6;
        for (const auto& run : runs)
            width = std::max(width, int(run->Device().size()));
        QString table = QStringLiteral("\n%1  %2  %3\n")
                            .arg(QStringLiteral("DEVICE"), -width)
                            .arg(QStringLiteral("RESULT"), -11)
                            .arg(QStringLiteral("EXIT"));
        for (const auto& run : runs) {
            table += QStringLiteral("%1  %2  %3\n")
                         .arg(run->Device(), -width)
                         .arg(ResultName(run->GetResult()), -11)
                         .arg(ExitCodeOf(run->GetResult()));
        }
        PrintOut(table);
    }
    return worst;
}

}  // namespace corvane::cli
