// Listings as the assistant reads them, each case a file in listings/: a small scene, then requests
// ("> " and the request line), each followed by the reply written by hand, one key per line in
// the reply's order, lists and texts of several lines indented below their key. Lines starting
// with "! " change the world between requests as the timeline writes changes; lines starting with
// "#" are comments. The program runs in process on the scene under the virtual clock, its
// components fresh for every file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "ProgramFixture.h"
#include "main/tavrin-mac.h"

namespace listing_golden_test {

using platform::Json;

struct Step {
  enum Kind { kRequest, kChange } kind;
  std::string line;
  std::string expected;  // requests: the reply as this file writes it
  int lineNumber;
};

struct Case {
  std::string scene;
  std::vector<Step> steps;
};

Case parse(const std::filesystem::path& file) {
  std::ifstream in(file);
  Case c;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (line.starts_with("#")) continue;
    if (line.starts_with("> ") || line.starts_with("! ")) {
      c.steps.push_back({line[0] == '>' ? Step::kRequest : Step::kChange, line.substr(2), "", number});
    } else if (c.steps.empty()) {
      c.scene += line + "\n";
    } else {
      c.steps.back().expected += line + "\n";
    }
  }
  // Blank lines between cases are for the reader.
  for (Step& s : c.steps) {
    while (s.expected.ends_with("\n\n")) s.expected.pop_back();
    if (s.expected == "\n") s.expected.clear();
  }
  return c;
}

void renderValue(const std::string& key, const Json& value, std::string& out) {
  if (value.is_array() && !value.empty()) {
    out += key + ":\n";
    for (const Json& item : value) out += "  " + (item.is_string() ? item.get<std::string>() : item.dump()) + "\n";
  } else if (value.is_string() && value.get_ref<const std::string&>().find('\n') != std::string::npos) {
    out += key + ":\n";
    std::istringstream lines(value.get<std::string>());
    for (std::string l; std::getline(lines, l);) out += "  " + l + "\n";
  } else if (value.is_string() && !value.get_ref<const std::string&>().empty()) {
    out += key + ": " + value.get<std::string>() + "\n";
  } else {
    out += key + ": " + value.dump() + "\n";
  }
}

// A success as its result's keys; a failure as its own keys but "id" and "ok".
std::string render(const std::string& replyLine) {
  const platform::JsonParse parsed = platform::parseJson(replyLine);
  if (!parsed.value) return "unreadable reply: " + replyLine + "\n";
  const Json& reply = *parsed.value;
  const bool ok = reply.value("ok", false);
  const Json& shown = ok ? reply["result"] : reply;
  std::string out;
  for (const auto& [key, value] : shown.items()) {
    if (!ok && (key == "id" || key == "ok")) continue;
    renderValue(key, value, out);
  }
  return out;
}

std::vector<std::string> listingFiles() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(TAVRIN_LISTINGS)) {
    if (entry.path().extension() == ".txt") names.push_back(entry.path().stem().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class Listing : public ::testing::TestWithParam<std::string> {};

TEST_P(Listing, RepliesAsWritten) {
  const std::filesystem::path file = std::filesystem::path(TAVRIN_LISTINGS) / (GetParam() + ".txt");
  const Case c = parse(file);
  ASSERT_FALSE(c.steps.empty()) << file;
  simtest::Installed on(c.scene);
  const platform::sim::Scene scene = platform::sim::parseScene(c.scene);
  for (const Step& step : c.steps) {
    if (step.kind == Step::kChange) {
      const platform::JsonParse change = platform::parseJson(step.line);
      ASSERT_TRUE(change.value) << file << ":" << step.lineNumber;
      on.sim.desktop().apply(platform::sim::parseChange(*change.value, scene));
      continue;
    }
    const std::string got = render(tavrin::handle(step.line));
    // Printed as they are rather than escaped, so that a failure reads like the file.
    EXPECT_TRUE(got == step.expected) << file.string() << ":" << step.lineNumber << " replied\n" << got;
  }
}

INSTANTIATE_TEST_SUITE_P(Files, Listing, ::testing::ValuesIn(listingFiles()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param;
                           for (char& ch : name) {
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

}  // namespace listing_golden_test
