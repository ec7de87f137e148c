// Tests runner/report/terminfo_terminal.cpp over a fake description: the colour count, the
// dark fallback for bright colours and the choice of the reset string. Real descriptions are
// covered in terminfo_output_test.cpp.

#include "runner/report/terminfo_terminal.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>

namespace skorrel {
namespace {

// Expands every string capability to "[name p1 p2 ...]" with the parameters it was given.
class FakeDescription final : public TerminalDescription {
 public:
  // An empty colors stands for a description without that number, which differs from one reporting
  // 0.
  FakeDescription(std::optional<int> colors, std::set<std::string, std::less<>> strings)
      : colors_(colors), strings_(std::move(strings)) {}

  std::string_view name() const override { return "fake"; }
  std::optional<int> number(std::string_view capability) const override {
    // Every number other than "colors" is reported as absent.
    return capability == "colors" ? colors_ : std::nullopt;
  }
  bool has_string(std::string_view capability) const override { return strings_.contains(capability); }
  std::optional<std::string> expand(std::string_view capability, std::span<const int> params) const override {
    // An absent capability gives nullopt rather than empty text, in agreement with has_string().
    if (!has_string(capability)) return std::nullopt;
    std::string text = "[" + std::string(capability);
    // Parameters follow the name in call order, so setaf with 2 becomes "[setaf 2]" and a
    // capability without parameters is just "[op]".
    for (int param : params) text += " " + std::to_string(param);
    return text + "]";
  }

 private:
  std::optional<int> colors_;
  // The transparent std::less<> lets contains() take a string_view without building a std::string
  // first.
  std::set<std::string, std::less<>> strings_;
};

// Builds a terminal over the fake description and an in-memory output, and keeps a view of that
// output so tests can compare what was written.
struct Described {
  Described(std::optional<int> colors, std::set<std::string, std::less<>> strings) {
    auto out = std::make_unique<StringOutput>();
    // The raw pointer has to be taken before out is moved into the terminal, because the move
    // leaves out null.
    text = out.get();
    terminal = std::make_unique<TerminfoTerminal>(std::make_unique<FakeDescription>(colors, std::move(strings)),
                                                   std::move(out));
  }

  // Not owned here: ownership passes on with the unique_ptr given to the terminal, so read it only
  // while the terminal exists.
  StringOutput* text;
  std::unique_ptr<TerminfoTerminal> terminal;
};

struct CountCase {
  const char* label;
  std::optional<int> colors;
  std::set<std::string, std::less<>> strings;
  unsigned count;
};

class ColorCountTest : public ::testing::TestWithParam<CountCase> {};

TEST_P(ColorCountTest, NeedsBothForegroundAndBackground) {
  const Described described(GetParam().colors, GetParam().strings);
  // The count is the described number only when setaf and setab are both present; otherwise it is
  // 0.
  EXPECT_EQ(described.terminal->color_count(), GetParam().count);
}

// Lacking either string or the number gives 0, and -1 also gives 0 instead of wrapping round to a
// huge unsigned count.
INSTANTIATE_TEST_SUITE_P(Cases, ColorCountTest,
                         ::testing::Values(CountCase{"both", 8, {"setaf", "setab"}, 8},
                                           CountCase{"many", 256, {"setaf", "setab", "sgr0"}, 256},
                                           CountCase{"no_setab", 8, {"setaf"}, 0},
                                           CountCase{"no_setaf", 8, {"setab"}, 0},
                                           CountCase{"no_colors_number", std::nullopt, {"setaf", "setab"}, 0},
                                           CountCase{"negative_number", -1, {"setaf", "setab"}, 0}),
                         [](const auto& info) { return std::string(info.param.label); });

struct ForegroundCase {
  int colors;
  unsigned color;
  std::string written;
};

class SetForegroundTest : public ::testing::TestWithParam<ForegroundCase> {};

// Bright colours fall back to their dark forms only where the terminal lacks them; colours
// the terminal cannot show write nothing.
TEST_P(SetForegroundTest, WritesSetafForColoursTheTerminalHas) {
  // Both strings are present in every case, so only the number of colours decides what is written.
  const Described described(GetParam().colors, {"setaf", "setab"});
  // A const Described still allows this call, since constness does not pass through the unique_ptr
  // to the terminal.
  described.terminal->set_foreground(GetParam().color);
  EXPECT_EQ(described.text->text(), GetParam().written);
}

// With 8 colours, 9 is out of range and falls back to 9 - 8 = 1, while with 16 it is written as 9.
// Only 8 to 15 have a dark form, so 16 on 8 colours writes nothing. With 4 colours, 11 becomes 3
// and fits, but 13 becomes 5 and does not.
INSTANTIATE_TEST_SUITE_P(Cases, SetForegroundTest,
                         ::testing::Values(ForegroundCase{8, 0, "[setaf 0]"}, ForegroundCase{8, 7, "[setaf 7]"},
                                           ForegroundCase{8, 8, "[setaf 0]"}, ForegroundCase{8, 9, "[setaf 1]"},
                                           ForegroundCase{8, 15, "[setaf 7]"}, ForegroundCase{8, 16, ""},
                                           ForegroundCase{16, 9, "[setaf 9]"}, ForegroundCase{16, 15, "[setaf 15]"},
                                           ForegroundCase{256, 200, "[setaf 200]"},
                                           ForegroundCase{4, 2, "[setaf 2]"}, ForegroundCase{4, 11, "[setaf 3]"},
                                           // Too few colours even for the dark form.
                                           ForegroundCase{4, 5, ""},
                                           ForegroundCase{4, 13, ""}, ForegroundCase{0, 1, ""},
                                           ForegroundCase{0, 9, ""}),
                         [](const ::testing::TestParamInfo<ForegroundCase>& info) {
                           // Test names must be unique within the suite; the pair of numbers makes
                           // them so, as in "colors8_color9".
                           return "colors" + std::to_string(info.param.colors) + "_color" +
                                  std::to_string(info.param.color);
                         });

struct ResetCase {
  const char* label;
  std::set<std::string, std::less<>> strings;
  std::string written;
};

class ResetTest : public ::testing::TestWithParam<ResetCase> {};

TEST_P(ResetTest, WritesTheFirstPresentResetString) {
  const Described described(8, GetParam().strings);
  described.terminal->reset();
  EXPECT_EQ(described.text->text(), GetParam().written);
}

// The order of preference is sgr0, then sgr, then op. sgr is expanded with nine zero parameters,
// one for each attribute it takes, and with none of the three present nothing is written.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResetTest,
    ::testing::Values(ResetCase{"sgr0_first", {"sgr0", "sgr", "op"}, "[sgr0]"},
                      ResetCase{"sgr_with_nine_zeros", {"sgr", "op"}, "[sgr 0 0 0 0 0 0 0 0 0]"},
                      ResetCase{"op_last", {"op", "setaf", "setab"}, "[op]"},
                      ResetCase{"none", {"setaf", "setab", "bold"}, ""}),
    [](const auto& info) { return std::string(info.param.label); });

// Resetting does not depend on colours: a terminal without them still resets attributes.
TEST(TerminfoTerminalTest, ResetsWithoutColours) {
  const Described described(std::nullopt, {"sgr0"});
  // Without colours this writes nothing, so the expected text holds the reset alone.
  described.terminal->set_foreground(2);
  described.terminal->reset();
  EXPECT_EQ(described.text->text(), "[sgr0]");
}

// Plain text and colour strings share one output and must keep their call order; flush() adds no
// text of its own.
TEST(TerminfoTerminalTest, WritesTextThrough) {
  const Described described(8, {"setaf", "setab", "sgr0"});
  described.terminal->write("ab");
  described.terminal->set_foreground(2);
  described.terminal->write("c");
  described.terminal->flush();
  EXPECT_EQ(described.text->text(), "ab[setaf 2]c");
}

}  // namespace
}  // namespace skorrel
