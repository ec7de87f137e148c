// Reproduction commands as a user pastes them: each word quoted for its shell so that the
// shell hands it to the program as it is, and the variable set for the command alone.

#include "explore/shell_command.h"

#include <string>

#include <gtest/gtest.h>

namespace skorrel::explore {
namespace {

struct Word {
  const char* name;
  std::string word;
  std::string posix;
  std::string powershell;
};

class ShellWords : public ::testing::TestWithParam<Word> {};

TEST_P(ShellWords, AreQuotedForEachShell) {
  const Word& w = GetParam();
  EXPECT_EQ(posix_word(w.word), w.posix);
  EXPECT_EQ(powershell_word(w.word), w.powershell);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShellWords,
    ::testing::Values(
        Word{"plain_path", "/usr/bin/morv", "/usr/bin/morv", "/usr/bin/morv"},
        Word{"option", "--trials", "--trials", "--trials"},
        Word{"windows_path", "Z:\\x\\morv.exe", "'Z:\\x\\morv.exe'", "Z:\\x\\morv.exe"},
        Word{"fault", "listener:rename:delay=5", "listener:rename:delay=5", "listener:rename:delay=5"},
        // A comma makes an array of a bare PowerShell word, which reaches a program as two.
        Word{"comma", "send:rename,link:kill", "send:rename,link:kill", "'send:rename,link:kill'"},
        Word{"empty", "", "''", "''"},
        Word{"space", "my morv", "'my morv'", "'my morv'"},
        Word{"quote", "it's", "'it'\\''s'", "'it''s'"},
        Word{"variables", "$HOME;$env:PATH", "'$HOME;$env:PATH'", "'$HOME;$env:PATH'"},
        Word{"cmd_specials", "it's & (x) ^%PATH%!", "'it'\\''s & (x) ^%PATH%!'", "'it''s & (x) ^%PATH%!'"},
        Word{"backtick_and_braces", "a`b{c}@d", "'a`b{c}@d'", "'a`b{c}@d'"},
        // PowerShell takes the typographic single quotes for quotes too.
        Word{"typographic_quote", "Ren\u00e9\u2019s", "'Ren\u00e9\u2019s'", "'Ren\u00e9\u2019\u2019s'"},
        Word{"double_quote", "say \"hi\"", "'say \"hi\"'", "'say \"hi\"'"},
        Word{"leading_dot", ".\\skorrel-explore.exe", "'.\\skorrel-explore.exe'", "'.\\skorrel-explore.exe'"}),
    [](const ::testing::TestParamInfo<Word>& info) { return std::string(info.param.name); });

TEST(ShellLine, SetsTheVariableForTheCommandAlone) {
  const ShellCommand command{std::pair<std::string, std::string>("MORV_FAULT", "claim_late:30"),
                             {"C:\\it's\\skorrel-explore.exe", "--trials", "20"}};
  EXPECT_EQ(shell_line(command, Shell::posix), "MORV_FAULT=claim_late:30 'C:\\it'\\''s\\skorrel-explore.exe' --trials 20");
  // The value in force before comes back, and an unset one ($null) is removed again, however
  // the program ends.
  EXPECT_EQ(shell_line(command, Shell::powershell),
            "& { $saved = $env:MORV_FAULT; $env:MORV_FAULT = 'claim_late:30'; "
            "try { & 'C:\\it''s\\skorrel-explore.exe' --trials 20 } finally { $env:MORV_FAULT = $saved } }");
  const ShellCommand plain{std::nullopt, {"/bin/x", "a b"}};
  EXPECT_EQ(shell_line(plain, Shell::posix), "/bin/x 'a b'");
  EXPECT_EQ(shell_line(plain, Shell::powershell), "& /bin/x 'a b'");
}

}  // namespace
}  // namespace skorrel::explore
