// A poll answer from the build service: any bytes. It splits at its first
// ">>" into status and payload (the payload may hold anything, also ">>"),
// and an answer without one gives nothing.

#include "FuzzTarget.h"
#include "cloud/CloudClient.h"

using namespace torvex;

TORVEX_FUZZ_TARGET(poll_answer) {
    const std::string body(fuzz::asText(data, size));
    const RequestStatus answer = splitStatusAnswer(body);
    if (body.find(">>") == std::string::npos) {
        fuzz::check(answer == RequestStatus{}, "an answer without \">>\" gave a status or payload");
        return 0;
    }
    fuzz::check(answer.status.find(">>") == std::string::npos, "the status runs past the first \">>\"");
    fuzz::check(answer.status + ">>" + answer.payload == body, "status and payload are not the whole answer");
    return 0;
}
