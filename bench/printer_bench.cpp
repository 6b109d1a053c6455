// Rendering a long receipt against the plainest fast way to lay out the same
// bytes: its lines, widths worked out beforehand, appended by a straight loop.
#include <algorithm>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "harness.hpp"
#include "printer/render.hpp"

namespace {

using namespace qpos::printer;

constexpr std::uint64_t kWidth = 48;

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

// One printed line of the baseline, everything about it known beforehand:
// the printer commands before it, its text, the spaces before its right-hand
// text, and the commands after it.
struct PlainLine {
  std::string before;
  std::string_view left;
  std::size_t padding = 0;
  std::string_view right;
  std::string after;
};

struct PlainReceipt {
  std::vector<PlainLine> lines;
  std::string rule;
  std::size_t bytes = 0;
};

// The receipt's lines with their widths worked out: every text here fits its
// line, so no line wraps, and the texts hold no control characters.
PlainReceipt plain_lines(const std::vector<Node>& nodes) {
  const std::string align_left{"\x1b\x61\x00", 3};
  const std::string align_centre = "\x1b\x61\x01";
  const std::string bold_on = "\x1b\x45\x01";
  const std::string bold_off{"\x1b\x45\x00", 3};
  PlainReceipt receipt;
  receipt.rule.assign(kWidth, '-');
  for (const Node& node : nodes) {
    std::visit(
        [&](const auto& n) {
          using Kind = std::decay_t<decltype(n)>;
          PlainLine line;
          if constexpr (std::is_same_v<Kind, TextNode>) {
            line.before = align_centre + (n.bold ? bold_on : "") + (n.large ? "\x1d\x21\x11" : "");
            line.left = n.text;
            line.after = std::string(n.large ? std::string_view{"\x1d\x21\x00", 3} : "") +
                         (n.bold ? bold_off : "");
          } else if constexpr (std::is_same_v<Kind, ColumnsNode>) {
            line.before = align_left + (n.bold ? bold_on : "");
            line.left = n.left;
            line.padding = kWidth - char_count(n.left) - char_count(n.right);
            line.right = n.right;
            line.after = n.bold ? bold_off : "";
          } else if constexpr (std::is_same_v<Kind, RuleNode>) {
            line.before = align_left;
            line.left = receipt.rule;
          }
          receipt.bytes += line.before.size() + line.left.size() + line.padding +
                           line.right.size() + 1 + line.after.size();
          receipt.lines.push_back(std::move(line));
        },
        node);
  }
  return receipt;
}

std::string lay_out(const PlainReceipt& receipt) {
  std::string out;
  out.reserve(receipt.bytes + 2);
  out += "\x1b\x40";
  for (const PlainLine& line : receipt.lines) {
    out += line.before;
    out += line.left;
    out.append(line.padding, ' ');
    out += line.right;
    out += '\n';
    out += line.after;
  }
  return out;
}

// The two cases per printed line and per receipt, in this run's own figures.
std::string time_per_line(const qpos::bench::Stats& plain, const qpos::bench::Stats& render,
                          std::ptrdiff_t lines) {
  using qpos::bench::format_duration;
  const auto per_line = [&](const qpos::bench::Stats& stats) {
    return format_duration(stats.median / static_cast<double>(lines));
  };
  return "Per line: the plain loop " + per_line(plain) + ", render_receipt " + per_line(render) +
         "; a receipt: " + format_duration(render.median);
}

QPOS_BENCHMARK("printer", qpos::bench::Settings{}, [](qpos::bench::Group& group) {
  const std::vector<Node> nodes = long_receipt();
  const std::string rendered = render_receipt(nodes, kWidth);
  const auto lines = std::count(rendered.begin(), rendered.end(), '\n');
  if (lines != 200) {
    group.failed("the receipt has " + std::to_string(lines) + " lines, not 200");
    return;
  }
  const PlainReceipt plain = plain_lines(nodes);
  if (lay_out(plain) != rendered) {
    group.failed("the plain loop's bytes differ from render_receipt's");
    return;
  }
  const std::string baseline = "plain loop, widths known beforehand";
  const qpos::bench::Stats plain_stats = group.baseline(baseline, [&] {
    std::string out = lay_out(plain);
    qpos::bench::keep(out);
  });
  const qpos::bench::Stats render_stats = group.against("render_receipt, 200 lines", baseline, [&] {
    std::string out = render_receipt(nodes, kWidth);
    qpos::bench::keep(out);
  });
  // The renderer reads every text once for printer commands and code points
  // (eight bytes at a time while they are printable ASCII), which the
  // baseline was handed: at most twice a plain append.
  const std::string per_line = time_per_line(plain_stats, render_stats, lines);
  group.goal("render_receipt, 200 lines", 2.0,
             per_line +
                 ". The difference is render_receipt's own work on every node (a pass over each "
                 "text for control characters and its code points, the check whether it wraps), "
                 "as the plain loop has the widths before it starts");
  group.note(per_line + ".");
  group.note("render_receipt of " + std::to_string(nodes.size()) + " nodes at width " +
             std::to_string(kWidth) + ": " + std::to_string(lines) + " lines, " +
             std::to_string(rendered.size()) +
             " bytes. The baseline writes the same bytes (checked before timing) from the "
             "receipt's lines, each with its printer commands, its text, the spaces before its "
             "amount and its amount worked out beforehand, appended by one straight loop into "
             "one string reserved at its final size.");
});

}  // namespace
