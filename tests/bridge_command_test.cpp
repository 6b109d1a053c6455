/*
 * Splits command names of the form plugin:namespace|command and puts them together again. A name
 * without that shape comes back empty, and unknown commands of both forms get the same kind of
 * refusal text.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "bridge/command.hpp"

namespace {

using qpos::bridge::split_service_command;

TEST(ServiceCommandName, SplitsNamespaceAndCommand) {
  struct Case {
    const char* name;
    std::optional<std::pair<std::string, std::string>> parts;  // none: not a service command
  };
  // The split is at the first bar after the prefix, so plugin:a|b|c gives a and b|c. Empty halves
  // still count as a split, and the prefix is case-sensitive.
  const Case cases[] = {
      {"plugin:sql|load", {{"sql", "load"}}},
      {"plugin:vault|save_store_record", {{"vault", "save_store_record"}}},
      {"plugin:|load", {{"", "load"}}},
      {"plugin:sql|", {{"sql", ""}}},
      {"plugin:a|b|c", {{"a", "b|c"}}},
      {"plugin:print_receipt", std::nullopt},
      {"print_receipt", std::nullopt},
      {"sql|load", std::nullopt},
      {"Plugin:sql|load", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto split = split_service_command(c.name);
    ASSERT_EQ(split.has_value(), c.parts.has_value()) << c.name;
    if (!split) continue;
    EXPECT_EQ(split->name_space, c.parts->first) << c.name;
    EXPECT_EQ(split->command, c.parts->second) << c.name;
    EXPECT_EQ(qpos::bridge::service_command_name(split->name_space, split->command), c.name);
  }
}

TEST(ServiceCommandName, UnknownCommandsReadAlike) {
  EXPECT_EQ(qpos::bridge::command_not_found("nope").text, "Command nope not found");
  EXPECT_EQ(qpos::bridge::unknown_service_command("sql", "drop").text,
            "Command plugin:sql|drop not found");
}

}  // namespace
