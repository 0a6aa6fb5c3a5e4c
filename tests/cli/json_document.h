#pragma once

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

// rbfind's JSON, read back by a reader of the tests' own, not the product's.
namespace velmor::testing {

using Json = nlohmann::json;

// rbfind's document; null when it is no valid JSON (a failure then).
inline Json parsed(const std::string& text) {
    Json json = Json::parse(text, nullptr, false);
    EXPECT_FALSE(json.is_discarded()) << "not JSON: " << text;
    return json;
}

} // namespace velmor::testing
