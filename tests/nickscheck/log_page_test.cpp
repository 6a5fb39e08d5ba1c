// The log page: the report's data stands inside a <script> element, where a stranger's nickname or
// host name must neither end the element nor open another, and must come back unchanged when the
// page reads it. The page itself is checked in a browser by check-page.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "tools/nickscheck/logs/chart_js.h"
#include "tools/nickscheck/logs/log_report.h"
#include "tools/nickscheck/logs/log_summary.h"

namespace seatkeeper::nickscheck {
namespace {

using nlohmann::ordered_json;

size_t Occurrences(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

TEST(LogPage, DataInTheScriptElementHoldsNoMarkupAndReadsBackUnchanged) {
    const std::string hostile[] = {
        "</script><img src=x onerror=alert(1)>",
        "</SCRIPT ><script>alert(2)</script>",
        "<!-- <script>",
        "a & b > c",
        "\xE2\x80\xA8line\xE2\x80\xA9separators",
        "\"quoted\\\" \\u003c",
    };
    for (const std::string& text : hostile) {
        SCOPED_TRACE(text);
        const ordered_json data = {{"nickname", text}, {"hostName", {text, nullptr}}};
        const std::string escaped = JsonForScript(data);
        EXPECT_EQ(escaped.find_first_of("<>&"), std::string::npos);
        EXPECT_EQ(escaped.find("\xE2\x80\xA8"), std::string::npos);
        EXPECT_EQ(escaped.find("\xE2\x80\xA9"), std::string::npos);
        EXPECT_EQ(ordered_json::parse(escaped), data);
    }
}

TEST(LogPage, AHostileNicknameEndsNoScriptElementOfThePage) {
    LogSummary summary({}, LogFilter{});
    LogEntry entry;
    entry.message.kind = LogKind::DisallowedHostName;
    entry.message.address = "203.0.113.9";
    entry.message.hostName = "</script><script>alert(2)</script>";
    entry.message.nickname = "</script><img src=x onerror=alert(1)>";
    entry.time = {DayOf(2009, 1, 18), 60};
    summary.Entry(entry);
    const std::string page = LogPage(summary);

    // Chart.js stands in the page whole; around it, three elements end: the first script
    // element, the data's and the page's own script.
    const size_t chart = page.find(ChartJs());
    ASSERT_NE(chart, std::string::npos);
    std::string rest = page;
    rest.erase(chart, ChartJs().size());
    EXPECT_EQ(Occurrences(rest, "</script>"), 3u);
    EXPECT_EQ(Occurrences(rest, "<script"), 3u);
    EXPECT_EQ(rest.find("<img"), std::string::npos);
    // The names stand in the data, escaped; nothing in the page is fetched from another place.
    EXPECT_NE(rest.find("\\u003c/script\\u003e\\u003cimg src=x onerror=alert(1)\\u003e"),
              std::string::npos);
    EXPECT_EQ(rest.find("http"), std::string::npos);
}

// A folder without daily logs is named, in the text, the JSON and so on the page: the operator
// sees at once that the tool looked in the wrong place.
TEST(LogReport, AnEmptyFolderIsNamed) {
    LogSummary summary({}, LogFilter{});
    summary.SetSource("/srv/game server");
    EXPECT_EQ(LogText(summary, Painter(TextStyle{})),
              "No daily logs (korvathlog_M-D-YYYY.txt) in /srv/game server.\n");
    EXPECT_EQ(LogJson(summary)["source"], "/srv/game server");
}

// What to do comes first: per nickname the doctor's finding with its line, or, without a list to
// hold the nicknames against, why nothing is said per nickname.
TEST(LogReport, WhatToDoComesFirstPerNicknameOrSaysWhyNot) {
    LogSummary summary(
        {{"korvathlog_1-18-2009.txt", "korvathlog_1-18-2009.txt", DayOf(2009, 1, 18)}},
        LogFilter{});
    LogEntry entry;
    entry.message.kind = LogKind::DisallowedAddress;
    entry.message.address = "203.0.113.9";
    entry.message.nickname = "Alice";
    entry.time = {DayOf(2009, 1, 18), 60};
    summary.Entry(entry);

    LogAdvice advice;
    advice.nickList = "/srv/game/Nicks.cfg";
    advice.findings.push_back(MakeDoctorFinding(DoctorKind::RefusedAddress,
                                                {{"nickname", "Alice"},
                                                 {"addresses", "203.0.113.9"},
                                                 {"times", "once"},
                                                 {"last", "2009-01-18 00:01:00"},
                                                 {"section", "Alice"},
                                                 {"line", "2"},
                                                 {"add", "IP 203.0.113.9"}},
                                                SuggestedLine{"Alice", 2, "IP 203.0.113.9"}));
    advice.findings.back().nickname = "ALICE";
    const std::string text = LogText(summary, Painter(TextStyle{}), advice);
    const size_t toDo =
        text.find("\nWhat to do\nAlice:\n  note: Alice was refused from 203.0.113.9");
    ASSERT_NE(toDo, std::string::npos) << text;
    EXPECT_LT(toDo, text.find("\nNicknames\n"));
    EXPECT_NE(text.find("add this line to the section [Alice] (line 2): IP 203.0.113.9\n"),
              std::string::npos);
    const ordered_json json = LogJson(summary, advice);
    EXPECT_EQ(json["toDo"][0]["nickname"], "Alice");
    EXPECT_EQ(json["toDo"][0]["items"][0]["add"],
              ordered_json({{"section", "Alice"}, {"sectionLine", 2}, {"line", "IP 203.0.113.9"}}));

    LogAdvice none;
    none.nickList = "/srv/logs/Nicks.cfg";
    none.unavailable = "there is no Nicks.cfg in /srv/logs.";
    EXPECT_NE(LogText(summary, Painter(TextStyle{}), none)
                  .find("\nWhat to do\nNothing is said per nickname: there is no Nicks.cfg in "
                        "/srv/logs.\n\nNicknames\n"),
              std::string::npos);
    EXPECT_EQ(LogJson(summary, none)["nickList"]["read"], false);
}

}  // namespace
}  // namespace seatkeeper::nickscheck
