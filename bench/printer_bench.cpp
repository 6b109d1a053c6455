// Rendering a long receipt against copying its bytes.
#include <algorithm>
#include <string>
#include <vector>

#include "harness.hpp"
#include "printer/render.hpp"

namespace {

using namespace qpos::printer;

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

QPOS_BENCHMARK("printer", qpos::bench::Settings{}, [](qpos::bench::Group& group) {
  const std::vector<Node> nodes = long_receipt();
  const std::string rendered = render_receipt(nodes, 48);
  const auto lines = std::count(rendered.begin(), rendered.end(), '\n');
  if (lines != 200) {
    group.failed("the receipt has " + std::to_string(lines) + " lines, not 200");
    return;
  }
  group.baseline("byte copy of the output", [&] {
    std::string copy(rendered);
    qpos::bench::keep(copy);
  });
  group.against("render_receipt, 200 lines", "byte copy of the output", [&] {
    std::string out = render_receipt(nodes, 48);
    qpos::bench::keep(out);
  });
  group.goal("render_receipt, 200 lines", 2.0,
             "The baseline is one memcpy of 10 KB (about 0.01 ns a byte); rendering lays out "
             "200 lines (UTF-8 width, padding, columns, ESC/POS commands), about 85 ns a line, "
             "and cannot come near a copy. 17 µs a receipt is far below what a print or a "
             "cashier notices");
  group.note("render_receipt of " + std::to_string(nodes.size()) + " nodes at width 48: " +
             std::to_string(lines) + " lines, " + std::to_string(rendered.size()) +
             " bytes; the baseline copies those bytes into a new string.");
});

}  // namespace
