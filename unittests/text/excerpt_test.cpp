#include "text/excerpt.h"

#include <string>

#include <gtest/gtest.h>

namespace skorrel::text {
namespace {

TEST(Excerpt, AShortOutputIsKeptWhole) {
  EXPECT_EQ(excerpt("a\nT1\nb\n", {"T1"}, 100), "a\nT1\nb\n");
  EXPECT_EQ(excerpt("", {"T1"}, 100), "");
}

// A long output keeps the token lines, says what it left out, and stays within its bound.
TEST(Excerpt, ALongOutputKeepsTheTokensLinesAndSaysWhatItLeftOut) {
  const std::string filler(1000, 'x');
  const std::string text = filler + "\nT1 here\n" + filler + "\n" + filler + "\nT2\n" + filler + "\n";
  EXPECT_EQ(excerpt(text, {"T1", "T2"}, 400),
            "[... 1001 bytes left out ...]\nT1 here\n[... 2002 bytes left out ...]\nT2\n[... 1001 bytes left out ...]\n");
  // A token inside a long line: the line is cut around it, and the cut is counted.
  const std::string line = std::string(5000, 'y') + "T1" + std::string(5000, 'z') + "\n";
  const std::string cut = excerpt(line, {"T1"}, 2000, 100);
  EXPECT_NE(cut.find("T1"), std::string::npos);
  EXPECT_LE(cut.size(), 2000u);
  EXPECT_TRUE(cut.ends_with(" bytes left out ...]\n")) << cut;
  // More token lines than fit: those that fit, the rest counted.
  std::string many;
  for (int i = 0; i < 1000; ++i) many += "T1 " + std::to_string(i) + "\n";
  const std::string bounded = excerpt(many, {"T1"}, 500);
  EXPECT_LE(bounded.size(), 500u);
  EXPECT_TRUE(bounded.starts_with("T1 0\nT1 1\n")) << bounded;
  EXPECT_TRUE(bounded.ends_with(" bytes left out ...]\n")) << bounded;
}

// Built line by line as an output arrives, with the tokens known only after its first lines
// (a listener's output begins before the message exists), the excerpt is the whole text's.
TEST(Excerpt, BuiltLineByLineItIsTheWholeOutputsExcerpt) {
  const std::string filler(300, 'x');
  std::string text = "start\n";
  for (int i = 0; i < 40; ++i) text += (i % 7 == 3 ? "T1 " : "") + filler + "\n";
  text += "no line feed at the end";
  for (const std::size_t limit : {std::size_t{100}, std::size_t{2000}, std::size_t{5000}, text.size()}) {
    Excerpt built(limit, 64);
    built.add("start\n");
    built.keep_lines_with({"T1"});
    for (std::size_t at = 6; at < text.size();) {
      const std::size_t end = std::min(text.find('\n', at), text.size() - 1) + 1;
      built.add(std::string_view(text).substr(at, end - at));
      at = end;
    }
    EXPECT_EQ(built.text(), excerpt(text, {"T1"}, limit, 64)) << "limit " << limit;
  }
}

}  // namespace
}  // namespace skorrel::text
