/*
 * Feeds hand-built calls to the argument readers and compares either the value read or the exact
 * refusal text. The free readers return a Result, which refusal turns into a string so that
 * acceptance and error compare alike. The ArgReader tests instead read several arguments from one
 * call and look at the single fault the reader keeps. The texts name the argument, the command and
 * what was wrong, so a change of wording shows up here.
 */
#include <gtest/gtest.h>

#include <climits>

#include "bridge/args.hpp"

namespace {

using qpos::Json;
using qpos::Result;
using qpos::bridge::Call;
namespace args = qpos::bridge;

Call call(Json arguments) { return Call{"act", std::move(arguments), {}}; }

// An accepted value becomes "(accepted)", so a reader that wrongly lets a value through fails the
// comparison with a readable text instead of touching an error that is not there.
template <class T>
std::string refusal(const Result<T>& read) {
  return read ? std::string("(accepted)") : read.error().text;
}

TEST(ServiceArgs, RequiredStringsRefuseAbsenceAndWrongTypes) {
  struct Case {
    Json arguments;
    std::string text;
  };
  // Arguments that are an array count as lacking the key, even if the array has elements, while a
  // key that is present with null is refused for its type. In these braces {1} builds a JSON
  // array, hence "sequence".
  const std::vector<Case> cases = {
      {Json::object(),
       "invalid args `name` for command `act`: command act missing required key name"},
      {Json::array({"x"}),
       "invalid args `name` for command `act`: command act missing required key name"},
      {{{"name", nullptr}},
       "invalid args `name` for command `act`: invalid type: null, expected a string"},
      {{{"name", 5}},
       "invalid args `name` for command `act`: invalid type: integer `5`, expected a string"},
      {{{"name", {1}}},
       "invalid args `name` for command `act`: invalid type: sequence, expected a string"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refusal(args::string_arg(call(c.arguments), "name")), c.text) << c.arguments;
  }
  EXPECT_EQ(*args::string_arg(call({{"name", "till"}}), "name"), "till");
}

TEST(ServiceArgs, OptionalArgumentsTreatNullAsAbsent) {
  // The read gives a Result around an optional: the star takes the value of an accepted read, and
  // that value is itself empty when the argument is absent or null.
  EXPECT_EQ(*args::optional_string_arg(call(Json::object()), "ext"), std::nullopt);
  EXPECT_EQ(*args::optional_string_arg(call({{"ext", nullptr}}), "ext"), std::nullopt);
  EXPECT_EQ(*args::optional_string_arg(call({{"ext", ".txt"}}), "ext"), ".txt");
  EXPECT_EQ(
      refusal(args::optional_string_arg(call({{"ext", true}}), "ext")),
      "invalid args `ext` for command `act`: invalid type: boolean `true`, expected a string");
  EXPECT_EQ(*args::optional_integer_arg(call({{"n", nullptr}}), "n"), std::nullopt);
}

TEST(ServiceArgs, IntegersStayWithinTheirRange) {
  const args::IntegerRange code{INT_MIN, INT_MAX};
  const args::IntegerRange millis{.min = 0, .expected = "milliseconds"};
  EXPECT_EQ(*args::integer_arg(call({{"n", -7}}), "n", code), -7);
  EXPECT_EQ(*args::integer_arg(call({{"n", INT_MAX}}), "n", code), INT_MAX);
  EXPECT_EQ(*args::integer_arg(call({{"n", 0}}), "n", millis), 0);
  EXPECT_EQ(*args::integer_arg(call({{"n", LLONG_MIN}}), "n"), LLONG_MIN);
  struct Case {
    Json value;
    args::IntegerRange range;
    std::string description;
  };
  // The sums are done in 64 bits, since INT_MAX + 1 would overflow an int. A number outside the
  // range is an invalid value, a wrong JSON type an invalid type: 1.0 is refused although it is
  // whole. ULLONG_MAX does not fit a signed 64-bit integer, so it is refused even with the default
  // range.
  const std::vector<Case> cases = {
      {Json(std::int64_t{INT_MAX} + 1), code,
       "invalid value: integer `2147483648`, expected an integer"},
      {Json(std::int64_t{INT_MIN} - 1), code,
       "invalid value: integer `-2147483649`, expected an integer"},
      {Json(-1), millis, "invalid value: integer `-1`, expected milliseconds"},
      {Json(ULLONG_MAX), {}, "invalid value: integer `18446744073709551615`, expected an integer"},
      {Json(1.0), code, "invalid type: floating point `1.0`, expected an integer"},
      {Json("3"), millis, "invalid type: string \"3\", expected milliseconds"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refusal(args::integer_arg(call({{"n", c.value}}), "n", c.range)),
              "invalid args `n` for command `act`: " + c.description)
        << c.value;
  }
}

TEST(ServiceArgs, StringArraysNameTheFirstRefusedElement) {
  EXPECT_EQ(*args::string_array_arg(call({{"paths", {"a", "b"}}}), "paths"),
            (std::vector<std::string>{"a", "b"}));
  // The refusal describes the element 2, not the array around it; in the next check a lone string
  // is not taken as an array of one.
  EXPECT_EQ(refusal(args::string_array_arg(call({{"paths", {"a", 2}}}), "paths")),
            "invalid args `paths` for command `act`: invalid type: integer `2`, expected a string");
  EXPECT_EQ(refusal(args::string_array_arg(call({{"paths", "a"}}), "paths")),
            "invalid args `paths` for command `act`: invalid type: string \"a\", expected a "
            "sequence");
}

TEST(ServiceArgs, SequencesAreHandedOnAsReceived) {
  const Json values = Json::parse(R"([1, "two", null, {"b": 1, "a": 2}, 1.5])");
  EXPECT_EQ(*args::sequence_arg(call({{"values", values}}), "values"), values);
  EXPECT_EQ(*args::sequence_arg(call(Json::object()), "values"), Json::array());
  EXPECT_EQ(*args::sequence_arg(call({{"values", nullptr}}), "values"), Json::array());
  EXPECT_EQ(refusal(args::sequence_arg(call({{"values", {{"a", 1}}}}), "values")),
            "invalid args `values` for command `act`: invalid type: map, expected a sequence");
}

}  // namespace

namespace {

TEST(ArgReader, KeepsTheFirstRefusalAndReadsNothingAfterIt) {
  const Call call{"set_cashier_pin", Json{{"role", 3}, {"pin", "1234"}}, {}};
  args::ArgReader reader(call);
  EXPECT_FALSE(reader.string("cashierRecordName"));
  // role is 3 and would be refused for its type, yet the fault checked below is still the one for
  // cashierRecordName.
  EXPECT_FALSE(reader.string("role"));
  EXPECT_FALSE(reader.string("pin"));  // present and valid, but after a refusal
  ASSERT_TRUE(reader.fault());
  EXPECT_EQ(reader.fault()->text,
            "invalid args `cashierRecordName` for command `set_cashier_pin`: command "
            "set_cashier_pin missing required key cashierRecordName");
}

TEST(ArgReader, ReadsRequiredAndOptionalValuesAsTheServiceReadersDo) {
  const Call call{"print_receipt", Json{{"openDrawer", true}, {"settings", nullptr}}, {}};
  args::ArgReader reader(call);
  EXPECT_EQ(reader.boolean("openDrawer"), std::optional<bool>(true));
  // Two optionals are nested here: the outer one is empty after a refusal, the inner one when the
  // argument is null.
  auto settings = reader.optional<std::string>("settings", qpos::json::read_string);
  ASSERT_TRUE(settings);
  EXPECT_FALSE(settings->has_value());
  EXPECT_FALSE(reader.fault());

  const Call wrong{"print_receipt", Json{{"openDrawer", "yes"}}, {}};
  args::ArgReader refused(wrong);
  EXPECT_FALSE(refused.boolean("openDrawer"));
  ASSERT_TRUE(refused.fault());
  EXPECT_EQ(refused.fault()->text,
            refusal(args::read_arg<bool>(wrong, "openDrawer", qpos::json::read_bool)));
}

}  // namespace
