// The layers of qalvoren-check in process: placement, the printers, the
// allow rule, the lists chosen and their exit status.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "check/matcher.h"
#include "cli/check_command.h"
#include "gbk_literal.h"
#include "input/read_ahead.h"
#include "per_line_fixture.h"
#include "print/line_records.h"
#include "print/printer.h"
#include "search/input_search.h"
#include "search/match_rules.h"
#include "search/per_line_run.h"
#include "search/placement.h"
#include "text/encoding.h"

namespace qalvoren::cli {
namespace {

using testing::G;

std::string Show(const std::vector<MatchRecord>& records) {
  std::string out;
  for (const MatchRecord& r : records) {
    out += std::to_string(r.offset) + ":" + std::to_string(r.line) + ":" +
           std::to_string(r.column) + " ";
  }
  return out;
}

// Placement, whole and streamed byte by byte, must agree with the table.
TEST(Placement, Table) {
  struct Case {
    const char* name;
    SourceEncoding source;
    std::string text;  // decoded text
    // The wanted offsets are this start plus the matched text's length in the input encoding, and
    // lines count on from `line`.
    uint64_t start;    // input offset of the text's first byte
    uint64_t line;
    std::vector<uint64_t> matchOffsets;  // in the text
    std::string want;
  };
  const std::vector<Case> cases = {
      {"CR LF ends the line at LF",
       SourceEncoding::kUtf8,
       "a\r\nb打",
       0,
       1,
       {4},
       "4:2:2 "},
      {"lone CR does not end a line",
       SourceEncoding::kUtf8,
       "a\rb打",
       0,
       1,
       {3},
       "3:1:4 "},
      {"GBK lead byte before LF is a character",
       SourceEncoding::kGbkAsIs,
       "\x81\nJB",
       0,
       1,
       {2},
       "2:2:1 "},
      {"GBK columns count characters",
       SourceEncoding::kGbkAsIs,
       G("限时秒杀"),
       0,
       1,
       {4},
       "4:1:3 "},
      {"UTF-8 with mark",
       SourceEncoding::kUtf8,
       "秒杀\n打",
       3,
       1,
       {0, 7},
       "3:1:1 10:2:1 "},
      {"UTF-16 with mark",
       SourceEncoding::kUtf16LE,
       "a秒杀\n打",
       2,
       1,
       {1, 8},
       "4:1:2 10:2:1 "},
      {"emoji is one character, two UTF-16 units",
       SourceEncoding::kUtf16BE,
       "😀打",
       2,
       1,
       {4},
       "6:1:2 "},
      {"emoji in UTF-8", SourceEncoding::kUtf8, "😀打", 0, 1, {4}, "4:1:2 "},
      {"past 4 GiB",
       SourceEncoding::kUtf8,
       "ab\n打",
       5'000'000'000,
       7,
       {3},
       "5000000003:8:1 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<TermMatch> matches;
    // Every match gets the same second and third fields, 4 and 0; only its offset changes between
    // cases.
    for (uint64_t offset : c.matchOffsets) matches.push_back({offset, 4, 0});
    std::vector<MatchRecord> whole;
    // One call places all matches over the whole text, as the reference for the streamed run
    // below.
    MatchPlacer::PlaceIn(c.text, c.source, c.start, c.line, matches, whole);
    EXPECT_EQ(Show(whole), c.want);

    MatchPlacer placer(c.source, c.start, c.line);
    std::vector<MatchRecord> streamed;
    std::size_t next = 0;
    // As the search does: the byte after `safe` is held back until the end,
    // so that a GBK lead byte is never taken for a whole character.
    for (std::size_t fed = 1; fed <= c.text.size(); ++fed) {
      placer.Text(c.text.substr(fed - 1, 1));
      // Only the final byte makes every byte safe. For "a\r\nb打", the match at 4 is placed once
      // six bytes are fed, because safe is then 5.
      const std::size_t safe = fed == c.text.size() ? fed : fed - 1;
      std::size_t until = next;
      while (until < matches.size() && matches[until].offset < safe) ++until;
      placer.Place(std::span(matches).subspan(next, until - next), safe,
                   streamed);
      next = until;
    }
    EXPECT_EQ(Show(streamed), c.want);
  }
}

// A fixed result: two inputs, one with three matches, one clean.
struct Fixed {
  // Built from the matches found below; `none` and `noRecords` stay empty, standing for the clean
  // second input.
  CheckHits hits;
  std::vector<MatchRecord> records;
  CheckHits none;
  std::vector<MatchRecord> noRecords;

  Fixed() {
    const std::string text = "限时秒杀\n打折";
    const std::vector<TermMatch> matches =
        TermMatcher::For(TextEncoding::kUtf8).FindMatches(text);
    hits = HitsOfMatches(matches);
    MatchPlacer::PlaceIn(text, SourceEncoding::kUtf8, 0, 1, matches, records);
  }

  // Calls the printer in the order a search does: Start, then the matches of that input, then
  // Input with its totals. The clean input gets no Matches call at all.
  std::string Print(const PrinterOptions& options) const {
    std::unique_ptr<Printer> printer = MakePrinter(options);
    std::string out;
    printer->Start("a.txt", out);
    // In two runs, as a search passes them on.
    printer->Matches(std::span(records).first(1), out);
    printer->Matches(std::span(records).subspan(1), out);
    // Read with two stand-ins, and as GBK.
    printer->Input({"a.txt", hits, SourceEncoding::kUtf8Lossy, 2}, out);
    printer->Start("b.txt", out);
    printer->Input({"b.txt", none, SourceEncoding::kGbkAsIs}, out);
    return out;
  }
};

TEST(Printers, EachOnFixedMatches) {
  const Fixed fixed;
  struct Case {
    const char* name;
    PrinterOptions options;
    std::string want;
  };
  // The report for an input with no hits: seven headings, each followed by empty lines, the last
  // by one fewer.
  const std::string empty =
      "不文明用语检测：\n\n\n疑似欺骗用语检测：\n\n\n刺激消费用语检测：\n\n\n"
      "综合检测：\n\n\n歧视用语检测：\n\n\n化妆品宣传用语检测：\n\n\n"
      "普通商品金庸用语（不含特殊用途化妆品|保健食品|医疗器械）检测：\n\n";
  std::string found = empty;
  // The heading is nine three-byte characters plus an LF, 28 bytes, so 秒杀 goes on the empty line
  // just after it. The next line does the same with 16 bytes for five characters and an LF.
  found.replace(found.find("刺激消费用语检测：\n") + 28, 0, "秒杀");
  found.replace(found.find("综合检测：\n") + 16, 0, "打");
  // Options are positional: format, then mode. In the expectations, the third field adds the ANSI
  // colour codes and the fourth the "==> name <==" headers.
  const std::vector<Case> cases = {
      {"lines",
       {OutputFormat::kLines},
       "a.txt:1:3: 秒杀 [UrgesBuying]\na.txt:2:1: 打 [General]\n"},
      {"lines in colour",
       {OutputFormat::kLines, OutputMode::kResults, true},
       "a.txt:1:3: \x1b[1;31m秒杀\x1b[0m [\x1b[36mUrgesBuying\x1b[0m]\n"
       "a.txt:2:1: \x1b[1;31m打\x1b[0m [\x1b[36mGeneral\x1b[0m]\n"},
      {"report with headers",
       {OutputFormat::kReport, OutputMode::kResults, false, true},
       "==> a.txt <==\n" + found + "\n==> b.txt <==\n" + empty},
      {"count",
       {OutputFormat::kReport, OutputMode::kCount},
       "a.txt:UrgesBuying:1\na.txt:General:1\n"},
      {"count as JSON",
       {OutputFormat::kJson, OutputMode::kCount},
       "{\"file\":\"a.txt\",\"counts\":{\"UrgesBuying\":1,\"General\":1},"
       "\"encoding\":\"utf-8\",\"replaced\":2}\n"
       "{\"file\":\"b.txt\",\"counts\":{},\"encoding\":\"gbk\"}\n"},
      {"files with hits",
       {OutputFormat::kReport, OutputMode::kFilesWithHits},
       "a.txt\n"},
      {"quiet", {OutputFormat::kReport, OutputMode::kQuiet}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fixed.Print(c.options), c.want);
  }
  // JSON: "file" and the matches as they stream, then the lists' hits.
  const std::string json = fixed.Print({OutputFormat::kJson});
  const std::string matches =
      "{\"file\":\"a.txt\",\"matches\":[{\"category\":3,\"term\":"
      "\"秒杀\",\"offset\":6,\"line\":1,\"column\":3},{\"category\":4,"
      "\"term\":\"打\",\"offset\":13,\"line\":2,\"column\":1}],"
      "\"categories\":[{\"number\":1,";
  EXPECT_EQ(json.substr(0, matches.size()), matches);
  // Finding "}\n{" and adding 2 lands on the '{' that opens the second object.
  const std::size_t second = json.find("}\n{") + 2;
  const std::string clean =
      "{\"file\":\"b.txt\",\"matches\":[],\"categories\":[{\"number\":1,";
  EXPECT_EQ(json.substr(second, clean.size()), clean);
  // Each object ends with how its input was read.
  EXPECT_EQ(json.substr(second - 37, 37),
            "]}],\"encoding\":\"utf-8\",\"replaced\":2}\n");
  EXPECT_TRUE(json.ends_with("]}],\"encoding\":\"gbk\"}\n")) << json;
  EXPECT_NE(json.find("\"key\":\"UrgesBuying\",\"heading\":\"刺激消费用语检测："
                      "\",\"hits\":[\"秒杀\"]}"),
            std::string::npos)
      << json;

  std::string compact;
  // The line-record form: an empty name leaves out "file", and a clean line gets only its "line".
  // The record's number 4 stands apart from the matches' own line numbers 1 and 2.
  AppendLineRecord(compact, "", 4, fixed.hits, fixed.records);
  AppendLineRecord(compact, "f", 5, fixed.none, fixed.noRecords);
  EXPECT_EQ(compact,
            "{\"line\":4,\"hits\":{\"UrgesBuying\":[\"秒杀\"],\"General\":["
            "\"打\"]},\"matches\":[{\"category\":3,\"term\":\"秒杀\","
            "\"offset\":6,\"line\":1,\"column\":3},{\"category\":4,\"term\":"
            "\"打\",\"offset\":13,\"line\":2,\"column\":1}]}\n"
            "{\"file\":\"f\",\"line\":5}\n");
}

// The terms left of `text` under `phrases`, streamed through the search the
// command uses in pieces of `piece` bytes: byte by byte, phrases are cut at
// every place; whole, one look finds them all.
std::string Left(const std::vector<std::string>& phrases,
                 const std::string& text, SourceEncoding source,
                 std::size_t piece) {
  // Every phrase goes on the allow list before the search starts; the decoder and the search both
  // begin at input offset 0.
  MatchRules rules;
  for (const std::string& p : phrases) rules.allow.AddUtf8(p);
  InputSearch search(rules, true);
  InputDecoder decoder(source, 0);
  search.Begin(decoder, 0);
  // The last piece may be shorter than `piece`, since substr stops at the text's end.
  for (std::size_t at = 0; at < text.size(); at += piece) {
    search.Text(std::string_view(text).substr(at, piece));
  }
  search.End();
  std::string out;
  // Each remaining record shows as its term's UTF-8 text, "@", and its column, for example "打@5 ".
  for (const MatchRecord& r : search.records()) {
    out += std::string(CategoryTermsUtf8(r.category)[std::size_t(r.term)]) +
           "@" + std::to_string(r.column) + " ";
  }
  return out;
}

// Each case runs on UTF-8 and on the same text converted by G to GBK, both byte by byte and whole,
// and must leave the same terms with the same columns.
TEST(AllowRule, Table) {
  struct Case {
    const char* name;
    std::vector<std::string> phrases;
    std::string text;  // UTF-8
    std::string want;
  };
  const std::vector<Case> cases = {
      {"no phrase, no change", {}, "打开门，打人", "打@1 打@5 "},
      {"phrase around a term", {"打开"}, "打开门，打人", "打@5 "},
      {"phrase over part of a term", {"全高"}, "安全高效", "安全@1 高效@3 "},
      {"term across two phrases, inside neither",
       {"安", "全"},
       "安全",
       "安全@1 "},
      {"each term inside one of two phrases",
       {"安全高", "全高效"},
       "安全高效",
       ""},
      {"the phrase itself a term", {"秒杀"}, "限时秒杀，秒杀", ""},
      {"a phrase at the very end", {"打折"}, "好打折", ""},
      // In GBK, 按虬 is B0B4 F2B0: here it starts in the middle of 鞍
      // (B0B0), around 打 (B4F2), and does not count.
      {"a phrase on misaligned GBK bytes", {"按虬"}, "鞍打鞍", "打@2 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (std::size_t piece :
         {std::size_t{1}, std::max<std::size_t>(1, c.text.size())}) {
      SCOPED_TRACE("pieces of " + std::to_string(piece) + " bytes");
      EXPECT_EQ(Left(c.phrases, c.text, SourceEncoding::kUtf8, piece), c.want);
      EXPECT_EQ(Left(c.phrases, G(c.text), SourceEncoding::kGbkAsIs, piece),
                c.want);
    }
  }
}

TEST(AllowRule, FileOfPhrases) {
  AllowList list;
  // Going by the result: lines starting with '#' and empty lines give no phrase, and a CR before
  // the LF is not kept. The file is given as GBK bytes.
  EXPECT_FALSE(list.AddFile(G("# 常见的\n打开\r\n\n安全高效\n")));
  // Phrases come back in the order read, in whichever encoding is asked for.
  EXPECT_EQ(list.Phrases(TextEncoding::kUtf8),
            (std::vector<std::string>{"打开", "安全高效"}));
  EXPECT_EQ(list.Phrases(TextEncoding::kGbk),
            (std::vector<std::string>{G("打开"), G("安全高效")}));
}

TEST(Categories, ParsedFromNumbersAndKeys) {
  std::string bad;
  const TermSet& builtin = *TermSet::Builtin();
  // Numbers and keys mix in one list, and the keys match in any letter case. Here 1 picks the
  // first list, UrgesBuying the third and generalgoodsbanned the seventh.
  const auto set =
      ParseCategories("1,generalgoodsbanned,UrgesBuying", builtin, &bad);
  ASSERT_TRUE(set);
  EXPECT_EQ(*set, (CategorySet{true, false, true, false, false, false, true}));
  // An empty item fails the whole list without naming anything in `bad`; "8", past the seven
  // lists, fails and is named.
  EXPECT_FALSE(ParseCategories("1,,2", builtin, &bad));
  EXPECT_EQ(bad, "");
  EXPECT_FALSE(ParseCategories("8", builtin, &bad));
  EXPECT_EQ(bad, "8");
}

// Lists not chosen keep their heading in the report and do not count for
// the exit status.
TEST(Categories, FilterTheReportAndTheExitStatus) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / "qalvoren-layers-input";
  std::ofstream(path, std::ios::binary) << "限时秒杀";
  struct Case {
    const char* name;
    CategorySet chosen;
    int status;
    bool listed;
  };
  const std::vector<Case> cases = {
      {"all", {true, true, true, true, true, true, true}, kExitFound, true},
      {"not urging",
       {true, true, false, true, true, true, true},
       kExitClean,
       false},
      {"urging only",
       {false, false, true, false, false, false, false},
       kExitFound,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CommandOptions options;
    options.rules.categories = c.chosen;
    options.files = {path.string()};
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    EXPECT_EQ(RunChecks(options, out, err), c.status);
    std::rewind(out);
    std::string text;
    for (int ch; (ch = std::fgetc(out)) != EOF;) text.push_back(char(ch));
    // The report for this input has 20 LFs whatever is chosen: six headings with three LFs each
    // and the last with two. A hit only fills an empty line, so lists not chosen keep their
    // headings.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 20);
    EXPECT_EQ(text.find("秒杀") != std::string::npos, c.listed);
    std::fclose(out);
    std::fclose(err);
  }
  std::filesystem::remove(path);
}

// A batch of lines is scanned whole; its records must be those of its lines
// checked one by one, whatever ends each line.
TEST(PerLineBatch, SameAsEachLineAlone) {
  struct Case {
    const char* name;
    SourceEncoding source;
    std::string text;  // as decoded
  };
  const std::string u16 = "限时秒杀\r\n\n😀打折打人\n安全高效";
  const std::vector<Case> cases = {
      {"GBK: lead byte before LF, CR LF, empty lines, no final LF",
       SourceEncoding::kGbkAsIs,
       G("秒杀") + "\x81\n" + G("秒杀\r\n") + "\x81\r\n\n" + G("打开门，打人")},
      {"GBK: a term at a line's end and the next line's start",
       SourceEncoding::kGbkStrict, G("限时秒杀\n秒杀\n\n")},
      {"UTF-8", SourceEncoding::kUtf8, u16},
      {"UTF-16: offsets of two and four bytes", SourceEncoding::kUtf16LE, u16},
  };
  MatchRules rules;
  rules.allow.AddUtf8("打开");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LineBatchPlace place{c.source, 7, 2};
    std::string whole;
    testing::CheckLines(c.text, place, rules, "f", whole);
    std::string oneByOne;
    LineBatchPlace at = place;
    for (std::size_t pos = 0; pos < c.text.size();) {
      const std::size_t lf = c.text.find('\n', pos);
      const std::size_t end = lf == std::string::npos ? c.text.size() : lf + 1;
      const std::string_view line =
          std::string_view(c.text).substr(pos, end - pos);
      testing::CheckLines(line, at, rules, "f", oneByOne);
      at.firstLine += 1;
      // The next line's input offset moves by the line's length in the source encoding. In UTF-16
      // this differs from its decoded length: 😀 is four decoded bytes and four input bytes, but 限
      // is three decoded bytes and two input bytes.
      at.inputOffset += InputLengthOf(c.source, line);
      pos = end;
    }
    EXPECT_EQ(whole, oneByOne);
  }
  // Line numbers counted on through a carry into a new digit.
  std::string counted;
  // The last line has no LF and still gets a record; 999 to 1000 adds a digit.
  testing::CheckLines("a\nb\nc", {SourceEncoding::kUtf8, 998, 0}, rules, "",
                      counted);
  EXPECT_EQ(counted, "{\"line\":998}\n{\"line\":999}\n{\"line\":1000}\n");
  // And one whole, as written.
  std::string out;
  EXPECT_TRUE(testing::CheckLines(G("打开门\n\x81\n打人"),
                                  {SourceEncoding::kGbkAsIs, 1, 0}, rules, "",
                                  out));
  EXPECT_EQ(out,
            "{\"line\":1}\n{\"line\":2}\n{\"line\":3,\"hits\":{"
            "\"General\":[\"打\"]},\"matches\":[{\"category\":4,"
            "\"term\":\"打\",\"offset\":9,\"line\":3,\"column\":1}]}\n");
}

// Reading ahead gives the blocks a plain reading gives, the last one short,
// then nothing; dropped early, it leaves the file to be read again.
TEST(ReadAhead, SameBlocksAsReadingInTurn) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / "qalvoren-read-ahead";
  std::string bytes;
  // Numbers joined by commas until the file passes 3500 bytes, so the 1000-byte blocks end in a
  // short one.
  for (int i = 0; bytes.size() < 3500; ++i) bytes += std::to_string(i) + ",";
  std::ofstream(path, std::ios::binary) << bytes;
  std::string cause;
  // Closed before the file is removed, as Windows wants.
  std::optional<InputFile> file = InputFile::Open(path.string(), &cause);
  ASSERT_TRUE(file) << cause;
  for (const std::size_t block : {std::size_t{1000}, bytes.size()}) {
    SCOPED_TRACE(block);
    ASSERT_TRUE(file->Rewind());
    std::string got;
    std::vector<std::size_t> sizes;
    {
      ReadAhead ahead(*file, block);
      for (int i = 0; i < 8; ++i) {
        const std::optional<ReadAhead::Block> next = ahead.Next();
        ASSERT_TRUE(next);
        EXPECT_FALSE(next->checked);
        sizes.push_back(next->bytes.size());
        got += next->bytes;
      }
    }
    EXPECT_EQ(got, bytes);
    const std::size_t last = bytes.size() % block;
    // Full blocks, then the remainder, then zeros up to eight reads. A size of 3501 would give
    // 1000, 1000, 1000, 501 and four zeros. With the block equal to the file, the one full block
    // is followed by a zero for the remainder.
    std::vector<std::size_t> want(bytes.size() / block, block);
    want.push_back(last);
    want.resize(8, 0);
    EXPECT_EQ(sizes, want);
  }
  // Each block checked on the reading thread, in order; none after one
  // that failed.
  ASSERT_TRUE(file->Rewind());
  {
    std::vector<std::string> seen;
    // The check fails on the second block only. That block carries the error in `checked`, the
    // next read is empty, and `seen` shows that the check was not called again.
    ReadAhead ahead(*file, 1000, [&](std::string_view b) {
      seen.emplace_back(b);
      return seen.size() == 2 ? std::optional(InputError{7, "bad"})
                              : std::nullopt;
    });
    EXPECT_FALSE(ahead.Next()->checked);
    const std::optional<ReadAhead::Block> second = ahead.Next();
    ASSERT_TRUE(second && second->checked);
    EXPECT_EQ(second->checked->offset, 7u);
    EXPECT_EQ(second->bytes, bytes.substr(1000, 1000));
    EXPECT_EQ(ahead.Next()->bytes, "");
    EXPECT_EQ(seen.size(), 2u);
  }
  ASSERT_TRUE(file->Rewind());
  { ReadAhead(*file, 1000).Next(); }
  ASSERT_TRUE(file->Rewind());
  std::string again(bytes.size(), '\0');
  EXPECT_EQ(file->Read(again.data(), again.size()), bytes.size());
  EXPECT_EQ(again, bytes);
  file.reset();
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace qalvoren::cli
