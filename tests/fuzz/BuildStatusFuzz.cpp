// The build driver's reading of the build service's poll answers: any
// bytes, one answer per line, split at ">>" as the client splits them.
//   byte 0: the status the build stands at before the first answer;
//   byte 1: its lowest bit tells whether a "DONE" answer's result installs;
//   the rest: the answers.
// Every status has a documented code, progress and message; it is the one
// the answer stands for (checked against a reading of the answer made here);
// a final status stays as it is, and only a "DONE" answer installs anything.

#include <algorithm>
#include <climits>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzTarget.h"
#include "cloud/CloudClient.h"
#include "jobs/CloudDesignImplementer.h"

using namespace torvex;

namespace {

const BuildStatus kStarts[] = {
    {BuildStatus::kWaiting, 0, ""},
    {BuildStatus::kBuilding, 37, ""},
    {BuildStatus::kBuilding, -1, build_messages::kUnknownStatus},
    {BuildStatus::kDone, 100, ""},
    {BuildStatus::kCancelled, 0, build_messages::kCancelled},
    {BuildStatus::kCancelled, 0, ""},
    {BuildStatus::kFailed, 0, build_messages::kDesignError},
    {BuildStatus::kFailed, 0, build_messages::kGenerationFailed},
};

// The progress in `answer`: a decimal integer after white space and a sign,
// trailing text ignored; nothing when there is none or it does not fit an int.
bool readProgress(std::string_view answer, long long& progress) {
    size_t i = 0;
    while (i < answer.size() && std::string_view(" \t\n\v\f\r").find(answer[i]) != std::string_view::npos) ++i;
    bool negative = false;
    if (i < answer.size() && (answer[i] == '+' || answer[i] == '-')) negative = answer[i++] == '-';
    const size_t digits = i;
    long long value = 0;
    for (; i < answer.size() && answer[i] >= '0' && answer[i] <= '9'; ++i) {
        value = value * 10 + (answer[i] - '0');
        if (value > 1LL << 32) value = 1LL << 32;  // out of range either way
    }
    if (i == digits) return false;
    progress = negative ? -value : value;
    return progress >= INT_MIN && progress <= INT_MAX;
}

BuildStatus expectedStatus(const std::string& answer, bool installs) {
    if (answer == "CANCELLED") return {BuildStatus::kCancelled, 0, ""};
    if (answer == "NEW") return {BuildStatus::kWaiting, 0, ""};
    if (answer == "ERROR") return {BuildStatus::kFailed, 0, build_messages::kDesignError};
    if (answer == "DONE") return installs ? BuildStatus{BuildStatus::kDone, 100, ""}
                                          : BuildStatus{BuildStatus::kFailed, 0, build_messages::kReceiveFailed};
    long long progress = 0;
    if (readProgress(answer, progress))
        return {BuildStatus::kBuilding, static_cast<double>(std::clamp(progress, 0LL, 100LL)), ""};
    return {BuildStatus::kBuilding, -1, build_messages::kUnknownStatus};
}

// What any status the caller can see must look like.
void checkDocumented(const BuildStatus& status) {
    const std::string& message = status.message;
    switch (status.code) {
        case BuildStatus::kCreated:
        case BuildStatus::kWaiting:
            fuzz::check(status.progress == 0 && message.empty(), "a waiting status with progress or message");
            break;
        case BuildStatus::kBuilding:
            if (message.empty()) {
                fuzz::check(status.progress >= 0 && status.progress <= 100 &&
                                status.progress == static_cast<double>(static_cast<long long>(status.progress)),
                            "a progress that is no integer from 0 to 100");
            } else {
                fuzz::check(message == build_messages::kUnknownStatus && status.progress == -1,
                            "an unreadable progress shown otherwise than -1, \"Unknown status.\"");
            }
            break;
        case BuildStatus::kDone:
            fuzz::check(status.progress == 100 && message.empty(), "a finished build without 100 or with a message");
            break;
        case BuildStatus::kCancelled:
            fuzz::check(status.progress == 0 && (message.empty() || message == build_messages::kCancelled),
                        "a cancelled status with progress or another message");
            break;
        case BuildStatus::kFailed:
            fuzz::check(status.progress == 0 &&
                            (message == build_messages::kGenerationFailed || message == build_messages::kDesignError ||
                             message == build_messages::kReceiveFailed),
                        "a failed status with progress or an undocumented message: " + message);
            break;
        default: fuzz::fail("an undocumented status code " + std::to_string(status.code));
    }
}

std::vector<std::string> lines(std::string_view text) {
    std::vector<std::string> found;
    size_t from = 0;
    for (size_t end; (end = text.find('\n', from)) != std::string_view::npos; from = end + 1) {
        found.emplace_back(text.substr(from, end - from));
    }
    if (from < text.size()) found.emplace_back(text.substr(from));
    return found;
}

}  // namespace

TORVEX_FUZZ_TARGET(build_status) {
    fuzz::InputReader input(data, size);
    BuildStatus status = kStarts[input.byte() % std::size(kStarts)];
    const bool installs = input.byte() & 1;

    for (const std::string& body : lines(input.rest())) {
        const RequestStatus answer = splitStatusAnswer(body);
        int installCalls = 0;
        const BuildStatus next = statusAfterPollAnswer(status, answer.status, answer.payload, [&](const std::string& payload) {
            ++installCalls;
            fuzz::check(payload == answer.payload, "the result to install is not the answer's payload");
            return installs;
        });
        checkDocumented(next);
        if (status.isFinal()) {
            fuzz::check(next == status, "a final status changed on a later answer: " + body);
            fuzz::check(installCalls == 0, "a result was installed after a final status");
            continue;
        }
        fuzz::check(installCalls == (answer.status == "DONE" ? 1 : 0), "a result installed for an answer other than DONE");
        const BuildStatus expected = expectedStatus(answer.status, installs);
        fuzz::check(next == expected, "answer \"" + answer.status + "\" gave (" + std::to_string(next.code) + ", " +
                                          std::to_string(next.progress) + ", \"" + next.message + "\")");
        status = next;
    }
    return 0;
}
