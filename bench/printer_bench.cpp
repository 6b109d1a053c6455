// Rendering a long receipt against copying its bytes.
#include <algorithm>
#include <string>
#include <vector>

#include "harness.hpp"
#include "printer/render.hpp"

namespace {

using namespace qpos::printer;

// GCC 12 misreports the moved variants' strings as maybe uninitialized here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
// A long sale at width 48: a header, item rows and a footer, one printed line
// each, 200 in all.
std::vector<Node> long_receipt() {
  std::vector<Node> nodes{TextNode{"Quorvanta Market", "center", true, true},
                          TextNode{"12 High Street, Springfield", "center"},
                          TextNode{"Receipt SINV-2024-000123", "center"}, RuleNode{}};
  for (int item = 1; nodes.size() < 195; ++item) {
    nodes.push_back(ColumnsNode{"Item " + std::to_string(item) + " Whole milk 1L x2",
                                std::to_string(item) + ".40"});
  }
  nodes.push_back(RuleNode{});
  nodes.push_back(ColumnsNode{"Total", "18,743.10", true});
  nodes.push_back(ColumnsNode{"Cash", "18,750.00"});
  nodes.push_back(ColumnsNode{"Change", "6.90"});
  nodes.push_back(TextNode{"Thank you for shopping with us", "center"});
  return nodes;
}
#pragma GCC diagnostic pop

// Why rendering cannot come near a copy, in this run's own figures (medians
// in nanoseconds).
std::string why_render_is_slower(const qpos::bench::Stats& copy, const qpos::bench::Stats& render,
                                 std::size_t bytes, std::ptrdiff_t lines) {
  using qpos::bench::format_duration;
  return "The baseline is one memcpy of " + std::to_string(bytes) + " bytes (" +
         format_duration(copy.median / static_cast<double>(bytes)) +
         " a byte); rendering lays out " + std::to_string(lines) +
         " lines (UTF-8 width, padding, columns, ESC/POS commands), " +
         format_duration(render.median / static_cast<double>(lines)) +
         " a line, and cannot come near a copy. " + format_duration(render.median) +
         " a receipt is far below what a print or a cashier notices";
}

QPOS_BENCHMARK("printer", qpos::bench::Settings{}, [](qpos::bench::Group& group) {
  const std::vector<Node> nodes = long_receipt();
  const std::string rendered = render_receipt(nodes, 48);
  const auto lines = std::count(rendered.begin(), rendered.end(), '\n');
  if (lines != 200) {
    group.failed("the receipt has " + std::to_string(lines) + " lines, not 200");
    return;
  }
  const qpos::bench::Stats copy_stats = group.baseline("byte copy of the output", [&] {
    std::string copy(rendered);
    qpos::bench::keep(copy);
  });
  const qpos::bench::Stats render_stats =
      group.against("render_receipt, 200 lines", "byte copy of the output", [&] {
        std::string out = render_receipt(nodes, 48);
        qpos::bench::keep(out);
      });
  // Copies: a later case may move the group's figures.
  group.goal("render_receipt, 200 lines", 2.0,
             why_render_is_slower(copy_stats, render_stats, rendered.size(), lines));
  group.note("render_receipt of " + std::to_string(nodes.size()) + " nodes at width 48: " +
             std::to_string(lines) + " lines, " + std::to_string(rendered.size()) +
             " bytes; the baseline copies those bytes into a new string.");
});

}  // namespace
