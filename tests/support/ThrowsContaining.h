#pragma once

#include <gtest/gtest.h>

#include <string>

namespace torvex::test {

// Success when `call` throws an E whose message contains `part`:
//   EXPECT_TRUE(throwsContaining<std::runtime_error>([&] { f(); }, "Failed"));
template <class E, class Call>
::testing::AssertionResult throwsContaining(Call&& call, const std::string& part) {
    try {
        call();
    } catch (const E& e) {
        if (std::string(e.what()).find(part) != std::string::npos) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "message \"" << e.what() << "\" lacks \"" << part << "\"";
    }
    return ::testing::AssertionFailure() << "nothing thrown";
}

}  // namespace torvex::test
