// Reading bridge requests against the JSON library's own reader: a catalogue
// refresh batch, and an object with many keys.
#include <string>

#include "bridge/message.hpp"
#include "common/json.hpp"
#include "harness.hpp"

namespace {

// A catalogue refresh as the page sends it: one INSERT text, `rows` statements.
std::string batch_request(int rows) {
  // The middle piece uses the json delimiter because the INSERT text holds a closing bracket
  // followed by a quote, which would end a plain raw string. Row 501 becomes [0,["ITEM-501","Whole
  // milk 1L no. 501",1.25,"Nos"]]: four values for $1 to $4, the rate an unquoted number.
  std::string text =
      R"({"id":7,"cmd":"plugin:sql|batch","args":{"db":"sqlite:catalog.db","queries":)"
      R"json(["INSERT INTO items (item_code, item_name, rate, stock_uom) VALUES ($1, $2, $3, $4)"],)json"
      R"("statements":[)";
  for (int row = 0; row < rows; ++row) {
    if (row > 0) text += ',';
    text += "[0,[\"ITEM-" + std::to_string(row) + "\",\"Whole milk 1L no. " + std::to_string(row) +
            "\"," + std::to_string(row % 500) + ".25,\"Nos\"]]";
  }
  return text + "]}}";
}

std::string many_keys_request(int keys) {
  // Two keys give "args":{"key0":0,"key1":1}. No key repeats, so a reader has to keep every one.
  std::string text = R"({"id":8,"cmd":"nope","args":{)";
  for (int key = 0; key < keys; ++key) {
    if (key > 0) text += ',';
    text += "\"key" + std::to_string(key) + "\":" + std::to_string(key);
  }
  return text + "}}";
}

// The empty min_sample is zero, so measure() settles on one run per sample: eleven timed reads of
// each case after two warm-up runs.
QPOS_BENCHMARK("bridge", (qpos::bench::Settings{2, 11, {}}), [](qpos::bench::Group& group) {
  constexpr int kRows = 10000;
  constexpr int kKeys = 10000;
  const std::string batch = batch_request(kRows);
  const std::string keys = many_keys_request(kKeys);
  // Both texts are read once before any timing, since a refused request would time only the way to
  // the refusal.
  if (!qpos::bridge::read_bridge_request(batch) || !qpos::bridge::read_bridge_request(keys)) {
    group.failed("a benchmark request was refused");
    return;
  }
  group.baseline("library reader, batch", [&] {
    qpos::Json parsed = qpos::Json::parse(batch);
    qpos::bench::keep(parsed);
  });
  // The second name must match an earlier baseline's name exactly, or against() marks the group as
  // failed.
  group.against("read_bridge_request, batch", "library reader, batch", [&] {
    auto read = qpos::bridge::read_bridge_request(batch);
    qpos::bench::keep(read);
  });
  group.baseline("library reader, many keys", [&] {
    qpos::Json parsed = qpos::Json::parse(keys);
    qpos::bench::keep(parsed);
  });
  group.against("read_bridge_request, many keys", "library reader, many keys", [&] {
    auto read = qpos::bridge::read_bridge_request(keys);
    qpos::bench::keep(read);
  });
  // Needs the ratio that against() stored above. With a baseline median of 10 ms, a median up to
  // 12 ms meets it.
  group.goal("read_bridge_request, batch", 1.2,
             "reading a batch should cost no more than the library's own reader");
  group.note("A catalogue refresh batch of " + std::to_string(kRows) + " statements (" +
             std::to_string(batch.size() / 1024) + " KiB) and a request whose arguments hold " +
             std::to_string(kKeys) + " keys (" + std::to_string(keys.size() / 1024) +
             " KiB), read into the shell's insertion-ordered JSON. The library's reader looks "
             "each key up in the object it fills, so its time grows with the square of the "
             "keys; the bridge's reader also bounds nesting.");
});

}  // namespace
