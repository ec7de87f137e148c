/*
 * Tests the agent's info record from both ends: the text that is written, with or without a
 * deliberate fault, and the session read back from it. The lookup by session builds on that
 * reading, scanning the agents' directories and passing over records it cannot use. An unknown
 * session is an ordinary empty result, whereas a store that does not exist is an error.
 */
#include "morv/info_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "morv/file_util.h"
#include "unittests/support/test_home.h"

namespace morv {
namespace {

namespace fs = std::filesystem;

struct InfoCase {
  const char* label;
  Fault fault;
  std::optional<std::string> session;
};

void PrintTo(const InfoCase& c, std::ostream* os) { *os << c.label; }

class InfoTextTest : public ::testing::TestWithParam<InfoCase> {};

TEST_P(InfoTextTest, HoldsTheSessionUnlessBrokenOnPurpose) {
  // Writer and reader are checked as a pair, so the exact text does not matter here.
  EXPECT_EQ(session_id_in(info_text("agent", "0123abcd", GetParam().fault)), GetParam().session);
}

INSTANTIATE_TEST_SUITE_P(
    Table, InfoTextTest,
    ::testing::Values(InfoCase{"none", Fault::none, "0123abcd"},
                      InfoCase{"crlf", Fault::crlf, "0123abcd"},
                      InfoCase{"info_not_json", Fault::info_not_json, std::nullopt},
                      InfoCase{"session_not_string", Fault::session_not_string, std::nullopt},
                      InfoCase{"session_null", Fault::session_null, std::nullopt},
                      InfoCase{"session_missing", Fault::session_missing, std::nullopt}),
    [](const ::testing::TestParamInfo<InfoCase>& info) { return std::string(info.param.label); });

// Reading back yields nullopt for each broken form alike, so only the text itself can tell 42 from
// null. The needles have no blank after the colon and depend on that spacing.
TEST(InfoTextTest, BrokenSessionsHaveTheAdvertisedShape) {
  EXPECT_NE(info_text("a", "s", Fault::session_not_string).find("\"session_id\":42"),
            std::string::npos);
  EXPECT_NE(info_text("a", "s", Fault::session_null).find("\"session_id\":null"),
            std::string::npos);
  EXPECT_NE(info_text("a", "s", Fault::none).find("\"agent\":\"a\""), std::string::npos);
}

TEST(SessionIdInTest, AcceptsOnlyAnObjectWithAStringMember) {
  EXPECT_EQ(session_id_in(R"({"session_id":"abc"})"), "abc");
  // An empty string is a value and not the same as nullopt; the lookup by session has to deal with
  // it separately.
  EXPECT_EQ(session_id_in(R"({"session_id":""})"), "");
  EXPECT_EQ(session_id_in(R"( {"other":1, "session_id":"x"} )"), "x");
  // The last text has a complete member but lacks the closing brace, so finding the member is not
  // enough: the whole text must parse.
  for (const char* bad :
       {"", "not json", "[]", "\"abc\"", R"({"session_id":1})", R"({"session_id":null})",
        R"({"session_id":["a"]})", R"({"session":"a"})", R"({"session_id":"abc")"}) {
    EXPECT_EQ(session_id_in(bad), std::nullopt) << bad;
  }
}

class FindAgentTest : public ::testing::Test {
 protected:
  fs::path kesh() const { return home_.kesh(); }

  // Writes the files directly, which lets a test plant odd names and broken text.
  void add_agent(const std::string& name, const std::string& info) {
    fs::create_directories(AgentStore::root(kesh()) / name);
    write_file(AgentStore::root(kesh()) / name / "info.json", info);
  }

  skorrel::testing::TestHome home_;
};

TEST_F(FindAgentTest, FindsTheAgentHoldingTheSessionAndSkipsBrokenRecords) {
  add_agent("broken", "{");
  add_agent("numeric", R"({"session_id":7})");
  // Holds the same session as "wanted". Directory order is unspecified, so a lookup that accepted
  // this name could return it instead.
  add_agent("bad name", R"({"session_id":"s1"})");
  add_agent("empty", R"({"session_id":""})");
  fs::create_directories(AgentStore::root(kesh()) / "no_info");
  add_agent("wanted", R"({"session_id":"s1"})");
  add_agent("other", R"({"session_id":"s2"})");

  EXPECT_EQ(find_agent_by_session(kesh(), "s1"), "wanted");
  EXPECT_EQ(find_agent_by_session(kesh(), "s2"), "other");
  EXPECT_EQ(find_agent_by_session(kesh(), "s3"), std::nullopt);
  // The agent "empty" records exactly this session, so a bare comparison would match it.
  EXPECT_EQ(find_agent_by_session(kesh(), ""), std::nullopt);
}

TEST_F(FindAgentTest, WriteInfoIsFoundAgain) {
  const AgentStore store(kesh(), "listener");
  store.create();
  write_info(store, "feedface", Fault::none);
  EXPECT_EQ(find_agent_by_session(kesh(), "feedface"), "listener");
}

TEST_F(FindAgentTest, MissingStoreIsAnError) {
  EXPECT_THROW(find_agent_by_session(kesh(), "s1"), fs::filesystem_error);
}

}  // namespace
}  // namespace morv
