/*
 * Tests for term files, which are parsed into lists, and for term sets built from them. Keys can
 * come from `[KEY]` lines or file names, lists are set up by `@` directives, and text may be UTF-8
 * (with or without a byte-order mark) or GBK. Errors are reported as "file:line: message". Most
 * cases go through LoadOne, which loads one file without the built-in lists, and Dump, which turns
 * the result into text so each case compares the whole outcome as one string. Later tests cover
 * built-in lists, key clashes across files, example checks, default keys and the sample file.
 */
#include "terms/term_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "terms/term_set_builder.h"

namespace qalvoren {
namespace {

// A list as text, every field that a term file sets, so that a case
// compares the whole outcome.
std::string Dump(const std::vector<TermList>& lists) {
  std::string out;
  for (const TermList& list : lists) {
    // Header format is "[key] heading (severity, file[, built in])". When a list gives no heading,
    // the key followed by a full-width colon is the heading, as in "[words] words：".
    out += "[" + list.key + "] " + list.heading + " (" +
           std::string(SeverityName(list.severity)) + ", " + list.file +
           (list.builtin ? ", built in" : "") + ")\n";
    for (const ListedTerm& term : list.terms) {
      out += "  " + term.utf8;
      for (std::size_t i = 0; i < term.suggestions.size(); ++i) {
        // The first suggestion is prefixed " => " and each later one " | ", so the suggestions 很好
        // and 优秀 print as " => 很好 | 优秀".
        out += (i == 0 ? " => " : " | ") + term.suggestions[i];
      }
      // Term notes are printed only when present, so a term without one ends at its word or last
      // suggestion.
      if (!term.note.empty()) out += " :: " + term.note;
      out += "\n";
    }
    for (const std::string& phrase : list.allow)
      out += "  allow " + phrase + "\n";
    // Each example prints as hit or clean, followed by the number of the file line holding its
    // `@hit` or `@clean` directive.
    for (const TermList::Example& e : list.examples) {
      out += std::string("  ") + (e.hits ? "hit " : "clean ") +
             std::to_string(e.line) + " " + e.text + "\n";
    }
  }
  return out;
}

// The outcome of loading one file alone: its lists, or the error message.
std::string LoadOne(const std::string& name, const std::string& bytes) {
  // Passing false leaves out the built-in lists, so the dump holds only this file's lists.
  const LoadedTermSet loaded = LoadTermSet({{name, bytes}}, false);
  // An error replaces the whole outcome, so an error case never shows partial lists.
  if (loaded.error) return "error: " + loaded.error->Message();
  return Dump(loaded.set->lists());
}

// The UTF-8 byte-order mark; cases prepend it to check that it is skipped and that it forces
// decoding as UTF-8.
const std::string kBom = "\xEF\xBB\xBF";

TEST(TermFile, Cases) {
  struct Case {
    const char* name;
    std::string file;
    std::string bytes;
    std::string want;  // Dump(), or "error: " and the message
  };
  const Case cases[] = {
      {"plain word list, named after the file", "lists/words.txt",
       "爆款\n最佳\n\n  国家级  \n",
       "[words] words： (error, lists/words.txt)\n"
       "  爆款\n  最佳\n  国家级\n"},
      {"last line without LF, dotted name keeps all but its last extension",
       "ad.law.txt", "爆款", "[ad.law] ad.law： (error, ad.law.txt)\n  爆款\n"},
      {"a file named .qalvoren-terms keeps its whole name", ".qalvoren-terms",
       "爆款\n",
       "[.qalvoren-terms] .qalvoren-terms： (error, .qalvoren-terms)\n"
       "  爆款\n"},
      {"full file: comments, directives, suggestions, notes, examples",
       "ad.txt",
       "# 广告法\n"
       "  # indented comment\n"
       "[AdLaw 广告法禁用词检测：]\n"
       "@severity warning\n"
       "@allow 之一\n"
       "@hit 全网最佳，买到就是赚到\n"
       "@clean 全国十强之一\n"
       "最佳 => 很好 | 优秀 :: 《广告法》第九条第三项\n"
       "国家级 :: 《广告法》第九条\n"
       "第一=>领先::note with => and :: kept\n"
       "\t爆款\t\n"
       "[Style]\n"
       "@heading 用词提示：\n"
       "@severity INFO\n"
       "亲\n",
       "[AdLaw] 广告法禁用词检测： (warning, ad.txt)\n"
       "  最佳 => 很好 | 优秀 :: 《广告法》第九条第三项\n"
       "  国家级 :: 《广告法》第九条\n"
       "  第一 => 领先 :: note with => and :: kept\n"
       "  爆款\n"
       "  allow 之一\n"
       "  hit 6 全网最佳，买到就是赚到\n"
       "  clean 7 全国十强之一\n"
       "[Style] 用词提示： (info, ad.txt)\n"
       "  亲\n"},
      {"terms before the first list line, then a list", "t.txt",
       "爆款\n[B]\n最佳\n",
       "[t] t： (error, t.txt)\n  爆款\n[B] B： (error, t.txt)\n  最佳\n"},
      {"UTF-8 with a byte-order mark and CR LF", "t.txt",
       kBom + "[A 标题]\r\n@hit 最佳\r\n最佳 => 很好\r\n",
       "[A] 标题 (error, t.txt)\n  最佳 => 很好\n  hit 2 最佳\n"},
      {"GBK", "t.txt",
       "# \xD7\xEE\xBC\xD1\n[A]\n\xD7\xEE\xBC\xD1 => \xBA\xDC\xBA\xC3\n"
       "@clean \xD6\xAE\xD2\xBB\n",
       "[A] A： (error, t.txt)\n  最佳 => 很好\n  clean 4 之一\n"},
      {"escapes at the start of a term only", "t.txt",
       "[A]\n\\#1\n\\@at\n\\[x]\n\\y\na\\#\n",
       "[A] A： (error, t.txt)\n  #1\n  @at\n  [x]\n  \\y\n  a\\#\n"},
      {"an allowed phrase holds a match only wholly", "t.txt",
       "[A]\n@allow 一次\n@allow 第一名\n@hit 第一次\n@clean 第一名\n@hit "
       "第一名第一\n第一\n",
       "[A] A： (error, t.txt)\n  第一\n  allow 一次\n  allow 第一名\n"
       "  hit 4 第一次\n  clean 5 第一名\n  hit 6 第一名第一\n"},
      {"only comments: no list", "t.txt", "# nothing\n\n", ""},

      {"empty term", "t.txt", "最佳\n=> 很好\n", "error: t.txt:2: empty term"},
      {"empty term after a note is cut", "t.txt", "[A]\n  :: why\n",
       "error: t.txt:2: empty term"},
      {"empty suggestion", "t.txt", "最佳 => 很好 |\n",
       "error: t.txt:1: empty suggestion"},
      {"term GBK cannot hold", "t.txt", "最佳\n笑😀\n",
       "error: t.txt:2: term 笑😀 cannot be held in GBK"},
      {"term whose GBK byte a GBK text never holds", "t.txt", "€\n",
       "error: t.txt:1: term € cannot be held in GBK"},
      {"list twice in a file, case ignored", "t.txt",
       "[AdLaw]\n最佳\n[adlaw]\n爆款\n",
       "error: t.txt:3: list adlaw is defined twice"},
      {"list named like the file's own list", "t.txt", "最佳\n[T]\n爆款\n",
       "error: t.txt:2: list T is defined twice"},
      {"built-in key", "t.txt", "[uncivil]\n最佳\n",
       "error: t.txt:1: list uncivil is a built-in list"},
      {"built-in key from the file's name", "dir/General.txt", "最佳\n",
       "error: dir/General.txt: list General is a built-in list"},
      {"key that is a number", "t.txt", "[12 标题]\n最佳\n",
       "error: t.txt:1: list key 12 is a number: lists are numbered by order"},
      {"key with a comma", "t.txt", "[a,b]\n最佳\n",
       "error: t.txt:1: list key a,b may not hold ',', '[' or ']'"},
      {"file name that is no key", "my terms.txt", "最佳\n",
       "error: my terms.txt: the file's name gives the list key \"my terms\", "
       "which may not be empty nor hold spaces, tabs, ',', '[' or ']': put a "
       "[KEY] line before the terms"},
      {"list line without ]", "t.txt", "[AdLaw\n最佳\n",
       "error: t.txt:1: a list line ends with ']': [KEY] or [KEY HEADING]"},
      {"list line without a key", "t.txt", "[ ]\n最佳\n",
       "error: t.txt:1: a list needs a key: [KEY] or [KEY HEADING]"},
      {"unknown severity", "t.txt", "[A]\n@severity fatal\n最佳\n",
       "error: t.txt:2: unknown severity fatal: error, warning or info"},
      {"unknown directive", "t.txt", "[A]\n@example 最佳\n最佳\n",
       "error: t.txt:2: unknown directive @example"},
      {"directive before any list", "t.txt", "@allow 之一\n[A]\n最佳\n",
       "error: t.txt:1: @allow comes before any [KEY] line"},
      {"directive before any list, after the file's terms", "t.txt",
       "最佳\n@hit 最佳\n", "error: t.txt:2: @hit comes before any [KEY] line"},
      {"directive without a value", "t.txt", "[A]\n@heading  \n最佳\n",
       "error: t.txt:2: @heading needs a value"},
      {"empty list before another", "t.txt", "[A]\n# none\n[B]\n最佳\n",
       "error: t.txt:1: list A has no terms"},
      {"empty list at the end", "t.txt", "[A]\n最佳\n[B]\n@allow x\n",
       "error: t.txt:3: list B has no terms"},
      {"neither UTF-8 nor GBK", "t.txt", "\xD7\xEE\xBC\xD1\n\xD7\xEE\x81",
       "error: t.txt:2: not valid GBK at byte 7"},
      {"byte-order mark, then bytes not UTF-8", "t.txt",
       kBom + "最佳\n爆\xFF\n", "error: t.txt:2: not valid UTF-8 at byte 13"},
      {"example that does not hit", "t.txt",
       "[AdLaw]\n@hit 全网最佳\n@hit 很好\n最佳\n",
       "error: t.txt:3: example does not hit AdLaw: 很好"},
      {"example that hits", "t.txt", "[AdLaw]\n@clean 最佳的\n最佳\n",
       "error: t.txt:2: example hits AdLaw: 最佳的"},
      {"an example is tried against its own list only", "t.txt",
       "[A]\n@clean 爆款\n最佳\n[B]\n爆款\n",
       "[A] A： (error, t.txt)\n  最佳\n  clean 2 爆款\n"
       "[B] B： (error, t.txt)\n  爆款\n"},
  };
  // Every case runs even after a failure, because EXPECT_EQ does not stop the loop; SCOPED_TRACE
  // adds the case name to any failure message.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LoadOne(c.file, c.bytes), c.want);
  }
}

TEST(TermFile, TermsHoldTheirGbk) {
  // ParseTermFile is called directly here because only it exposes each term's GBK form.
  const ParsedTermFile parsed = ParseTermFile("t.txt", "最佳\nJB\n");
  ASSERT_FALSE(parsed.error);
  ASSERT_EQ(parsed.lists.at(0).terms.size(), 2u);
  EXPECT_EQ(parsed.lists[0].terms[0].gbk, "\xD7\xEE\xBC\xD1");
  // An ASCII term keeps the same bytes in GBK.
  EXPECT_EQ(parsed.lists[0].terms[1].gbk, "JB");
}

TEST(TermSetBuilder, BuiltinListsComeFirst) {
  // With no files and built-ins wanted, the result is the very set Builtin() returns, not a copy
  // built from it.
  EXPECT_EQ(LoadTermSet({}, true).set, TermSet::Builtin());

  const LoadedTermSet loaded =
      LoadTermSet({{"a.txt", "最佳\n"}, {"b.txt", "[B]\n爆款\n"}}, true);
  ASSERT_FALSE(loaded.error);
  const TermSet& set = *loaded.set;
  // 9 is the 7 built-in lists plus list a (named after a.txt) and list B.
  ASSERT_EQ(set.size(), 9u);
  EXPECT_FALSE(set.onlyBuiltin());
  for (std::size_t k = 0; k < 7; ++k) {
    EXPECT_EQ(set.lists()[k].key, TermSet::Builtin()->lists()[k].key);
  }
  // list() counts from 1 while lists() indexes from 0, so list(8) is lists()[7], the first list
  // after the seven built-ins.
  EXPECT_EQ(set.list(8).key, "a");
  EXPECT_EQ(set.list(9).key, "B");
  // Each list records the file it came from.
  EXPECT_EQ(set.list(9).file, "b.txt");

  const LoadedTermSet alone = LoadTermSet({{"a.txt", "最佳\n"}}, false);
  ASSERT_FALSE(alone.error);
  EXPECT_EQ(alone.set->size(), 1u);
  // No files and no built-ins give an empty set, not an error.
  EXPECT_EQ(LoadTermSet({}, false).set->size(), 0u);
}

TEST(TermSetBuilder, KeysAcrossFiles) {
  struct Case {
    const char* name;
    std::vector<NamedBytes> files;
    std::string want;
  };
  // Keys clash across files regardless of case. The error names the later file, and it has no line
  // number when the key came from the file name.
  const Case cases[] = {
      {"a header takes a key an earlier file took",
       {{"a.txt", "[AdLaw]\n最佳\n"}, {"b.txt", "# b\n[ADLAW]\n最佳\n"}},
       "b.txt:2: list ADLAW is defined twice"},
      {"two files with the same name in two folders",
       {{"x/terms.txt", "最佳\n"}, {"y/terms.txt", "爆款\n"}},
       "y/terms.txt: list terms is defined twice"},
      {"the first fault in file order",
       {{"a.txt", "[A]\n最佳\n"}, {"b.txt", "[A]\n@bad\n"}},
       "b.txt:1: list A is defined twice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LoadedTermSet loaded = LoadTermSet(c.files, true);
    ASSERT_TRUE(loaded.error);
    EXPECT_EQ(loaded.error->Message(), c.want);
    // On error, no set is returned at all.
    EXPECT_EQ(loaded.set, nullptr);
  }
}

TEST(TermSetBuilder, RunExamplesReportsEveryFailure) {
  const std::vector<NamedBytes> files = {
      {"a.txt", "[A]\n@hit 最佳\n@hit 很好\n@clean 最佳者\n最佳\n"},
      {"b.txt", "[B]\n@allow 之一\n@clean 之一\n@hit 爆款\n一\n"}};
  // By default, loading stops at the first failing example and reports it as the error.
  const LoadedTermSet checked = LoadTermSet(files, true);
  ASSERT_TRUE(checked.error);
  EXPECT_EQ(checked.error->Message(), "a.txt:3: example does not hit A: 很好");

  // With ExampleCheck::kSkip, the set loads despite failing examples, and RunExamples then returns
  // every failure in file order.
  const LoadedTermSet loaded = LoadTermSet(files, true, ExampleCheck::kSkip);
  ASSERT_FALSE(loaded.error);
  std::string failed;
  for (const FailedExample& f : RunExamples(*loaded.set)) {
    failed += f.Error().Message() + "\n";
  }
  EXPECT_EQ(failed,
            "a.txt:3: example does not hit A: 很好\n"
            "a.txt:4: example hits A: 最佳者\n"
            "b.txt:4: example does not hit B: 爆款\n");
  // All examples in the built-in lists pass.
  EXPECT_TRUE(RunExamples(*TermSet::Builtin()).empty());
}

TEST(TermFile, DefaultListKey) {
  const std::pair<const char*, const char*> cases[] = {
      {"terms.txt", "terms"},
      {"a/b/terms.txt", "terms"},
      {"C:\\x\\ad.law.txt", "ad.law"},
      {"noext", "noext"},
      {".qalvoren-terms", ".qalvoren-terms"},
      {"dir.d/noext", "noext"},
  };
  for (const auto& [file, key] : cases) {
    SCOPED_TRACE(file);
    EXPECT_EQ(DefaultListKey(file), key);
  }
}

TEST(TermFile, SampleLoads) {
  // Binary mode reads the sample's bytes unchanged, so line endings and any byte-order mark reach
  // the parser as written.
  std::ifstream in(QALVOREN_SAMPLES_DIR "/ad-law-terms.txt", std::ios::binary);
  ASSERT_TRUE(in);
  // This reads the whole file into one string.
  const std::string bytes{std::istreambuf_iterator<char>(in), {}};
  const LoadedTermSet loaded = LoadTermSet({{"ad-law-terms.txt", bytes}}, true);
  // On failure, the loader's message is printed alongside the test failure.
  ASSERT_FALSE(loaded.error) << loaded.error->Message();
  // 8 is the 7 built-in lists plus the sample's single list, which list(8) then selects.
  EXPECT_EQ(loaded.set->size(), 8u);
  const TermList& list = loaded.set->list(8);
  EXPECT_FALSE(list.allow.empty());
  EXPECT_EQ(list.examples.size(), 2u);
}

}  // namespace
}  // namespace qalvoren
